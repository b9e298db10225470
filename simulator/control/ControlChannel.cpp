#include "control/ControlChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "exchange/DataFiles.h"
#include "front/SimServer.h"

namespace sim {

namespace {

// Bytes of one command line; of answers a client has not taken; how long a
// client with answers waiting may take none of them.
const std::size_t kMaxControlLine = 65536;
const std::size_t kMaxControlBacklog = 1 << 20;
const std::chrono::seconds kControlStall(5);

const char kHelp[] =
    "ok commands: day | new-day [YYYYMMDD] | book INSTRUMENT BIDS ASKS | show-book INSTRUMENT | "
    "trade-before-order ACCOUNT | duplicate-trade ACCOUNT | fail-next ACCOUNT KIND ERROR_ID [TEXT] | "
    "hold-back ACCOUNT KIND | refuse-login ACCOUNT [ERROR_ID] | drop ACCOUNT | "
    "cross [EXCHANGE] ORDERSYSID ORDERSYSID | "
    "freeze on|off | step [N] | help";

const std::map<std::string, RequestKind>& Kinds() {
  static const std::map<std::string, RequestKind> kinds = {
      {"login", RequestKind::Login},
      {"logout", RequestKind::Logout},
      {"settlement-confirm", RequestKind::SettlementConfirm},
      {"order-insert", RequestKind::OrderInsert},
      {"order-action", RequestKind::OrderAction},
      {"qry-position", RequestKind::QryPosition},
      {"qry-trading-account", RequestKind::QryTradingAccount},
      {"qry-instrument", RequestKind::QryInstrument},
      {"qry-commission-rate", RequestKind::QryCommissionRate},
      {"qry-margin-rate", RequestKind::QryMarginRate},
      {"qry-order", RequestKind::QryOrder},
      {"qry-trade", RequestKind::QryTrade},
      {"qry-investor", RequestKind::QryInvestor},
      {"qry-contract-bank", RequestKind::QryContractBank},
      {"qry-account-register", RequestKind::QryAccountRegister},
      {"qry-transfer-serial", RequestKind::QryTransferSerial},
      {"bank-to-future", RequestKind::BankToFuture},
      {"future-to-bank", RequestKind::FutureToBank},
      {"subscribe", RequestKind::SubscribeMarketData},
      {"unsubscribe", RequestKind::UnSubscribeMarketData},
  };
  return kinds;
}

std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool ToInt(const std::string& text, long long min, long long max, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// "PRICE:VOLUME,PRICE:VOLUME,..." (best first) or "-" for an empty side.
bool ParseSide(const std::string& text, Level (&levels)[5]) {
  if (text == "-") return true;
  std::istringstream in(text);
  std::string item;
  int i = 0;
  while (std::getline(in, item, ',')) {
    if (i == 5) return false;
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const std::string price = item.substr(0, colon);
    levels[i].price = std::strtod(price.c_str(), &end);
    if (price.empty() || *end != '\0') return false;
    long long volume = 0;
    if (!ToInt(item.substr(colon + 1), 1, 1000000000, &volume)) return false;
    levels[i].volume = static_cast<int>(volume);
    ++i;
  }
  return i > 0;
}

std::string SideText(const Level (&levels)[5]) {
  std::string out;
  for (const Level& l : levels) {
    if (l.volume <= 0) continue;
    std::ostringstream item;
    item << l.price << ':' << l.volume;
    out += (out.empty() ? "" : ",") + item.str();
  }
  return out.empty() ? "-" : out;
}

std::string Error(const std::string& why) { return "error: " + why; }

// The line after its first n words, without the blanks around it.
std::string Rest(const std::string& line, std::size_t n) {
  const char* blanks = " \t\r";
  std::size_t at = 0;
  for (std::size_t i = 0; i < n && at != std::string::npos; ++i) {
    at = line.find_first_not_of(blanks, at);
    if (at != std::string::npos) at = line.find_first_of(blanks, at);
  }
  if (at == std::string::npos) return std::string();
  at = line.find_first_not_of(blanks, at);
  if (at == std::string::npos) return std::string();
  return line.substr(at, line.find_last_not_of(blanks) + 1 - at);
}

}  // namespace

std::string ExecuteControl(SimServer& server, const std::string& line) {
  const std::vector<std::string> w = Split(line);
  if (w.empty()) return Error("empty command (help lists them)");
  const std::string& cmd = w[0];
  SimExchange& ex = server.Exchange();
  auto need = [&](std::size_t min, std::size_t max) { return w.size() >= min && w.size() <= max; };
  auto kindOf = [&](const std::string& name, RequestKind* kind) {
    auto it = Kinds().find(name);
    if (it == Kinds().end()) return false;
    *kind = it->second;
    return true;
  };

  if (cmd == "help") return kHelp;
  if (cmd == "day" && need(1, 1)) return "ok " + ex.TradingDay();
  if (cmd == "new-day" && need(1, 2)) {
    std::string why;
    if (!ex.StartTradingDay(w.size() == 2 ? w[1] : std::string(), &why)) return Error(why);
    return "ok " + ex.TradingDay();
  }
  if (cmd == "book" && need(4, 4)) {
    Book book;
    if (!ParseSide(w[2], book.bids) || !ParseSide(w[3], book.asks))
      return Error("a side is PRICE:VOLUME,... (best first, at most 5) or -");
    if (!ex.SetBook(w[1], book)) return Error("unknown instrument, or a book off its tick grid or limits");
    return "ok";
  }
  if (cmd == "show-book" && need(2, 2)) {
    Book book;
    if (!ex.GetBook(w[1], &book)) return Error("unknown instrument " + w[1]);
    return "ok bids " + SideText(book.bids) + " asks " + SideText(book.asks);
  }
  if (cmd == "trade-before-order" && need(2, 2)) {
    server.Trade().TradeBeforeOrderReturn(w[1]);
    return "ok";
  }
  if (cmd == "duplicate-trade" && need(2, 2)) {
    server.Trade().DuplicateNextTrade(w[1]);
    return "ok";
  }
  if (cmd == "fail-next" && w.size() >= 4) {
    RequestKind kind;
    long long id = 0;
    if (!kindOf(w[2], &kind)) return Error("unknown request kind " + w[2]);
    if (!ToInt(w[3], 1, 0x7fffffff, &id)) return Error("the error id is a positive number");
    // The text is the rest of the line, as typed.
    const std::string text = Rest(line, 4);
    std::string gbk;
    if (!Utf8ToGbk(text, &gbk)) return Error("the text is not UTF-8 with a GBK form");
    ex.FailNextRequest(w[1], kind, static_cast<int>(id), gbk);
    return "ok";
  }
  if (cmd == "hold-back" && need(3, 3)) {
    RequestKind kind;
    if (!kindOf(w[2], &kind)) return Error("unknown request kind " + w[2]);
    ex.HoldBackLastRecord(w[1], kind);
    return "ok";
  }
  if (cmd == "refuse-login" && need(2, 3)) {
    long long id = 3;
    if (w.size() == 3 && !ToInt(w[2], 1, 0x7fffffff, &id)) return Error("the error id is a positive number");
    ex.RefuseNextLogin(w[1], static_cast<int>(id));
    return "ok";
  }
  if (cmd == "drop" && need(2, 2)) {
    ex.DropConnections(w[1]);
    return "ok";
  }
  if (cmd == "cross" && need(3, 4)) {
    // With per-exchange numbers the exchange comes first: cross DCE 3 4.
    std::string why;
    const bool ok = w.size() == 4 ? ex.CrossOrders(w[1], w[2], w[3], &why) : ex.CrossOrders(w[1], w[2], &why);
    if (!ok) return Error(why);
    return "ok";
  }
  if (cmd == "freeze" && need(2, 2) && (w[1] == "on" || w[1] == "off")) {
    ex.SetFrozen(w[1] == "on");
    return "ok";
  }
  if (cmd == "step" && need(1, 2)) {
    long long n = 1;
    if (w.size() == 2 && !ToInt(w[1], 1, 100000, &n)) return Error("steps are 1 to 100000");
    ex.StepMarket(static_cast<int>(n));
    return "ok";
  }
  return Error("unknown command or wrong arguments: " + cmd + " (help lists them)");
}

ControlChannel::~ControlChannel() {
  if (m_thread.joinable()) {
    const char stop = 1;
    (void)!write(m_wake[1], &stop, 1);
    m_thread.join();
  }
  for (int fd : {m_listen, m_wake[0], m_wake[1]})
    if (fd >= 0) close(fd);
}

bool ControlChannel::Open(int port, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = "control channel: " + what + ": " + std::strerror(errno);
    return false;
  };
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return fail("socket");
  const int on = 1;
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("port " + std::to_string(port));
  if (listen(m_listen, 8) != 0) return fail("listen");
  socklen_t len = sizeof addr;
  getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  if (pipe2(m_wake, O_CLOEXEC) != 0) return fail("pipe");
  m_thread = std::thread([this] { Serve(); });
  return true;
}

// Never blocks on a client: answers wait in the client's own buffer and go
// out as its socket takes them. A client that lets them pile up, or does not
// take any for a while, is dropped, so that one that does not read cannot
// stop the others or the shutdown.
void ControlChannel::Serve() {
  using Clock = std::chrono::steady_clock;
  struct Client {
    int fd;
    std::string in, out;
    Clock::time_point lastSent;
  };
  auto drop = [](Client& c, const char* why) {
    std::fprintf(stderr, "kestrum-sim: control client dropped: %s\n", why);
    close(c.fd);
    c.fd = -1;
  };
  // Sends what the socket takes now; false when the client is gone.
  auto flush = [](Client& c) {
    while (!c.out.empty()) {
      const ssize_t k = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (k <= 0) return false;
      c.out.erase(0, static_cast<std::size_t>(k));
      c.lastSent = Clock::now();
    }
    return true;
  };
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    bool waiting = false;
    for (const Client& c : clients) {
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      waiting = waiting || !c.out.empty();
    }
    // Sleeps until something happens; wakes once a second only to time out
    // clients with answers waiting.
    if (poll(fds.data(), fds.size(), waiting ? 1000 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) clients.push_back({fd, std::string(), std::string(), Clock::now()});
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      Client& c = clients[i - 2];
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t n = read(c.fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0 || c.in.size() > kMaxControlLine) {
          close(c.fd);
          c.fd = -1;
          continue;
        }
        c.in.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = c.in.find('\n')) != std::string::npos) {
          std::string line = c.in.substr(0, nl);
          c.in.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (c.out.empty()) c.lastSent = now;
          c.out += ExecuteControl(m_server, line) + "\n";
        }
      }
      if (!flush(c)) {
        close(c.fd);
        c.fd = -1;
      } else if (c.out.size() > kMaxControlBacklog) {
        drop(c, "its answers pile up unread");
      } else if (!c.out.empty() && now - c.lastSent > kControlStall) {
        drop(c, "it takes no answers");
      }
    }
    std::vector<Client> open;
    for (const Client& c : clients)
      if (c.fd >= 0) open.push_back(c);
    clients.swap(open);
  }
  for (const Client& c : clients) close(c.fd);
}

}  // namespace sim
