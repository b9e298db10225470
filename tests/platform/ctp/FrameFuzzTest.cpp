// Random, truncated and ill-formed frames against the simulator's fronts and
// against a client API: the process goes on, only the connection that carried
// them closes, and the other clients keep being served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <random>

#include "CtpWire.h"
#include "FakeFront.h"
#include "SimClients.h"

namespace {

using namespace ctpwire;

// Wraps a payload in one frame, as AppendFrame writes it.
std::string Framed(const std::string& payload) {
  std::string out;
  knet::AppendFrame(out, payload);
  return out;
}

// A serialized envelope, not yet framed, always marked last. With a null record the record field
// stays unset.
std::string EnvelopeBytes(unsigned type, const std::string* record, int requestId = 1) {
  Envelope env;
  env.set_type(type);
  env.set_request_id(requestId);
  env.set_is_last(true);
  if (record) env.set_record(*record);
  std::string out;
  env.SerializeToString(&out);
  return out;
}

// The raw bytes of a plain record, sizeof R long.
template <class R>
std::string Bytes(const R& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Each byte is the low 8 bits of one generator draw.
std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// name is printed with each failed expectation.
struct BadStream {
  std::string name;
  std::string bytes;
};

// Streams that each must close the connection that carries them. `known`
// are the message types the receiving side serves; `foreign` one it never
// accepts.
std::vector<BadStream> IllFormed(const std::vector<unsigned>& known, unsigned foreign) {
  std::vector<BadStream> out;
  out.push_back({"length over the limit", std::string("\x7f\xff\xff\xff", 4) + "abc"});
  out.push_back({"length of 4 GiB", std::string("\xff\xff\xff\xff", 4)});
  out.push_back({"empty payload", Framed("")});
  out.push_back({"payload that is no envelope", Framed(std::string("\xff\xff\xff\xff\x0f", 5))});
  out.push_back({"envelope without its type", Framed(std::string("\x10\x01", 2))});
  out.push_back({"unknown type", Framed(EnvelopeBytes(999, nullptr))});
  out.push_back({"type of the other direction", Framed(EnvelopeBytes(foreign, nullptr))});
  for (const unsigned type : known) {
    const int size = RecordSize(type);
    if (size <= 0) continue;
    for (const int delta : {-1, 1}) {
      const std::string record(static_cast<std::size_t>(size + delta), 'x');
      out.push_back({"type " + std::to_string(type) + " with a record of " + std::to_string(size + delta) + " bytes",
                     Framed(EnvelopeBytes(type, &record))});
    }
  }
  return out;
}

// A random stream: random bytes, a random frame header, or a valid frame
// cut short, sometimes after valid frames with random record bytes.
std::string RandomStream(std::mt19937& rng, const std::vector<unsigned>& known) {
  std::string s;
  const int frames = static_cast<int>(rng() % 4);
  for (int i = 0; i < frames; ++i) {
    const unsigned type = known[rng() % known.size()];
    const int size = RecordSize(type);
    const std::string record = RandomBytes(rng, size > 0 ? static_cast<std::size_t>(size) : rng() % 64);
    s += Framed(EnvelopeBytes(type, &record, static_cast<int>(rng())));
  }
  switch (rng() % 4) {
    case 0:
      s += RandomBytes(rng, rng() % 300);
      break;
    case 1:
      s += Framed(RandomBytes(rng, rng() % 300));
      break;
    case 2: {
      // A prefix shorter than the whole frame, possibly empty, so this frame is never complete.
      const std::string whole = Framed(EnvelopeBytes(known[rng() % known.size()], nullptr));
      s += whole.substr(0, rng() % whole.size());
      break;
    }
    default: {
      std::string header = RandomBytes(rng, 4);
      s += header + RandomBytes(rng, rng() % 64);
      break;
    }
  }
  return s;
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead of raising
// SIGPIPE. Returns false on an error or a zero-byte send.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True when the peer closes the connection within ms; what it sends first is
// read and dropped.
bool PeerCloses(int fd, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

// A plain client socket to a front.
class RawClient {
 public:
  // If connect fails, m_connected stays false and every Write returns false.
  explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(m_fd); }
  bool Write(const std::string& bytes) { return m_connected && WriteAll(m_fd, bytes); }
  bool PeerCloses(int ms = 10000) { return ::PeerCloses(m_fd, ms); }

 private:
  int m_fd;
  bool m_connected = false;
};

// The request types the trade front serves. They are the known types for its fuzz streams.
const std::vector<unsigned> kTradeRequests = {REQ_USER_LOGIN,
                                              REQ_USER_LOGOUT,
                                              REQ_ORDER_INSERT,
                                              REQ_ORDER_ACTION,
                                              REQ_SETTLEMENT_INFO_CONFIRM,
                                              REQ_QRY_INVESTOR_POSITION,
                                              REQ_QRY_TRADING_ACCOUNT,
                                              REQ_QRY_INSTRUMENT,
                                              REQ_QRY_INSTRUMENT_COMMISSION_RATE,
                                              REQ_QRY_INSTRUMENT_MARGIN_RATE,
                                              REQ_QRY_ORDER,
                                              REQ_QRY_TRADE,
                                              REQ_QRY_CONTRACT_BANK,
                                              REQ_QRY_ACCOUNTREGISTER,
                                              REQ_QRY_TRANSFER_SERIAL,
                                              REQ_QRY_INVESTOR,
                                              REQ_FROM_BANK_TO_FUTURE,
                                              REQ_FROM_FUTURE_TO_BANK};
const std::vector<unsigned> kMdRequests = {REQ_USER_LOGIN, REQ_USER_LOGOUT, REQ_SUB_MARKET_DATA, REQ_UNSUB_MARKET_DATA};

// A logged-in, confirmed session over a raw socket, so that random records
// reach the exchange's checks and not only the login refusal.
std::string LoginStream(const std::string& account) {
  auto login = simtest::Zeroed<CThostFtdcReqUserLoginField>();
  std::strcpy(login.BrokerID, simtest::kBroker);
  std::strcpy(login.UserID, account.c_str());
  std::strcpy(login.Password, simtest::kPassword);
  auto confirm = simtest::Zeroed<CThostFtdcSettlementInfoConfirmField>();
  std::strcpy(confirm.BrokerID, simtest::kBroker);
  std::strcpy(confirm.InvestorID, account.c_str());
  const std::string a = Bytes(login), b = Bytes(confirm);
  return Framed(EnvelopeBytes(REQ_USER_LOGIN, &a)) + Framed(EnvelopeBytes(REQ_SETTLEMENT_INFO_CONFIRM, &b));
}

TEST(FrameFuzz, TradeFrontClosesOnlyTheConnectionThatSentAnIllFormedFrame) {
  auto sim = simtest::StartSim();
  simtest::Trader trader(sim->TradeAddress());
  ASSERT_TRUE(trader.Ready("80010001"));
  const int port = sim->TradePort();

  // RTN_ORDER travels only from front to client, so the trade front must refuse it.
  for (const auto& bad : IllFormed(kTradeRequests, RTN_ORDER)) {
    RawClient raw(port);
    ASSERT_TRUE(raw.Write(bad.bytes)) << bad.name;
    EXPECT_TRUE(raw.PeerCloses()) << bad.name;
  }

  // A fixed seed makes every run send the same streams.
  std::mt19937 rng(20240612);
  simtest::Trader helper(sim->TradeAddress());
  ASSERT_TRUE(helper.Ready("80010003"));
  const auto valid = helper.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3500, 1);
  const double prices[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1, 0,
                           1e300,        std::numeric_limits<double>::max()};
  const int volumes[] = {0, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1};
  // 150 connections each log in and confirm as one account. Each then sends an order with an
  // edge-case price and volume, a random direction and an offset from '0' to '5', followed by a
  // random stream. The write result is ignored because the front may close partway through.
  for (int i = 0; i < 150; ++i) {
    RawClient raw(port);
    std::string stream = LoginStream("80010002");
    auto order = valid;
    std::strcpy(order.InvestorID, "80010002");
    std::strcpy(order.UserID, "80010002");
    order.LimitPrice = prices[rng() % std::size(prices)];
    order.VolumeTotalOriginal = volumes[rng() % std::size(volumes)];
    order.Direction = static_cast<char>(rng());
    order.CombOffsetFlag[0] = static_cast<char>('0' + rng() % 6);
    const std::string record = Bytes(order);
    stream += Framed(EnvelopeBytes(REQ_ORDER_INSERT, &record));
    stream += RandomStream(rng, kTradeRequests);
    raw.Write(stream);
  }

  // Every raw connection has been read to its end and closed.
  EXPECT_TRUE(Until([&] { return sim->Trade().ConnectionCount() == 2; }));
  sim->Exchange().Flush();
  EXPECT_EQ(trader.spi->Count("disconnected"), 0);
  // The surviving trader still gets its funds answer and can place an order that queues.
  const auto funds = trader.Funds();
  EXPECT_STREQ(funds.AccountID, "80010001");
  const std::string ref = trader.Insert(trader.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3640, 1));
  EXPECT_TRUE(trader.WaitStatus(ref, THOST_FTDC_OST_NoTradeQueueing));
}

TEST(FrameFuzz, MdFrontClosesOnlyTheConnectionThatSentAnIllFormedFrame) {
  auto sim = simtest::StartSim();
  simtest::MdClient md(sim->MdAddress());
  ASSERT_TRUE(md.Ready());
  ASSERT_EQ(md.Subscribe({"rb2410"}), 0);
  ASSERT_TRUE(md.spi->WaitCount("depth", 1));
  const int port = sim->MdPort();

  // Depth data travels only from front to client, so the market-data front must refuse it.
  for (const auto& bad : IllFormed(kMdRequests, RTN_DEPTH_MARKET_DATA)) {
    RawClient raw(port);
    ASSERT_TRUE(raw.Write(bad.bytes)) << bad.name;
    EXPECT_TRUE(raw.PeerCloses()) << bad.name;
  }
  std::mt19937 rng(612);
  for (int i = 0; i < 150; ++i) {
    RawClient raw(port);
    raw.Write(RandomStream(rng, kMdRequests));
  }

  // Only the subscribed client remains, and a market step still reaches it.
  EXPECT_TRUE(Until([&] { return sim->Md().ConnectionCount() == 1; }));
  const int before = md.spi->Count("depth");
  sim->Exchange().StepMarket(3);
  EXPECT_TRUE(md.spi->WaitCount("depth", before + 1));
  EXPECT_EQ(md.spi->Count("disconnected"), 0);
}

// A front that writes what the test gives it to whichever API connects.
class RawFront {
 public:
  // A zeroed address leaves port 0, so the kernel picks one; getsockname reads it back.
  RawFront() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~RawFront() { ::close(m_fd); }
  std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
  // The next connection, or -1 after ms.
  int Accept(int ms = 10000) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept(m_fd, nullptr, nullptr);
  }

 private:
  int m_fd;
  int m_port = 0;
};

// The message types a trader API accepts from a front.
const std::vector<unsigned> kTraderAnswers = {RSP_USER_LOGIN,
                                              RSP_USER_LOGOUT,
                                              RSP_ORDER_INSERT,
                                              RSP_ORDER_ACTION,
                                              RSP_SETTLEMENT_INFO_CONFIRM,
                                              RSP_QRY_INVESTOR_POSITION,
                                              RSP_QRY_TRADING_ACCOUNT,
                                              RSP_QRY_INSTRUMENT,
                                              RSP_QRY_INSTRUMENT_COMMISSION_RATE,
                                              RSP_QRY_INSTRUMENT_MARGIN_RATE,
                                              RSP_QRY_ORDER,
                                              RSP_QRY_TRADE,
                                              RSP_QRY_CONTRACT_BANK,
                                              RSP_QRY_ACCOUNTREGISTER,
                                              RSP_QRY_TRANSFER_SERIAL,
                                              RSP_QRY_INVESTOR,
                                              RSP_FROM_BANK_TO_FUTURE,
                                              RSP_FROM_FUTURE_TO_BANK,
                                              RSP_ERROR,
                                              RTN_ORDER,
                                              RTN_TRADE,
                                              ERR_RTN_ORDER_INSERT,
                                              ERR_RTN_ORDER_ACTION,
                                              RTN_FROM_BANK_TO_FUTURE,
                                              RTN_FROM_FUTURE_TO_BANK,
                                              ERR_RTN_BANK_TO_FUTURE,
                                              ERR_RTN_FUTURE_TO_BANK};
const std::vector<unsigned> kMdAnswers = {RSP_USER_LOGIN,      RSP_USER_LOGOUT,       RSP_ERROR,
                                          RSP_SUB_MARKET_DATA, RSP_UNSUB_MARKET_DATA, RTN_DEPTH_MARKET_DATA};

// Feeds every ill-formed stream and then random ones to the APIs connected to
// the raw front; each API must close on the ill-formed ones and come back.
void FuzzApis(RawFront& front, std::size_t apis, const std::vector<unsigned>& known, unsigned foreign,
              std::mt19937& rng) {
  for (const auto& bad : IllFormed(known, foreign)) {
    const int fd = front.Accept();
    ASSERT_GE(fd, 0) << bad.name;
    EXPECT_TRUE(WriteAll(fd, bad.bytes)) << bad.name;
    EXPECT_TRUE(PeerCloses(fd, 10000)) << bad.name;
    ::close(fd);
  }
  for (std::size_t i = 0; i < 3 * apis; ++i) {
    const int fd = front.Accept();
    ASSERT_GE(fd, 0);
    WriteAll(fd, RandomStream(rng, known));
    ::close(fd);
  }
}

TEST(FrameFuzz, TraderApiClosesOnlyItsOwnLinkOnIllFormedFrames) {
  RawFront raw;
  constexpr int kApis = 8;
  std::vector<std::unique_ptr<simtest::Trader>> fuzzed;
  // All eight APIs connect to the raw front; the bystander uses a separate FakeFront.
  for (int i = 0; i < kApis; ++i) fuzzed.push_back(std::make_unique<simtest::Trader>(raw.Address()));

  FakeFront good;
  good.On(REQ_USER_LOGIN, [](const knet::ConnectionPtr& c, const Envelope& env) {
    auto rsp = Zeroed<CThostFtdcRspUserLoginField>();
    std::strcpy(rsp.TradingDay, "20240612");
    FakeFront::Answer(c, RSP_USER_LOGIN, &rsp, env.request_id(), true);
  });
  simtest::Trader bystander(good.Address());
  ASSERT_TRUE(bystander.WaitConnected());

  std::mt19937 rng(4);
  // REQ_ORDER_INSERT is a type that only an API sends, so an API must refuse it when it comes from
  // a front.
  FuzzApis(raw, kApis, kTraderAnswers, REQ_ORDER_INSERT, rng);

  // A fuzzed API connects again and still understands a sound answer.
  const int fd = raw.Accept();
  ASSERT_GE(fd, 0);
  auto rsp = Zeroed<CThostFtdcRspUserLoginField>();
  std::strcpy(rsp.TradingDay, "20240613");
  const std::string record = Bytes(rsp);
  ASSERT_TRUE(WriteAll(fd, Framed(EnvelopeBytes(RSP_USER_LOGIN, &record, 77))));
  EXPECT_TRUE(Until([&] {
    for (const auto& t : fuzzed)
      if (!t->spi->Answers("login", 77).empty()) return true;
    return false;
  }));
  ::close(fd);

  // The bystander was never disconnected, and its login is still answered through FakeFront's
  // reply.
  EXPECT_EQ(bystander.spi->Count("disconnected"), 0);
  EXPECT_EQ(bystander.Login("80010001"), 0);
}

TEST(FrameFuzz, MdApiClosesOnlyItsOwnLinkOnIllFormedFrames) {
  RawFront raw;
  constexpr int kApis = 8;
  std::vector<std::unique_ptr<simtest::MdClient>> fuzzed;
  for (int i = 0; i < kApis; ++i) fuzzed.push_back(std::make_unique<simtest::MdClient>(raw.Address()));
  auto sim = simtest::StartSim();
  simtest::MdClient bystander(sim->MdAddress());
  ASSERT_TRUE(bystander.Ready());
  ASSERT_EQ(bystander.Subscribe({"rb2410"}), 0);

  std::mt19937 rng(5);
  // REQ_SUB_MARKET_DATA is a request type, so a market-data API must refuse it when it comes from
  // a front.
  FuzzApis(raw, kApis, kMdAnswers, REQ_SUB_MARKET_DATA, rng);

  // The bystander on the simulator keeps receiving depth after the fuzzing.
  const int before = bystander.spi->Count("depth");
  sim->Exchange().StepMarket(3);
  EXPECT_TRUE(bystander.spi->WaitCount("depth", before + 1));
  EXPECT_EQ(bystander.spi->Count("disconnected"), 0);
}

}  // namespace
