// The state files keep their promise under pressure, over real sockets and
// real files: a process out of descriptors still saves, no answer goes out
// before the state that it tells of is on file, and a full disk holds back
// answers, not the process: changes asked for meanwhile are refused, and
// service comes back when space does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HFT.pb.h"
#include "RawWireClient.h"
#include "SampleUser.h"
#include "SanitizerBuild.h"
#include "SmallDisk.h"
#include "TestTempDir.h"
#include "TestWait.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "front/SimServer.h"
#include "state/StateTrailer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using simtest::FilesCannotGrow;
using simtest::SmallDisk;

// Takes every free descriptor of the process while it lives.
class AllDescriptorsTaken {
 public:
  // A sanitizer's runtime checks a member call's type with a pipe of its own
  // (two descriptors), at the same time as the server may take one: in such a
  // build three are left.
  AllDescriptorsTaken() {
    for (int fd; (fd = ::dup(2)) >= 0;) m_taken.push_back(fd);
    for (int left = 0; kSanitizerBuild && left < 3 && !m_taken.empty(); ++left) {
      ::close(m_taken.back());
      m_taken.pop_back();
    }
  }
  ~AllDescriptorsTaken() {
    for (int fd : m_taken) ::close(fd);
  }
  bool Any() const { return !m_taken.empty(); }

 private:
  std::vector<int> m_taken;
};

// The orders of the account that an exchange started from the state file knows.
int OrdersIn(const std::string& stateFile, const std::string& account) {
  struct Sink : sim::TradeSink {
    std::atomic<int> orders{0};
    std::atomic<bool> last{false};
    void OnRspQryOrder(const CThostFtdcOrderField* o, const CThostFtdcRspInfoField*, int, bool isLast) override {
      if (o != nullptr) ++orders;
      if (isLast) last = true;
    }
  } sink;
  sim::Options options;
  options.dataDir = simtest::ShippedData();
  options.runMarket = false;
  options.stateFile = stateFile;
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  EXPECT_TRUE(ex) << error;
  if (!ex) return -1;
  const sim::SessionId sid = ex->OpenTradeSession(&sink);
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  sim::Put(login.BrokerID, "9999");
  sim::Put(login.UserID, account);
  ex->ReqUserLogin(sid, login, 1, true);
  ex->ReqQryOrder(sid, sim::Zeroed<CThostFtdcQryOrderField>(), 2);
  ex->Flush();
  ex->CloseSession(sid);
  return sink.last ? sink.orders.load() : -1;
}

// The orders of the account that an exchange started from a copy of the
// state file knows, as one killed now and started again would. The copy
// goes to `copy` (default: beside the file).
int OrdersOnFile(const std::string& stateFile, const std::string& account, std::string copy = std::string()) {
  if (copy.empty()) copy = stateFile + ".copy";
  std::filesystem::copy_file(stateFile, copy, std::filesystem::copy_options::overwrite_existing);
  const int n = OrdersIn(copy, account);
  std::filesystem::remove(copy);
  return n;
}

// A trade-front session of an account, and what it was told of the orders
// it sent (Send, Answered).
struct TradingSession {
  explicit TradingSession(int port) : client(port) {}
  bool Ready(const std::string& who) {
    account = who;
    ctpwire::Envelope env;
    CThostFtdcRspUserLoginField login;
    if (!client.Connected() || !client.Login(account, "123456", 1) ||
        !client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s) || env.error_id() != 0 ||
        ctpwire::RecordOrNull(env, login) == nullptr)
      return false;
    session = login.SessionID;
    return client.Confirm(account, 2) && client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 20s);
  }
  // The next order return, within the limit.
  bool OrderAnswered(std::chrono::milliseconds limit) {
    ctpwire::Envelope env;
    return client.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + limit);
  }
  // An order that rests, its reference the count sent.
  bool Send() {
    ++sent;
    return client.Insert(account, std::to_string(sent), 100 + sent);
  }
  // Reads until each order sent is accepted or refused, or the deadline.
  bool Answered(Clock::time_point deadline) {
    ctpwire::Envelope env;
    while (accepted.size() + refused.size() < static_cast<std::size_t>(sent) && client.Next(env, deadline)) {
      if (env.type() == ctpwire::RTN_ORDER) {
        CThostFtdcOrderField o;
        // Every session of the account hears of its orders.
        if (ctpwire::RecordOrNull(env, o) != nullptr && o.SessionID == session) accepted.insert(o.OrderRef);
      } else if (env.type() == ctpwire::RSP_ORDER_INSERT && env.error_id() != 0) {
        refused.insert(env.request_id());
        refusal = env.error_msg();
      }
    }
    return accepted.size() + refused.size() == static_cast<std::size_t>(sent);
  }

  RawTradeClient client;
  std::string account;
  int session = 0, sent = 0;
  std::set<std::string> accepted;
  std::set<int> refused;
  std::string refusal;  // the last one's text
};

std::unique_ptr<sim::SimServer> StartWithState(const std::string& stateFile) {
  sim::SimServer::Config config;
  config.exchange.dataDir = simtest::ShippedData();
  config.exchange.runMarket = false;
  config.exchange.stateFile = stateFile;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

TEST(SimStateSave, TheExchangeSavesWithEveryDescriptorTaken) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  {
    auto server = StartWithState(state);
    ASSERT_TRUE(server);
    TradingSession trader(server->TradePort());
    ASSERT_TRUE(trader.Ready("80010001"));
    for (int i = 0; i < 3; ++i) {
      {
        AllDescriptorsTaken taken;
        ASSERT_TRUE(taken.Any());
        ASSERT_TRUE(trader.client.Insert("80010001", std::to_string(100 + i), 10 + i));
        // Its two returns: submitted, then accepted.
        EXPECT_TRUE(trader.OrderAnswered(10s) && trader.OrderAnswered(10s)) << "order " << i;
      }
      // Nothing has happened since, so nothing was saved since.
      EXPECT_EQ(OrdersOnFile(state, "80010001"), i + 1) << "every order a client was told of is on file";
    }
  }
}

TEST(SimStateSave, NoAnswerGoesOutBeforeTheExchangeStateIsOnFile) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  {
    auto server = StartWithState(state);
    ASSERT_TRUE(server);
    TradingSession trader(server->TradePort());
    ASSERT_TRUE(trader.Ready("80010001"));
    FilesCannotGrow full;
    ASSERT_TRUE(trader.client.Insert("80010001", "200", 20));
    EXPECT_FALSE(trader.OrderAnswered(1500ms)) << "answered while its state could not be saved";
    full.Lift();
    EXPECT_TRUE(trader.OrderAnswered(10s)) << "answered once the state is saved";
    EXPECT_EQ(OrdersOnFile(state, "80010001"), 1);
  }
}

// Both state files live in a folder that may be shared: each is the owner's
// alone, a link planted under a temporary's name is never written through,
// and temporaries a killed process left are gone once the file is opened.
TEST(SimStateSave, StateFilesAreTheOwnersAloneAndNeverWrittenThroughALink) {
  struct Case {
    const char* name;
    // Starts a server on the file and has it write the file; false when it could not.
    std::function<bool(const std::string& file)> write;
  };
  const std::vector<Case> cases = {
      {"exchange",
       [](const std::string& file) {
         auto server = StartWithState(file);
         if (!server) return false;
         TradingSession t(server->TradePort());
         return t.Ready("80010001") && t.Send() && t.Answered(Clock::now() + 20s) && t.accepted.size() == 1;
       }},
      {"back office",
       [](const std::string& file) {
         simbo::BackOfficeServer server;
         server.AddTrader(kSampleUser, "123456");
         std::string reason;
         if (!server.UseStateFile(file, &reason) || !server.Open(0)) return false;
         LoopbackClient c(server.Port());
         HFT::ReqLoginData login;
         login.set_client_id(kSampleUser);
         login.set_password("123456");
         HFT::ModifyCustPassword m;
         m.set_client_id(kSampleUser);
         m.set_old_password("123456");
         m.set_new_password("654321");
         int private_no = 0;
         for (const auto& [identify, body] :
              {std::make_pair(int(zephsvr::kIdReqLogin), login.SerializeAsString()),
               std::make_pair(int(HFT_ID_MODIFY_CUST_PASSWORD), m.SerializeAsString())}) {
           HFT::MessagePackage pkg;
           pkg.set_identify(static_cast<uint32_t>(identify));
           pkg.set_islast(1);
           pkg.set_private_no(++private_no);
           pkg.set_serialized(body);
           std::string payload;
           HFT::MessagePackage answer;
           if (!c.Send(pkg.SerializeAsString()) || !c.NextPayload(payload, Clock::now() + 20s) ||
               !answer.ParseFromString(payload) || answer.retcode() != zephsvr::kResultOk)
             return false;
         }
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testtmp::Dir dir("sim-state-save");
    ASSERT_TRUE(dir.Ready());
    testtmp::Dir elsewhere("sim-state-save");
    ASSERT_TRUE(elsewhere.Ready());
    const std::string file = dir.Path() + "/state.txt";
    const std::string victim = elsewhere.Path() + "/victim.txt";
    std::ofstream(victim) << "not the simulator's\n";
    // What an earlier version's temporaries were named, as links to the
    // victim, and temporaries a killed process left.
    ASSERT_EQ(::symlink(victim.c_str(), (file + ".tmp").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (file + ".rewrite").c_str()), 0);
    std::ofstream(file + ".tmp.00000000deadbeef") << "left by a kill\n";
    std::ofstream(file + ".rewrite.00000000deadbeef") << "left by a kill\n";
    ::umask(022);

    ASSERT_TRUE(c.write(file));

    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not the simulator's\n") << "written through a planted link";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the state file is a link";
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "mode " << std::oct << (st.st_mode & 0777);
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().filename() != "state.txt") others.push_back(entry.path().filename().string());
    EXPECT_TRUE(others.empty()) << "left in the folder: " << ::testing::PrintToString(others);
  }
}

// The back office's password change: answered as done only when on file,
// also with every descriptor taken and with a file rewritten at every change.
TEST(SimStateSave, TheBackOfficeSavesWithEveryDescriptorTakenOrRefuses) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/backoffice.txt";
  simbo::BackOfficeLimits limits;
  limits.appendsBeforeRewrite = 0;
  auto change = [&](simbo::BackOfficeServer& server, const std::string& from, const std::string& to, bool fullDisk) {
    LoopbackClient c(server.Port());
    auto send = [&](int identify, const std::string& body) {
      HFT::MessagePackage pkg;
      pkg.set_identify(static_cast<uint32_t>(identify));
      pkg.set_islast(1);
      pkg.set_private_no(1);
      pkg.set_serialized(body);
      return c.Send(pkg.SerializeAsString());
    };
    auto answer = [&] {
      std::string payload;
      HFT::MessagePackage pkg;
      if (!c.NextPayload(payload, Clock::now() + 20s) || !pkg.ParseFromString(payload)) return -1;
      return static_cast<int>(pkg.retcode());
    };
    HFT::ReqLoginData login;
    login.set_client_id(kSampleUser);
    login.set_password(from);
    if (!send(zephsvr::kIdReqLogin, login.SerializeAsString()) || answer() != zephsvr::kResultOk) return -2;
    HFT::ModifyCustPassword m;
    m.set_client_id(kSampleUser);
    m.set_old_password(from);
    m.set_new_password(to);
    std::unique_ptr<AllDescriptorsTaken> taken;
    std::unique_ptr<FilesCannotGrow> full;
    if (fullDisk)
      full = std::make_unique<FilesCannotGrow>();
    else
      taken = std::make_unique<AllDescriptorsTaken>();
    if (!send(HFT_ID_MODIFY_CUST_PASSWORD, m.SerializeAsString())) return -3;
    return answer();
  };
  auto restarted = [&](const std::string& password) {
    simbo::BackOfficeServer server;
    server.AddTrader(kSampleUser, "123456");
    std::string reason;
    EXPECT_TRUE(server.UseStateFile(state, &reason)) << reason;
    return server.CheckPassword(kSampleUser, password);
  };
  {
    simbo::BackOfficeServer server;
    server.SetLimits(limits);
    server.AddTrader(kSampleUser, "123456");
    std::string reason;
    ASSERT_TRUE(server.UseStateFile(state, &reason)) << reason;
    ASSERT_TRUE(server.Open(0));
    EXPECT_EQ(change(server, "123456", "second", false), zephsvr::kResultOk);
  }
  EXPECT_TRUE(restarted("second")) << "the change told is on file";
  {
    simbo::BackOfficeServer server;
    server.SetLimits(limits);
    server.AddTrader(kSampleUser, "123456");
    std::string reason;
    ASSERT_TRUE(server.UseStateFile(state, &reason)) << reason;
    ASSERT_TRUE(server.Open(0));
    EXPECT_NE(change(server, "second", "third", true), zephsvr::kResultOk) << "refused when it cannot be saved";
    EXPECT_TRUE(server.CheckPassword(kSampleUser, "second")) << "the old password stays";
  }
  EXPECT_TRUE(restarted("second"));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A buy of one lot of rb2410: at 3500 it rests, at 1 the exchange refuses it
// (below the limits).
CThostFtdcInputOrderField BuyOrder(const std::string& ref, double price) {
  auto o = sim::Zeroed<CThostFtdcInputOrderField>();
  sim::Put(o.InstrumentID, "rb2410");
  sim::Put(o.OrderRef, ref);
  o.Direction = THOST_FTDC_D_Buy;
  o.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
  o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
  o.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
  o.LimitPrice = price;
  o.VolumeTotalOriginal = 1;
  o.TimeCondition = THOST_FTDC_TC_GFD;
  o.VolumeCondition = THOST_FTDC_VC_AV;
  return o;
}

// An exchange with a state file and a logged-in, confirmed session of the
// account on it, driven through the exchange's calls.
class Embedded {
 public:
  Embedded(const std::string& stateFile, const std::string& account) : m_account(account) {
    sim::Options options;
    options.dataDir = simtest::ShippedData();
    options.runMarket = false;
    options.stateFile = stateFile;
    std::string error;
    ex = sim::SimExchange::Create(options, &error);
    EXPECT_TRUE(ex) << error;
    if (!ex) return;
    m_sid = ex->OpenTradeSession(&m_sink);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, account);
    ex->ReqUserLogin(m_sid, login, 1, true);
    ex->ReqSettlementInfoConfirm(m_sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
  }
  ~Embedded() {
    if (ex) ex->CloseSession(m_sid);
  }
  // A buy far below the market (it rests) or, refused, beyond the limits.
  void Order(int ref, bool rests) {
    ex->ReqOrderInsert(m_sid, BuyOrder(std::to_string(ref), rests ? 3500 : 1), 100 + ref);
  }
  std::unique_ptr<sim::SimExchange> ex;

 private:
  std::string m_account;
  sim::TradeSink m_sink;
  sim::SessionId m_sid = 0;
};

// A change line as the exchange appends it.
std::string Change(const std::string& line) { return "+ " + sim::Fnv1a64Hex(line) + " " + line + "\n"; }

// The change lines as the next save behind the file's last one.
std::string NextSave(const std::string& file, const std::string& changes) {
  const std::size_t last = file.rfind("\n= ");
  const unsigned long long number = last == std::string::npos ? 0 : std::stoull(file.substr(last + 3));
  return changes + sim::SaveLine(number + 1, changes);
}

// Each change is appended to the file, not the file rewritten; a file taken
// at any moment (a kill) is read back with its changes, each checked on its
// own: a last save cut short is left out, any other damage is refused.
TEST(SimStateSave, ChangesAreAppendedAndReadBackOneByOne) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  std::string killed;
  {
    Embedded market(state, "80010001");
    ASSERT_TRUE(market.ex);
    market.ex->Flush();
    const ino_t inode = InodeOf(state);
    for (int i = 1; i <= 3; ++i) {
      market.Order(i, true);
      market.ex->Flush();  // delivered, so saved
      EXPECT_EQ(InodeOf(state), inode) << "order " << i << ": the file is appended to, not written anew";
    }
    killed = ReadAll(state);
  }
  ASSERT_NE(killed.find("\n+ "), std::string::npos) << "changes after the end line";
  const std::string lastChange = killed.substr(killed.rfind("\n+ ") + 1);
  ASSERT_EQ(lastChange.compare(0, 2, "+ "), 0);
  const std::size_t firstChange = killed.find("\n+ ") + 1;
  std::string damaged = killed;
  damaged[firstChange + 30] = damaged[firstChange + 30] == 'x' ? 'y' : 'x';
  struct Case {
    const char* what;
    std::string text;
    int orders;  // -1: refused, the file left as it is
    const char* error;
  };
  const Case cases[] = {
      {"as a kill left it", killed, 3, ""},
      {"the last save cut short while it was written", killed.substr(0, killed.size() - 7), 2, ""},
      {"a change damaged", damaged, -1, "damaged"},
      {"a line after the end line that is not a change", killed + "order 80010001 rb2410\n", -1, "not changes"},
      {"a change of an order beyond the day's",
       killed + NextSave(killed, Change("order-at 99 80010001 rb2410 1 0 3500 0 0 0 0 rb2410 50 49 00")), -1,
       "order-at beyond the orders"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Path() + "/case.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    if (c.orders >= 0) {
      EXPECT_EQ(OrdersIn(path, "80010001"), c.orders) << c.what;
      continue;
    }
    sim::Options options;
    options.dataDir = simtest::ShippedData();
    options.runMarket = false;
    options.stateFile = path;
    std::string error;
    EXPECT_FALSE(sim::SimExchange::Create(options, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(ReadAll(path), c.text) << c.what << ": the file is left as it is";
  }
  EXPECT_EQ(OrdersIn(state, "80010001"), 3) << "a stopped exchange leaves the file whole";
  EXPECT_EQ(ReadAll(state).find("\n+ "), std::string::npos) << "a stopped exchange leaves the file whole";
}

// Rounds of sessions sending orders (refused and resting) while the file is
// written whole beside the appends again and again, and a reader takes the
// file as a kill would leave it: every copy reads back, and the orders sent
// are all on file. A hang ends the program through the watchdog.
TEST(SimStateSave, RoundsOfOrdersRacingTheRewritesEndWithoutAHang) {
  simtest::Watchdog watchdog(240s, "the state file rounds");
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::vector<std::string> accounts = {"80010002", "80010003", "80010004"};
  constexpr int kPerSession = 2000;
  for (int round = 0; round < 3; ++round) {
    const std::string state = dir.Path() + "/exchange-" + std::to_string(round) + ".txt";
    auto first = std::make_unique<Embedded>(state, accounts[0]);
    ASSERT_TRUE(first->ex);
    sim::SimExchange& ex = *first->ex;
    const ino_t inode = InodeOf(state);
    std::atomic<bool> sending{true};
    std::atomic<int> copies{0}, unread{0};
    std::atomic<bool> rewritten{false};
    std::thread reader([&] {
      while (sending) {
        if (InodeOf(state) != inode) rewritten = true;
        const std::string copy = dir.Path() + "/copy.txt";
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << ReadAll(state);
        if (OrdersIn(copy, accounts[0]) < 0) ++unread;
        ++copies;
        std::this_thread::sleep_for(20ms);
      }
    });
    std::vector<std::thread> senders;
    for (std::size_t a = 0; a < accounts.size(); ++a) {
      senders.emplace_back([&, a] {
        // Sessions of the one exchange, each its own account.
        struct Sink : sim::TradeSink {
        } sink;
        const sim::SessionId sid = ex.OpenTradeSession(&sink);
        auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
        sim::Put(login.BrokerID, "9999");
        sim::Put(login.UserID, accounts[a]);
        ex.ReqUserLogin(sid, login, 1, true);
        ex.ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
        for (int i = 0; i < kPerSession; ++i) {
          ex.ReqOrderInsert(sid, BuyOrder(std::to_string(round * 100000 + i + 1), i % 10 == 0 ? 3500 : 1), 10 + i);
          if (i % 50 == 0) ex.Flush();
        }
        ex.Flush();
        ex.CloseSession(sid);
      });
    }
    for (auto& t : senders) t.join();
    sending = false;
    reader.join();
    // The rewrite is asked for during the round and runs on its own thread: on
    // a loaded machine it can end after the last order.
    Until([&] { return rewritten || InodeOf(state) != inode; }, 60s);
    EXPECT_TRUE(rewritten || InodeOf(state) != inode) << "round " << round << ": the file was written whole meanwhile";
    EXPECT_EQ(unread, 0) << "round " << round << ": of " << copies << " copies";
    first.reset();
    EXPECT_EQ(OrdersIn(state, accounts[1]), kPerSession) << "round " << round << ": every order sent is on file";
    if (HasFailure()) return;
  }
}

// Orders at the flow limit while the state file's disk is full, then a
// little space back, less than the orders would take: the changes asked for
// meanwhile were refused, not held, and service comes back within seconds.
TEST(SimStateSave, AFullDiskRefusesChangesAndAnswersWithinSecondsOfSpaceReturning) {
  simtest::Watchdog watchdog(180s, "the full disk test");
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  testtmp::Dir elsewhere("sim-state-save");
  ASSERT_TRUE(elsewhere.Ready());
  SmallDisk disk(dir.Path(), 2 << 20);
  const std::string state = dir.Path() + "/exchange.txt";
  auto server = StartWithState(state);
  ASSERT_TRUE(server);
  // Six sessions of one account send orders; one of another account probes.
  std::vector<std::unique_ptr<TradingSession>> traders;
  for (int i = 0; i < 6; ++i) {
    traders.push_back(std::make_unique<TradingSession>(server->TradePort()));
    ASSERT_TRUE(traders.back()->Ready("80010001")) << "session " << i;
  }
  TradingSession probe(server->TradePort());
  ASSERT_TRUE(probe.Ready("80010002"));
  ASSERT_TRUE(probe.Send() && probe.Answered(Clock::now() + 20s) && probe.accepted.size() == 1);

  ASSERT_TRUE(disk.Fill()) << disk.Kind();
  // Four orders a second each (the front lets six through), for five seconds.
  for (int round = 0; round < 20; ++round) {
    for (auto& t : traders) ASSERT_TRUE(t->Send());
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(disk.Free(64 << 10, state)) << disk.Kind();
  const Clock::time_point freed = Clock::now();

  // Service is back when an order sent now is accepted again.
  bool back = false;
  while (!back && Clock::now() < freed + 10s * kSanitizerSlowdown) {
    ASSERT_TRUE(probe.Send());
    probe.Answered(Clock::now() + 250ms);
    back = probe.accepted.size() > 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - freed).count();
  EXPECT_TRUE(back) << "no order accepted " << seconds << " s after space returned (" << disk.Kind() << ")";
  EXPECT_LE(seconds, 5.0 * kSanitizerSlowdown) << "service back " << seconds << " s after space returned";

  // Every order sent while the disk was full has its answer: few were taken
  // (before the exchange knew), the others refused with a clear text.
  std::size_t accepted = 0, refused = 0;
  const Clock::time_point until = Clock::now() + 20s;
  for (auto& t : traders) {
    EXPECT_TRUE(t->Answered(until)) << t->sent << " sent, " << t->accepted.size() << " accepted, " << t->refused.size()
                                    << " refused";
    accepted += t->accepted.size();
    refused += t->refused.size();
    if (!t->refused.empty()) {
      EXPECT_EQ(t->refusal, "CTP:交易所暂时无法记录，请稍后重试");
    }
  }
  EXPECT_LE(accepted, traders.size()) << "held while the disk was full, of " << accepted + refused;
  EXPECT_EQ(OrdersOnFile(state, "80010001", elsewhere.Path() + "/copy.txt"), static_cast<int>(accepted))
      << "every order a client was told of is on file";
}

// While the file cannot be written, each kind of request that would change
// it is refused through its own answer, and the others are answered as ever
// (once the file takes what was held).
TEST(SimStateSave, WhileTheFileCannotBeWrittenEveryChangeIsRefused) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  sim::Options options;
  options.dataDir = simtest::ShippedData();
  options.runMarket = false;
  options.stateFile = dir.Path() + "/exchange.txt";
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  ASSERT_TRUE(ex) << error;
  // The error id of each answer, by its request id (a cancel taken has none).
  struct Sink : sim::TradeSink {
    std::map<int, int> errors;
    void Put(const CThostFtdcRspInfoField* info, int rid) { errors[rid] = info->ErrorID; }
    void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField*, const CThostFtdcRspInfoField* info,
                                    int rid, bool) override {
      Put(info, rid);
    }
    void OnRspOrderInsert(const CThostFtdcInputOrderField*, const CThostFtdcRspInfoField* info, int rid,
                          bool) override {
      Put(info, rid);
    }
    void OnRtnOrder(const CThostFtdcOrderField* o) override {
      if (o->OrderSubmitStatus == THOST_FTDC_OSS_InsertSubmitted) errors[o->RequestID] = 0;  // an order taken
    }
    void OnRspOrderAction(const CThostFtdcInputOrderActionField*, const CThostFtdcRspInfoField* info, int rid,
                          bool) override {
      Put(info, rid);
    }
    void OnRspFromBankToFutureByFuture(const CThostFtdcReqTransferField*, const CThostFtdcRspInfoField* info, int rid,
                                       bool) override {
      Put(info, rid);
    }
    void OnRspFromFutureToBankByFuture(const CThostFtdcReqTransferField*, const CThostFtdcRspInfoField* info, int rid,
                                       bool) override {
      Put(info, rid);
    }
    void OnRspQryTradingAccount(const CThostFtdcTradingAccountField*, const CThostFtdcRspInfoField* info, int rid,
                                bool) override {
      Put(info, rid);
    }
  } sink;
  const sim::SessionId sid = ex->OpenTradeSession(&sink);
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  sim::Put(login.BrokerID, "9999");
  sim::Put(login.UserID, "80010001");
  ex->ReqUserLogin(sid, login, 1, true);
  ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 1);
  ex->ReqOrderInsert(sid, BuyOrder("1", 3500), 2);  // works until it is cancelled below
  ex->Flush();
  {
    FilesCannotGrow full;
    ex->ReqOrderInsert(sid, BuyOrder("2", 3500), 3);  // taken: its save fails
    std::this_thread::sleep_for(500ms * kSanitizerSlowdown);
    auto transfer = sim::Zeroed<CThostFtdcReqTransferField>();
    sim::Put(transfer.BankID, "1");
    sim::Put(transfer.BankBranchID, "0000");
    sim::Put(transfer.BrokerID, "9999");
    sim::Put(transfer.AccountID, "80010001");
    sim::Put(transfer.Password, "123456");
    transfer.TradeAmount = 100;
    auto cancel = sim::Zeroed<CThostFtdcInputOrderActionField>();
    sim::Put(cancel.OrderRef, "1");
    cancel.ActionFlag = THOST_FTDC_AF_Delete;
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 10);
    ex->ReqOrderInsert(sid, BuyOrder("3", 3500), 11);
    ex->ReqOrderAction(sid, cancel, 12);
    ex->ReqFromBankToFutureByFuture(sid, transfer, 13);
    ex->ReqFromFutureToBankByFuture(sid, transfer, 14);
    ex->ReqQryTradingAccount(sid, sim::Zeroed<CThostFtdcQryTradingAccountField>(), 15);
  }
  ex->Flush();
  ex->CloseSession(sid);
  const struct {
    const char* what;
    int rid, error;
  } cases[] = {
      {"the order taken before the file failed", 3, 0},
      {"a settlement confirmation", 10, 1},
      {"an order", 11, 1},
      {"a cancel", 12, 1},
      {"a transfer into the account", 13, 1},
      {"a transfer out of it", 14, 1},
      {"a query", 15, 0},
  };
  for (const auto& c : cases) {
    const auto answer = sink.errors.find(c.rid);
    EXPECT_TRUE(answer != sink.errors.end() && answer->second == c.error)
        << c.what << ": " << (answer == sink.errors.end() ? "no answer" : "error " + std::to_string(answer->second));
  }
}

// Rounds of a disk that fills and frees while sessions send orders and
// cancels: each request is answered (taken or refused), the file knows every
// order taken, and nothing hangs (the watchdog ends a hung program).
TEST(SimStateSave, RoundsOfAFullDiskEndWithoutAHang) {
  simtest::Watchdog watchdog(240s, "the full disk rounds");
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  sim::Options options;
  options.dataDir = simtest::ShippedData();
  options.runMarket = false;
  options.stateFile = state;
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  ASSERT_TRUE(ex) << error;

  struct Sink : sim::TradeSink {
    std::atomic<int> taken{0}, refused{0}, unrecorded{0}, cancelAnswers{0};
    void OnRspOrderInsert(const CThostFtdcInputOrderField*, const CThostFtdcRspInfoField* info, int, bool) override {
      ++refused;  // answered only when refused
      if (info->ErrorID == 1) ++unrecorded;
    }
    void OnRspOrderAction(const CThostFtdcInputOrderActionField*, const CThostFtdcRspInfoField*, int, bool) override {
      ++cancelAnswers;  // refused
    }
    void OnRtnOrder(const CThostFtdcOrderField* o) override {
      if (o->OrderSubmitStatus == THOST_FTDC_OSS_InsertSubmitted) ++taken;
      if (o->OrderStatus == THOST_FTDC_OST_Canceled) ++cancelAnswers;
    }
  };
  const std::vector<std::string> accounts = {"80010002", "80010003", "80010004", "80010005"};
  std::vector<Sink> sinks(accounts.size());
  std::vector<int> inserts(accounts.size()), cancels(accounts.size());
  std::atomic<bool> sending{true};
  std::vector<std::thread> senders;
  for (std::size_t a = 0; a < accounts.size(); ++a) {
    senders.emplace_back([&, a] {
      const sim::SessionId sid = ex->OpenTradeSession(&sinks[a]);
      auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
      sim::Put(login.BrokerID, "9999");
      sim::Put(login.UserID, accounts[a]);
      ex->ReqUserLogin(sid, login, 1, true);
      ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
      ex->Flush();
      for (int i = 1; sending; ++i) {
        if (i % 3 == 0) {
          // The order before, by its reference.
          auto c = sim::Zeroed<CThostFtdcInputOrderActionField>();
          sim::Put(c.OrderRef, std::to_string(inserts[a]));
          c.ActionFlag = THOST_FTDC_AF_Delete;
          ex->ReqOrderAction(sid, c, 10 + i);
          ++cancels[a];
        } else {
          ++inserts[a];
          ex->ReqOrderInsert(sid, BuyOrder(std::to_string(inserts[a]), 3500), 10 + i);
        }
        std::this_thread::sleep_for(2ms);
      }
      ex->Flush();
      ex->CloseSession(sid);
    });
  }
  std::mt19937 random(58);
  for (int round = 0; round < 40; ++round) {
    {
      FilesCannotGrow full;
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 50));
  }
  // A failed save is tried again after a pause that grows to 2 s while saves
  // keep failing; on a busy machine every try can fall in a full spell, so
  // orders go on until the disk has taken one.
  EXPECT_TRUE(Until([&] {
    int taken = 0;
    for (const auto& sink : sinks) taken += sink.taken;
    return taken > 0;
  })) << "an order taken once the disk is free";
  sending = false;
  for (auto& t : senders) t.join();
  int taken = 0, unrecorded = 0;
  for (std::size_t a = 0; a < accounts.size(); ++a) {
    EXPECT_EQ(sinks[a].taken + sinks[a].refused, inserts[a]) << accounts[a] << ": each order answered once";
    EXPECT_EQ(sinks[a].cancelAnswers, cancels[a]) << accounts[a] << ": each cancel answered once";
    taken += sinks[a].taken;
    unrecorded += sinks[a].unrecorded;
  }
  EXPECT_GT(unrecorded, 0) << "orders refused while the disk was full";
  ex.reset();
  for (std::size_t a = 0; a < accounts.size(); ++a)
    EXPECT_EQ(OrdersIn(state, accounts[a]), sinks[a].taken) << accounts[a] << ": the orders taken are on file";
  EXPECT_GT(taken, 0);
}

}  // namespace
