#include "control/ControlChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "BurstLog.h"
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

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Compares in time that does not depend on where the texts differ.
bool SameText(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.empty() ? 1 : b.size())]);
  return diff == 0 && !b.empty();
}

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

bool WriteTokenFile(const std::string& path, const std::string& token, std::string* error, FileId* written) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string tmp = dir + "/.control-token-XXXXXX";
  // mkstemp makes the file 0600 and fails rather than open one that is there.
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = token + "\n";
  struct stat st {};
  bool ok = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fstat(fd, &st) == 0;
  written->device = st.st_dev;
  written->inode = st.st_ino;
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

void RemoveTokenFile(const std::string& path, const FileId& written) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != written.device ||
      st.st_ino != written.inode)
    return;
  unlink(path.c_str());
}

ControlChannel::~ControlChannel() {
  if (m_thread.joinable()) {
    const char stop = 1;
    (void)!write(m_wake[1], &stop, 1);
    m_thread.join();
  }
  for (int fd : {m_listen, m_epoll, m_wake[0], m_wake[1]})
    if (fd >= 0) close(fd);
}

bool ControlChannel::Open(int port, std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = "control channel: " + what + ": " + std::strerror(errno);
    return false;
  };
  unsigned char random[32];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return fail("random token");
  m_token = Hex(random, sizeof random);
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_listen < 0) return fail("socket");
  const int on = 1;
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("port " + std::to_string(port));
  // The kernel caps it (net.core.somaxconn): a full queue drops connection
  // requests, which costs a client a retry of a second.
  if (listen(m_listen, 4096) != 0) return fail("listen");
  // A connection is handed over once it has sent something (its token), or
  // after a second: connections that only connect wait in the kernel, not
  // among the channel's.
  const int deferSeconds = 1;
  setsockopt(m_listen, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  socklen_t len = sizeof addr;
  getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  if (pipe2(m_wake, O_CLOEXEC) != 0) return fail("pipe");
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) return fail("epoll");
  for (int fd : {m_wake[0], m_listen}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return fail("epoll");
  }
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim control");
    Serve();
  });
  return true;
}

// One thread on epoll: it never blocks on a client. Answers wait in the
// client's own buffer and go out as its socket takes them; a client that
// lets them pile up, or takes none for a while, is dropped, so that one that
// does not read cannot stop the others or the shutdown. The deadlines are
// looked for among at most Limits::maxClients connections.
void ControlChannel::Serve() {
  using Clock = std::chrono::steady_clock;
  struct Client {
    std::string in, out;
    bool owner = false;          // sent the token
    bool closing = false;        // closes once its answer is out
    Clock::time_point accepted;  // for the token's deadline
    Clock::time_point active;    // its last command, for the idle deadline
    Clock::time_point lastSent;  // answers taken, while some wait
  };
  std::map<int, Client> clients;
  knet::BurstLog noToken, wrongToken, overCap, idle, unread;
  auto log = [](knet::BurstLog& burst, const std::string& what) {
    std::uint64_t count = 0;
    if (burst.Due(count))
      std::fprintf(stderr, "kestrum-sim: control connection %s (%llu since the last such line)\n", what.c_str(),
                   static_cast<unsigned long long>(count));
  };
  const std::string most = std::to_string(m_limits.maxClients);
  const std::chrono::milliseconds tokenDeadline(m_limits.tokenDeadlineMs), idleDeadline(m_limits.idleDeadlineMs);
  auto drop = [&](std::map<int, Client>::iterator it) {
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->first, nullptr);
    // Unread input would turn the close into a reset, which may cost the
    // client the last answer.
    char sink[4096];
    for (int i = 0; i < 16 && recv(it->first, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    close(it->first);
    return clients.erase(it);
  };
  // Sends what the socket takes now; false when the client is gone.
  auto flush = [](int fd, Client& c) {
    while (!c.out.empty()) {
      const ssize_t k = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (k <= 0) return false;
      c.out.erase(0, static_cast<std::size_t>(k));
      c.lastSent = Clock::now();
    }
    return true;
  };
  auto watch = [&](int fd, const Client& c) {
    epoll_event ev{};
    ev.events = EPOLLIN | (c.out.empty() ? 0u : static_cast<unsigned>(EPOLLOUT));
    ev.data.fd = fd;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
  };
  // Reads what came and answers its whole lines; false when it must go.
  auto serve = [&](int fd, Client& c) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    c.in.append(buf, static_cast<std::size_t>(n));
    const Clock::time_point now = Clock::now();
    std::size_t nl;
    while (!c.closing && (nl = c.in.find('\n')) != std::string::npos) {
      std::string line = c.in.substr(0, nl);
      c.in.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (c.out.empty()) c.lastSent = now;
      c.active = now;
      if (!c.owner) {
        c.owner = SameText(line, m_token);
        if (!c.owner) {
          log(wrongToken, "refused: wrong token");
          c.out += "error: wrong token\n";
          c.closing = true;
        } else {
          c.out += "ok\n";
        }
        continue;
      }
      c.out += ExecuteControl(m_server, line) + "\n";
    }
    if (c.in.size() > kMaxControlLine) return false;
    return true;
  };

  // After a read: false when the client must go (gone, refused, or its
  // answers pile up unread); otherwise it is watched for what it needs.
  auto settle = [&](int fd, Client& c, bool keep) {
    if (keep) keep = flush(fd, c);
    if (keep && c.closing && c.out.empty()) keep = false;
    if (keep && c.out.size() > kMaxControlBacklog) {
      log(unread, "dropped: its answers pile up unread");
      keep = false;
    }
    if (keep) watch(fd, c);
    return keep;
  };
  // Closes the connection that has waited longest without its token, once
  // what it has sent is read: the owner's token may be there. False when
  // every connection has sent its token.
  auto makeRoom = [&] {
    for (;;) {
      auto oldest = clients.end();
      for (auto it = clients.begin(); it != clients.end(); ++it)
        if (!it->second.owner && (oldest == clients.end() || it->second.accepted < oldest->second.accepted))
          oldest = it;
      if (oldest == clients.end()) return false;
      Client& c = oldest->second;
      const bool keep = settle(oldest->first, c, serve(oldest->first, c));
      if (keep && c.owner) continue;
      if (keep) {
        log(overCap, "without its token closed: " + most + " are open, the most allowed");
        const std::string why =
            "error: closed without a token: " + most + " control connections are open, the most allowed\n";
        (void)!send(oldest->first, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      drop(oldest);
      return true;
    }
  };
  // A connection is read as soon as it is accepted: the owner's token has
  // mostly arrived while it waited in the listening queue, so that it never
  // counts as a connection without its token.
  auto accept = [&] {
    for (int i = 0; i < 64; ++i) {
      const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      Client fresh;
      fresh.accepted = fresh.active = fresh.lastSent = Clock::now();
      if (!serve(fd, fresh)) {
        close(fd);
        continue;
      }
      if (clients.size() >= m_limits.maxClients && !makeRoom()) {
        log(overCap, "refused: " + most + " are open, the most allowed");
        const std::string why = "error: " + most + " control connections are open, the most allowed\n";
        (void)!send(fd, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        char sink[4096];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        close(fd);
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(fd);
        continue;
      }
      const auto it = clients.emplace(fd, std::move(fresh)).first;
      if (!settle(fd, it->second, true)) drop(it);
    }
  };

  epoll_event events[64];
  for (;;) {
    // The nearest deadline of a connection.
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [fd, c] : clients) {
      next = std::min(next, c.owner ? c.active + idleDeadline : c.accepted + tokenDeadline);
      if (!c.out.empty()) next = std::min(next, c.lastSent + kControlStall);
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
      timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 60000)));
    }
    const int n = epoll_wait(m_epoll, events, 64, timeout);
    if (n < 0 && errno != EINTR) break;
    bool stop = false, incoming = false;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == m_wake[0]) {
        stop = true;
      } else if (fd == m_listen) {
        incoming = true;
      } else {
        auto it = clients.find(fd);
        if (it == clients.end()) continue;
        const bool keep = !(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) || serve(fd, it->second);
        if (!settle(fd, it->second, keep)) drop(it);
      }
    }
    if (stop) break;
    // After what the clients sent is read, so that none is closed to make
    // room before its token is seen.
    if (incoming) accept();
    const Clock::time_point now = Clock::now();
    for (auto it = clients.begin(); it != clients.end();) {
      const Client& c = it->second;
      if (!c.owner && now - c.accepted >= tokenDeadline) {
        log(noToken, "closed: no token within " + std::to_string(m_limits.tokenDeadlineMs) + " ms");
      } else if (c.owner && now - c.active >= idleDeadline) {
        log(idle, "closed: no command for " + std::to_string(m_limits.idleDeadlineMs) + " ms");
      } else if (!c.out.empty() && now - c.lastSent >= kControlStall) {
        log(unread, "dropped: it takes no answers");
      } else {
        ++it;
        continue;
      }
      it = drop(it);
    }
  }
  for (const auto& [fd, c] : clients) close(fd);
}

}  // namespace sim
