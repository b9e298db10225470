// The terminal killed (SIGKILL) right after sending group orders, and started
// again on the same folder the same trading day: the numbers it handed out
// are never handed out again, and the orders still working keep their batch,
// so that they can still be cancelled or re-priced as a batch.
//
// The killed run is this program started again (KESTRUM_BATCH_CRASH set):
// it logs three accounts in to the test's exchange, sends two group orders,
// says so, then takes new batch numbers one after the other, saying each
// after it got it, until it is killed at some moment of that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildWait.h"
#include "GlobleData.h"
#include "OrderBatch.h"
#include "OrderCancelLogic.h"
#include "OrderEntryLogic.h"
#include "OrderEntryWidgets.h"
#include "SimTestSupport.h"
#include "StoreTestAccess.h"
#include "TestTempDir.h"
#include "TestWait.h"

namespace {

constexpr const char* kAccounts[] = {"80010001", "80010002", "80010003"};
constexpr double kFirstPrice = 3433;   // rests below the sample market's rb2410
constexpr double kSecondPrice = 3434;  // the second batch
constexpr double kRepricedTo = 3435;

GroupCustInfo Member(const char* account, int hands) {
  GroupCustInfo m{};
  std::snprintf(m.cust, sizeof m.cust, "%s", account);
  std::snprintf(m.Exch, sizeof m.Exch, "SHFE");
  m.Hands = hands;
  return m;
}

CST::OrderData GroupBuy(double price, int volume) {
  CST::OrderData o;
  o.set_contract("rb2410");
  o.set_bs_flag("0");
  o.set_eo_flag("0");
  o.set_sh_flag("0");
  o.set_price(price);
  o.set_vol(volume);
  return o;
}

CST::ReqLogin LoginOf(const std::string& account, int port, const std::string& broker) {
  CST::ReqLogin req;
  req.set_account_no(account);
  req.set_password("123456");
  req.set_broker_id(broker);
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(port);
  return req;
}

// Logs the accounts in and waits for their start-ups and the contract list.
bool LogInAll(CGlobleData& store, int port, const std::string& broker, size_t contracts) {
  std::string text;
  for (const char* a : kAccounts)
    if (!store.Login(LoginOf(a, port, broker), text)) return false;
  return Until([&] {
    for (const char* a : kAccounts)
      if (!store.IsLoggedIn(a) || store.IsStartingUp(a)) return false;
    return StoreTestAccess(store).m_mapContract.Size() == contracts;
  });
}

std::vector<CST::OrderData> StoredAt(CGlobleData& store, const std::string& account, double price) {
  std::vector<CST::OrderData> all, out;
  StoreTestAccess(store).m_mapOrder.CollectMatching(OrdersOf(account), all);
  for (const CST::OrderData& o : all)
    if (o.price() == price) out.push_back(o);
  return out;
}

void Say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

// The killed run: never returns.
class KilledRunEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* where = std::getenv("KESTRUM_BATCH_CRASH");
    if (where == nullptr) return;
    std::istringstream in(where);
    int port = 0;
    std::string broker, dir, out;
    size_t contracts = 0;
    in >> port >> broker >> contracts >> dir >> out;
    const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) std::_Exit(2);
    ScopedLibraryTimings waits;
    waits.Set(TestLibraryWaits());
    CGlobleData& store = *CGlobleDataManager::instance();
    store.SetWorkDir(dir);
    store.SetLoginResultDelay(0);
    store.Init();
    if (!LogInAll(store, port, broker, contracts)) {
      Say(fd, "LOGIN FAILED");
      std::_Exit(4);
    }
    using namespace orderentry;
    CStoreGroupOrderLink link(store);
    CGroupOrder group(link, GroupEntry::kDialog);
    const GroupMap groups{{"g", {Member(kAccounts[0], 1), Member(kAccounts[1], 1), Member(kAccounts[2], 2)}}};
    const GroupOrderResult first = group.Send(groups, "g", GroupBuy(kFirstPrice, 4), nullptr);
    const GroupOrderResult second = group.Send(groups, "g", GroupBuy(kSecondPrice, 8), nullptr);
    Say(fd, "SENT " + std::to_string(first.sent) + " " + std::to_string(first.batchNo) + " " +
                std::to_string(second.sent) + " " + std::to_string(second.batchNo));
    for (;;) Say(fd, "TAKEN " + std::to_string(store.NewBatchNo()));
  }
};
::testing::Environment* const kKilledRun = ::testing::AddGlobalTestEnvironment(new KilledRunEnvironment);

class OrderBatchCrashTest : public ::testing::Test {
 protected:
  void TearDown() override { server.Stop(); }

  // What the killed run said, line by line.
  std::vector<std::string> Said() const {
    std::ifstream in(said);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  SimulatedExchange server;
  testtmp::Dir dir{"batch-crash"};
  std::string work = dir.Path() + "/work";
  std::string said = dir.Path() + "/said.txt";
};

TEST_F(OrderBatchCrashTest, KilledAfterGroupOrdersItNeverReusesANumberAndKeepsEveryBatch) {
  ASSERT_NE(kKilledRun, nullptr);
  std::string error;
  ASSERT_TRUE(server.Start(SampleMarket(), &error)) << error;
  ASSERT_EQ(0, ::mkdir(work.c_str(), 0700));
  { std::ofstream(said).close(); }
  const size_t contracts = server->Exchange().Instruments().size();
  const std::string broker = server->Exchange().BrokerId();

  // The run to be killed.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_filter=OrderBatchCrashTest.*"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("KESTRUM_BATCH_CRASH=" + std::to_string(server->TradePort()) + " " + broker + " " +
                std::to_string(contracts) + " " + work + " " + said);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const std::string log = dir.Path() + "/killed-run.log";
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::chdir(work.c_str());
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(out);
  ASSERT_GT(pid, 0);

  // Killed once both batches reached the exchange and it is busy taking
  // numbers: whatever it was doing then.
  const auto inserts = [&] { return server->Exchange().TotalCounters().of(sim::RequestKind::OrderInsert); };
  // Six orders: one per member and batch.
  const bool ready = Until([&] { return Said().size() >= 4 && inserts() >= 6; }, std::chrono::milliseconds(60000));
  ::kill(pid, SIGKILL);
  const int status = WaitOrKill(pid, std::chrono::seconds(30));
  ASSERT_TRUE(ready) << "the run said: " << (Said().empty() ? std::string("nothing") : Said().front()) << "\n"
                     << std::string(std::istreambuf_iterator<char>(std::ifstream(log).rdbuf()), {});
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const std::vector<std::string> lines = Said();
  int firstSent = 0, firstBatch = 0, secondSent = 0, secondBatch = 0;
  ASSERT_EQ(4, std::sscanf(lines[0].c_str(), "SENT %d %d %d %d", &firstSent, &firstBatch, &secondSent, &secondBatch))
      << lines[0];
  ASSERT_EQ(firstSent, 3);
  ASSERT_EQ(secondSent, 3);
  ASSERT_LT(firstBatch, secondBatch);
  int lastTaken = secondBatch;
  for (size_t i = 1; i < lines.size(); ++i) {
    int n = 0;
    if (std::sscanf(lines[i].c_str(), "TAKEN %d", &n) == 1) lastTaken = std::max(lastTaken, n);
  }

  // The same day, started again on the same folder.
  CGlobleData& store = *CGlobleDataManager::instance();
  store.SetWorkDir(work);
  ASSERT_TRUE(SimulatedExchange::StartStore());
  ASSERT_TRUE(LogInAll(store, server->TradePort(), broker, contracts));
  for (const char* a : kAccounts) {
    SCOPED_TRACE(a);
    ASSERT_TRUE(
        Until([&] { return StoredAt(store, a, kFirstPrice).size() + StoredAt(store, a, kSecondPrice).size() == 2; }));
    const std::vector<CST::OrderData> first = StoredAt(store, a, kFirstPrice);
    const std::vector<CST::OrderData> second = StoredAt(store, a, kSecondPrice);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].status(), "a");
    EXPECT_EQ(first[0].algo_no(), firstBatch);
    EXPECT_EQ(second[0].algo_no(), secondBatch);
  }
  // Above every number the killed run handed out, however far it got.
  const int32_t next = store.NewBatchNo();
  EXPECT_GT(next, lastTaken);

  // The batches still work as batches: the first cancelled, the second
  // re-priced under a number of its own.
  ordercancel::CStoreOrderActions actions(store);
  ordercancel::CBatchCancelOrders cancel(actions);
  ASSERT_EQ(cancel.Load(firstBatch).size(), 3u);
  EXPECT_EQ(cancel.Confirm(false, "").sent, 3);
  ordercancel::CBatchCancelOrders reprice(actions);
  ASSERT_EQ(reprice.Load(secondBatch).size(), 3u);
  const auto repriced = reprice.Confirm(true, std::to_string(static_cast<int>(kRepricedTo)));
  EXPECT_EQ(repriced.sent, 3);
  EXPECT_GT(repriced.newBatch, next);
  for (const char* a : kAccounts) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(Until([&] {
      const std::vector<CST::OrderData> first = StoredAt(store, a, kFirstPrice);
      const std::vector<CST::OrderData> moved = StoredAt(store, a, kRepricedTo);
      return first.size() == 1 && first[0].status() == "d" && moved.size() == 1 &&
             moved[0].algo_no() == repriced.newBatch && moved[0].status() == "a";
    }));
  }
}

}  // namespace
