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
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "AtomicFile.h"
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

namespace {

// The words of a command line and what a command needs to run.
struct Call {
  SimServer& server;
  SimExchange& ex;
  const std::string& line;
  const std::vector<std::string>& w;
};

bool KindOf(const std::string& name, RequestKind* kind) {
  auto it = Kinds().find(name);
  if (it == Kinds().end()) return false;
  *kind = it->second;
  return true;
}

// A command: its name, the words it takes (with the name), its usage as help
// and README.md show it, and what it does; run gets the whole line.
struct Command {
  const char* name;
  std::size_t minWords, maxWords;
  const char* usage;
  std::string (*run)(const Call& c);
};

std::string Help();

// The channel's commands, in the order help lists them. README.md's table
// of commands is checked against this one (SimControlChannelTest).
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"day", 1, 1, "day", [](const Call& c) { return "ok " + c.ex.TradingDay(); }},
      {"new-day", 1, 2, "new-day [YYYYMMDD]",
       [](const Call& c) {
         std::string why;
         if (!c.ex.StartTradingDay(c.w.size() == 2 ? c.w[1] : std::string(), &why)) return Error(why);
         return "ok " + c.ex.TradingDay();
       }},
      {"book", 4, 4, "book INSTRUMENT BIDS ASKS",
       [](const Call& c) {
         Book book;
         if (!ParseSide(c.w[2], book.bids) || !ParseSide(c.w[3], book.asks))
           return Error("a side is PRICE:VOLUME,... (best first, at most 5) or -");
         if (!c.ex.SetBook(c.w[1], book)) return Error("unknown instrument, or a book off its tick grid or limits");
         return std::string("ok");
       }},
      {"show-book", 2, 2, "show-book INSTRUMENT",
       [](const Call& c) {
         Book book;
         if (!c.ex.GetBook(c.w[1], &book)) return Error("unknown instrument " + c.w[1]);
         return "ok bids " + SideText(book.bids) + " asks " + SideText(book.asks);
       }},
      {"trade-before-order", 2, 2, "trade-before-order ACCOUNT",
       [](const Call& c) {
         c.server.Trade().TradeBeforeOrderReturn(c.w[1]);
         return std::string("ok");
       }},
      {"duplicate-trade", 2, 2, "duplicate-trade ACCOUNT",
       [](const Call& c) {
         c.server.Trade().DuplicateNextTrade(c.w[1]);
         return std::string("ok");
       }},
      {"fail-next", 4, SIZE_MAX, "fail-next ACCOUNT KIND ERROR_ID [TEXT]",
       [](const Call& c) {
         RequestKind kind;
         long long id = 0;
         if (!KindOf(c.w[2], &kind)) return Error("unknown request kind " + c.w[2]);
         if (!ToInt(c.w[3], 1, 0x7fffffff, &id)) return Error("the error id is a positive number");
         // The text is the rest of the line, as typed.
         const std::string text = Rest(c.line, 4);
         std::string gbk;
         if (!Utf8ToGbk(text, &gbk)) return Error("the text is not UTF-8 with a GBK form");
         c.ex.FailNextRequest(c.w[1], kind, static_cast<int>(id), gbk);
         return std::string("ok");
       }},
      {"hold-back", 3, 3, "hold-back ACCOUNT KIND",
       [](const Call& c) {
         RequestKind kind;
         if (!KindOf(c.w[2], &kind)) return Error("unknown request kind " + c.w[2]);
         c.ex.HoldBackLastRecord(c.w[1], kind);
         return std::string("ok");
       }},
      {"refuse-login", 2, 3, "refuse-login ACCOUNT [ERROR_ID]",
       [](const Call& c) {
         long long id = 3;
         if (c.w.size() == 3 && !ToInt(c.w[2], 1, 0x7fffffff, &id)) return Error("the error id is a positive number");
         c.ex.RefuseNextLogin(c.w[1], static_cast<int>(id));
         return std::string("ok");
       }},
      {"drop", 2, 2, "drop ACCOUNT",
       [](const Call& c) {
         c.ex.DropConnections(c.w[1]);
         return std::string("ok");
       }},
      {"cross", 3, 4, "cross [EXCHANGE] ORDERSYSID ORDERSYSID",
       [](const Call& c) {
         // With per-exchange numbers the exchange comes first: cross DCE 3 4.
         std::string why;
         const bool ok =
             c.w.size() == 4 ? c.ex.CrossOrders(c.w[1], c.w[2], c.w[3], &why) : c.ex.CrossOrders(c.w[1], c.w[2], &why);
         if (!ok) return Error(why);
         return std::string("ok");
       }},
      {"freeze", 2, 2, "freeze on|off",
       [](const Call& c) {
         if (c.w[1] != "on" && c.w[1] != "off") return Error("freeze takes on or off");
         c.ex.SetFrozen(c.w[1] == "on");
         return std::string("ok");
       }},
      {"step", 1, 2, "step [N]",
       [](const Call& c) {
         long long n = 1;
         if (c.w.size() == 2 && !ToInt(c.w[1], 1, 100000, &n)) return Error("steps are 1 to 100000");
         c.ex.StepMarket(static_cast<int>(n));
         return std::string("ok");
       }},
      {"help", 1, 1, "help", [](const Call&) { return Help(); }},
  };
  return commands;
}

std::string Help() {
  std::string out = "ok commands:";
  for (const Command& c : Commands()) out += std::string(out.back() == ':' ? " " : " | ") + c.usage;
  return out;
}

}  // namespace

std::string ExecuteControl(SimServer& server, const std::string& line) {
  const std::vector<std::string> w = Split(line);
  if (w.empty()) return Error("empty command (help lists them)");
  for (const Command& c : Commands()) {
    if (w[0] != c.name) continue;
    if (w.size() < c.minWords || w.size() > c.maxWords) break;
    return c.run(Call{server, server.Exchange(), line, w});
  }
  return Error("unknown command or wrong arguments: " + w[0] + " (help lists them)");
}

bool WriteTokenFile(const std::string& path, const std::string& token, std::string* error, FileId* written) {
  struct stat st {};
  if (!atomicfile::WriteFile(path, token + "\n", 0600, error, &st)) return false;
  written->device = st.st_dev;
  written->inode = st.st_ino;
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
  for (int fd : {m_listen, m_local, m_epoll, m_wake[0], m_wake[1]})
    if (fd >= 0) close(fd);
  // The socket's name, when it is still the one bound here.
  struct stat st {};
  if (!m_socketPath.empty() && lstat(m_socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
      st.st_dev == m_socketFile.device && st.st_ino == m_socketFile.inode)
    unlink(m_socketPath.c_str());
}

bool ControlChannel::Open(int port, std::string* error) { return Open(port, std::string(), error); }

bool ControlChannel::Open(int port, const std::string& socketPath, std::string* error) {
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
  if (!socketPath.empty()) {
    // Whoever may reach the port can fill its listening queue; a socket in a
    // folder only the owner may enter cannot be reached by other users at
    // all, and its queue and connections are the owner's own.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof local.sun_path) {
      errno = ENAMETOOLONG;
      return fail(socketPath);
    }
    std::memcpy(local.sun_path, socketPath.c_str(), socketPath.size());
    m_local = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_local < 0) return fail("socket");
    if (bind(m_local, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail(socketPath);
    struct stat st {};
    if (lstat(socketPath.c_str(), &st) == 0) m_socketFile = FileId{st.st_dev, st.st_ino};
    m_socketPath = socketPath;
    if (chmod(socketPath.c_str(), 0600) != 0 || listen(m_local, 128) != 0) return fail(socketPath);
  }
  if (pipe2(m_wake, O_CLOEXEC) != 0) return fail("pipe");
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) return fail("epoll");
  for (int fd : {m_wake[0], m_listen, m_local}) {
    if (fd < 0) continue;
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

// The connections of the channel's thread, their buffers and deadlines, the
// caps, and the log lines of what befalls them. Answers wait in a client's
// own buffer and go out as its socket takes them; a client that lets them
// pile up, or takes none for a while, is dropped, so that one that does not
// read cannot stop the others or the shutdown. The deadlines are looked for
// among at most Limits::maxClients connections.
class ControlChannel::Connections {
 public:
  explicit Connections(ControlChannel& channel)
      : m_channel(channel),
        m_most(std::to_string(channel.m_limits.maxClients)),
        m_tokenDeadline(channel.m_limits.tokenDeadlineMs),
        m_idleDeadline(channel.m_limits.idleDeadlineMs) {}
  ~Connections() {
    for (const auto& [fd, c] : m_clients) close(fd);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // What epoll_wait may wait for: until the nearest deadline of a
  // connection (-1: none).
  int Timeout() const;
  // Serves a connection that epoll reported.
  void OnEvent(int fd, std::uint32_t events);
  // Takes the connections waiting on the listener.
  void Accept(int listener, bool local);
  // Closes the connections past a deadline.
  void CloseOverdue();

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    std::string in, out;
    bool owner = false;          // sent the token
    bool local = false;          // came through the socket, not the port
    bool closing = false;        // closes once its answer is out
    Clock::time_point accepted;  // for the token's deadline
    Clock::time_point active;    // its last command, for the idle deadline
    Clock::time_point lastSent;  // answers taken, while some wait
  };
  using Table = std::map<int, Client>;

  static void Log(knet::BurstLog& burst, const std::string& what);
  Table::iterator Drop(Table::iterator it);
  // Drop, for a connection counted against its kind's cap.
  Table::iterator Forget(Table::iterator it);
  // Sends what the socket takes now; false when the client is gone.
  static bool Flush(int fd, Client& c);
  void Watch(int fd, const Client& c) const;
  // Reads what came; false when the client is gone.
  static bool Take(int fd, Client& c);
  // Answers the whole lines read; false when the client must go.
  bool Answer(Client& c);
  bool Read(int fd, Client& c) { return Take(fd, c) && Answer(c); }
  // After a read: false when the client must go (gone, refused, or its
  // answers pile up unread); otherwise it is watched for what it needs.
  bool Settle(int fd, Client& c, bool keep);
  // Closes the connection of the kind (socket or port) that has waited
  // longest without its token, once what it has sent is read: the owner's
  // token may be there. False when every such connection has sent its token.
  bool MakeRoom(bool local);
  // Whether a connection of the kind fits under its cap, room made when
  // needed; one that does not is refused and closed.
  bool Admit(int fd, bool local);

  ControlChannel& m_channel;
  Table m_clients;
  knet::BurstLog m_noToken, m_wrongToken, m_overCap, m_idle, m_unread;
  const std::string m_most;
  const std::chrono::milliseconds m_tokenDeadline, m_idleDeadline;
  // Connections through the socket and through the port are capped apart,
  // so that those of the port never take the owner's socket's room.
  std::size_t m_counted[2] = {0, 0};  // [local]
};

void ControlChannel::Connections::Log(knet::BurstLog& burst, const std::string& what) {
  std::uint64_t count = 0;
  if (burst.Due(count))
    std::fprintf(stderr, "kestrum-sim: control connection %s (%llu since the last such line)\n", what.c_str(),
                 static_cast<unsigned long long>(count));
}

ControlChannel::Connections::Table::iterator ControlChannel::Connections::Drop(Table::iterator it) {
  epoll_ctl(m_channel.m_epoll, EPOLL_CTL_DEL, it->first, nullptr);
  // Unread input would turn the close into a reset, which may cost the
  // client the last answer.
  char sink[4096];
  for (int i = 0; i < 16 && recv(it->first, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  close(it->first);
  return m_clients.erase(it);
}

ControlChannel::Connections::Table::iterator ControlChannel::Connections::Forget(Table::iterator it) {
  --m_counted[it->second.local];
  return Drop(it);
}

bool ControlChannel::Connections::Flush(int fd, Client& c) {
  while (!c.out.empty()) {
    const ssize_t k = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (k <= 0) return false;
    c.out.erase(0, static_cast<std::size_t>(k));
    c.lastSent = Clock::now();
  }
  return true;
}

void ControlChannel::Connections::Watch(int fd, const Client& c) const {
  epoll_event ev{};
  ev.events = EPOLLIN | (c.out.empty() ? 0u : static_cast<unsigned>(EPOLLOUT));
  ev.data.fd = fd;
  epoll_ctl(m_channel.m_epoll, EPOLL_CTL_MOD, fd, &ev);
}

bool ControlChannel::Connections::Take(int fd, Client& c) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  c.in.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool ControlChannel::Connections::Answer(Client& c) {
  const Clock::time_point now = Clock::now();
  std::size_t nl;
  while (!c.closing && (nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (c.out.empty()) c.lastSent = now;
    c.active = now;
    if (!c.owner) {
      c.owner = SameText(line, m_channel.m_token);
      if (!c.owner) {
        Log(m_wrongToken, "refused: wrong token");
        c.out += "error: wrong token\n";
        c.closing = true;
      } else {
        c.out += "ok\n";
      }
      continue;
    }
    c.out += ExecuteControl(m_channel.m_server, line) + "\n";
  }
  return c.in.size() <= kMaxControlLine;
}

bool ControlChannel::Connections::Settle(int fd, Client& c, bool keep) {
  if (keep) keep = Flush(fd, c);
  if (keep && c.closing && c.out.empty()) keep = false;
  if (keep && c.out.size() > kMaxControlBacklog) {
    Log(m_unread, "dropped: its answers pile up unread");
    keep = false;
  }
  if (keep) Watch(fd, c);
  return keep;
}

bool ControlChannel::Connections::MakeRoom(bool local) {
  for (;;) {
    auto oldest = m_clients.end();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
      if (!it->second.owner && it->second.local == local &&
          (oldest == m_clients.end() || it->second.accepted < oldest->second.accepted))
        oldest = it;
    if (oldest == m_clients.end()) return false;
    Client& c = oldest->second;
    const bool keep = Settle(oldest->first, c, Read(oldest->first, c));
    if (keep && c.owner) continue;
    if (keep) {
      Log(m_overCap, "without its token closed: " + m_most + " are open, the most allowed");
      const std::string why =
          "error: closed without a token: " + m_most + " control connections are open, the most allowed\n";
      (void)!send(oldest->first, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    Drop(oldest);
    return true;
  }
}

bool ControlChannel::Connections::Admit(int fd, bool local) {
  if (m_counted[local] < m_channel.m_limits.maxClients) return true;
  const std::size_t before = m_clients.size();
  const bool room = MakeRoom(local);
  m_counted[local] -= before - m_clients.size();
  if (room) return true;
  Log(m_overCap, "refused: " + m_most + " are open, the most allowed");
  const std::string why = "error: " + m_most + " control connections are open, the most allowed\n";
  (void)!send(fd, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  char sink[4096];
  while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  close(fd);
  return false;
}

// A connection is read as soon as it is accepted: the owner's token has
// mostly arrived while it waited in the listening queue, so that it never
// counts as a connection without its token. Its commands run only once it
// is taken: one refused for the cap runs none.
void ControlChannel::Connections::Accept(int listener, bool local) {
  for (int i = 0; i < 64; ++i) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    Client fresh;
    fresh.local = local;
    fresh.accepted = fresh.active = fresh.lastSent = Clock::now();
    if (!Take(fd, fresh)) {
      close(fd);
      continue;
    }
    if (!Admit(fd, local)) continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(m_channel.m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    const auto it = m_clients.emplace(fd, std::move(fresh)).first;
    ++m_counted[local];
    if (!Settle(fd, it->second, Answer(it->second))) Forget(it);
  }
}

void ControlChannel::Connections::OnEvent(int fd, std::uint32_t events) {
  auto it = m_clients.find(fd);
  if (it == m_clients.end()) return;
  const bool keep = !(events & (EPOLLIN | EPOLLHUP | EPOLLERR)) || Read(fd, it->second);
  if (!Settle(fd, it->second, keep)) Forget(it);
}

int ControlChannel::Connections::Timeout() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [fd, c] : m_clients) {
    next = std::min(next, c.owner ? c.active + m_idleDeadline : c.accepted + m_tokenDeadline);
    if (!c.out.empty()) next = std::min(next, c.lastSent + kControlStall);
  }
  if (next == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left, 60000)));
}

void ControlChannel::Connections::CloseOverdue() {
  const Clock::time_point now = Clock::now();
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    const Client& c = it->second;
    if (!c.owner && now - c.accepted >= m_tokenDeadline) {
      Log(m_noToken, "closed: no token within " + std::to_string(m_channel.m_limits.tokenDeadlineMs) + " ms");
    } else if (c.owner && now - c.active >= m_idleDeadline) {
      Log(m_idle, "closed: no command for " + std::to_string(m_channel.m_limits.idleDeadlineMs) + " ms");
    } else if (!c.out.empty() && now - c.lastSent >= kControlStall) {
      Log(m_unread, "dropped: it takes no answers");
    } else {
      ++it;
      continue;
    }
    it = Forget(it);
  }
}

// One thread on epoll: it never blocks on a client (Connections).
void ControlChannel::Serve() {
  Connections connections(*this);
  epoll_event events[64];
  for (;;) {
    const int n = epoll_wait(m_epoll, events, 64, connections.Timeout());
    if (n < 0 && errno != EINTR) break;
    bool stop = false, incoming = false, incomingLocal = false;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == m_wake[0]) {
        stop = true;
      } else if (fd == m_listen) {
        incoming = true;
      } else if (fd == m_local) {
        incomingLocal = true;
      } else {
        connections.OnEvent(fd, events[i].events);
      }
    }
    if (stop) break;
    // After what the clients sent is read, so that none is closed to make
    // room before its token is seen; the owner's socket first.
    if (incomingLocal) connections.Accept(m_local, true);
    if (incoming) connections.Accept(m_listen, false);
    connections.CloseOverdue();
  }
}

}  // namespace sim
