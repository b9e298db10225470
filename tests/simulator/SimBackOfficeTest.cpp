// The simulated back office over its socket: whose batch records a trader
// sees, the bound on them, how its state file is written and read back, the
// delays of failed logins, and what a login name can put into its log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Frame.h"
#include "FrameStream.h"
#include "FramedServer.h"
#include "HFT.pb.h"
#include "LoopbackClient.h"
#include "SampleUser.h"
#include "SanitizerBuild.h"
#include "SlowPasswordLine.h"
#include "StderrCapture.h"
#include "TestTempDir.h"
#include "TestWait.h"
#include "Watchdog.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "state/StateTrailer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using simtest::StderrCapture;

// A raw client of the back office, connecting from a chosen loopback address.
class Client {
 public:
  explicit Client(int port, const char* from = "127.0.0.1") : m_decoder(zephsvr::kMaxFrame) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, from, &addr.sin_addr);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(m_fd); }
  bool Connected() const { return m_connected; }
  int Fd() const { return m_fd; }

  void Send(int identify, int requestNo, const std::string& body) {
    HFT::MessagePackage pkg;
    pkg.set_identify(static_cast<uint32_t>(identify));
    pkg.set_islast(1);
    pkg.set_private_no(requestNo);
    pkg.set_serialized(body);
    std::string frame;
    knet::AppendFrame(frame, pkg.SerializeAsString());
    const ssize_t sent = ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    // A flooding peer may be closed by the server before it has sent it all.
    if (m_mayBeClosed && sent < 0) return;
    ASSERT_EQ(sent, static_cast<ssize_t>(frame.size()));
  }
  void MayBeClosed() { m_mayBeClosed = true; }
  void Login(const std::string& id, const std::string& password, int requestNo = 1) {
    HFT::ReqLoginData req;
    req.set_client_id(id);
    req.set_password(password);
    Send(zephsvr::kIdReqLogin, requestNo, req.SerializeAsString());
  }
  // The next frame from the server; false after the time limit.
  bool Read(HFT::MessagePackage* pkg, std::chrono::milliseconds limit = 10s) {
    const Clock::time_point end = Clock::now() + limit;
    std::string payload;
    while (m_decoder.Next(payload) != knet::FrameReader::Result::Frame) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{m_fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[65536];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      m_decoder.Feed(buf, static_cast<size_t>(n));
    }
    return pkg->ParseFromString(payload);
  }
  bool LoggedIn(const std::string& id, const std::string& password) {
    Login(id, password);
    HFT::MessagePackage pkg;
    return Read(&pkg) && pkg.identify() == zephsvr::kIdRspLogin && pkg.retcode() == zephsvr::kResultOk;
  }
  void WriteBatches(const std::string& account, const std::string& date, int first, int count, int batchNo) {
    HFT::OrderBatchInfoArray a;
    for (int i = 0; i < count; ++i) {
      HFT::OrderBatchInfo* r = a.add_order_batch_info_list();
      r->set_account_no(account);
      r->set_trade_date(date);
      r->set_local_no(first + i);
      r->set_front_id(1);
      r->set_session_id(7);
      r->set_batch_no(batchNo);
    }
    Send(HFT_ID_ORDER_BATCH_INFO, 5, a.SerializeAsString());
  }
  // The batch numbers answered for the account and date.
  std::vector<int> Batches(const std::string& account, const std::string& date, std::chrono::milliseconds limit = 10s) {
    HFT::QryOrderBatchInfo q;
    q.set_account_no(account);
    q.set_trade_date(date);
    Send(HFT_ID_QRY_ORDER_BATCH_INFO, 6, q.SerializeAsString());
    HFT::MessagePackage pkg;
    std::vector<int> out;
    while (Read(&pkg, limit) && pkg.identify() != HFT_ID_RSP_ORDER_BATCH_INFO) {
    }
    HFT::OrderBatchInfoArray a;
    EXPECT_TRUE(a.ParseFromString(pkg.serialized()));
    for (const auto& r : a.order_batch_info_list()) out.push_back(r.batch_no());
    return out;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_mayBeClosed = false;
  FrameStream m_decoder;
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/sim-backoffice-XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  std::string File(const char* name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A listening server with the trader kSampleUser (123456) whose failed logins
// wait 1 ms, doubling up to 20 ms: rounds of many logins go quickly.
std::unique_ptr<simbo::BackOfficeServer> QuickServer() {
  auto server = std::make_unique<simbo::BackOfficeServer>();
  simbo::BackOfficeLimits limits;
  limits.firstDelay = 1ms;
  limits.maxDelay = 20ms;
  server->SetLimits(limits);
  server->AddTrader(kSampleUser, "123456");
  if (!server->Open(0)) server.reset();
  return server;
}

// A listening server with the traders kSampleUser (123456) and other
// (654321), keeping its state in stateFile unless that is empty.
std::unique_ptr<simbo::BackOfficeServer> StartServer(const std::string& stateFile) {
  auto server = std::make_unique<simbo::BackOfficeServer>();
  server->AddTrader(kSampleUser, "123456");
  server->AddTrader("other", "654321");
  std::string reason;
  EXPECT_TRUE(stateFile.empty() || server->UseStateFile(stateFile, &reason)) << reason;
  EXPECT_TRUE(server->Open(0));
  return server;
}

TEST(SimBackOffice, BatchRecordsBelongToTheTraderWhoWroteThem) {
  TempDir dir;
  auto running = StartServer(dir.File("state.txt"));
  simbo::BackOfficeServer& server = *running;

  Client owner(server.Port());
  ASSERT_TRUE(owner.LoggedIn(kSampleUser, "123456"));
  owner.WriteBatches("80010001", "20261211", 1, 1, 42);
  ASSERT_EQ(owner.Batches("80010001", "20261211"), std::vector<int>{42});

  Client intruder(server.Port());
  ASSERT_TRUE(intruder.LoggedIn("other", "654321"));
  EXPECT_TRUE(intruder.Batches("80010001", "20261211").empty()) << "another trader's records are not shown";
  intruder.WriteBatches("80010001", "20261211", 1, 1, 666);
  EXPECT_EQ(intruder.Batches("80010001", "20261211"), std::vector<int>{666}) << "his own record";
  EXPECT_EQ(owner.Batches("80010001", "20261211"), std::vector<int>{42}) << "the owner's record is not changed";

  running.reset();
  auto restarted = StartServer(dir.File("state.txt"));
  Client again(restarted->Port());
  ASSERT_TRUE(again.LoggedIn(kSampleUser, "123456"));
  EXPECT_EQ(again.Batches("80010001", "20261211"), std::vector<int>{42}) << "owners survive a restart";
}

TEST(SimBackOffice, RecordsBeyondTheDailyBoundAreRefusedWithTheBound) {
  auto server = StartServer("");
  Client c(server->Port());
  ASSERT_TRUE(c.LoggedIn(kSampleUser, "123456"));
  const int bound = simbo::BackOfficeLimits().recordsPerTraderDay;
  c.WriteBatches("80010001", "20261211", 1, bound + 5, 3);
  HFT::MessagePackage pkg;
  ASSERT_TRUE(c.Read(&pkg, 5s)) << "the refusal is answered";
  EXPECT_EQ(pkg.identify(), static_cast<uint32_t>(HFT_ID_ORDER_BATCH_INFO));
  EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultBadRequest));
  EXPECT_NE(pkg.echo_info().find(std::to_string(bound)), std::string::npos) << "the text names the bound";
  EXPECT_EQ(c.Batches("80010001", "20261211").size(), static_cast<size_t>(bound));
  c.WriteBatches("80010001", "20261212", 1, 1, 4);
  EXPECT_EQ(c.Batches("80010001", "20261212").size(), static_cast<size_t>(bound + 1))
      << "another date has room of its own (the earlier date comes with it)";
}

TEST(SimBackOffice, ChangesAreAppendedToTheStateFileAndReadBack) {
  TempDir dir;
  const std::string state = dir.File("state.txt");
  {
    auto server = StartServer(state);
    Client c(server->Port());
    ASSERT_TRUE(c.LoggedIn(kSampleUser, "123456"));
    c.WriteBatches("80010001", "20261211", 1, 1, 1);
    ASSERT_EQ(c.Batches("80010001", "20261211").size(), 1u);
    struct stat first {};
    ASSERT_EQ(::stat(state.c_str(), &first), 0);
    for (int i = 2; i <= 60; ++i) c.WriteBatches("80010001", "20261211", i, 1, i);
    ASSERT_EQ(c.Batches("80010001", "20261211").size(), 60u);
    struct stat later {};
    ASSERT_EQ(::stat(state.c_str(), &later), 0);
    EXPECT_EQ(later.st_ino, first.st_ino) << "the file is added to, not written anew for every message";
    EXPECT_GT(later.st_size, first.st_size);
  }
  const std::string whole = ReadAll(state);
  auto loads = [&](const std::string& text, std::string* reason) {
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text;
    simbo::BackOfficeServer s;
    const bool ok = s.UseStateFile(state, reason);
    return ok ? static_cast<int>(s.BatchRecords("80010001", "20261211").size()) : -1;
  };
  std::string reason;
  EXPECT_EQ(loads(whole, &reason), 60) << reason;

  const std::size_t end = whole.find("\nend ");
  ASSERT_NE(end, std::string::npos);
  const std::size_t lastSnapshotLine = whole.rfind('\n', end - 1);
  struct Case {
    const char* what;
    std::string text;
    int records;  // -1: refused
  };
  const Case cases[] = {
      {"cut before the end line", whole.substr(0, lastSnapshotLine + 1), -1},
      {"cut inside the end line", whole.substr(0, end + 4), -1},
      {"the last change cut while it was written", whole.substr(0, whole.size() - 5), 59},
      {"a damaged change", whole.substr(0, end + 1) + whole.substr(end + 1).replace(whole.size() - end - 10, 1, "9"),
       -1},
  };
  for (const Case& c : cases) {
    reason.clear();
    EXPECT_EQ(loads(c.text, &reason), c.records) << c.what << ": " << reason;
    if (c.records < 0) {
      EXPECT_EQ(ReadAll(state), c.text) << c.what << ": the file is left as it is";
      EXPECT_NE(reason.find(state), std::string::npos) << reason;
    }
  }

  // After a cut change the next change writes the file whole again.
  std::ofstream(state, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() - 5);
  {
    auto server = StartServer(state);
    Client c(server->Port());
    ASSERT_TRUE(c.LoggedIn(kSampleUser, "123456"));
    c.WriteBatches("80010001", "20261211", 100, 1, 100);
    ASSERT_EQ(c.Batches("80010001", "20261211").size(), 60u);
  }
  EXPECT_EQ(loads(ReadAll(state), &reason), 60) << reason;
}

// What a loaded server holds: the records of one account and date, the
// highest batch number, and whether the changed password is in force.
struct Held {
  std::vector<int> batches;
  int maxBatch = 0;
  bool changedPassword = false;
  bool operator==(const Held& o) const {
    return batches == o.batches && maxBatch == o.maxBatch && changedPassword == o.changedPassword;
  }
};
std::ostream& operator<<(std::ostream& out, const Held& h) {
  out << "{records";
  for (int b : h.batches) out << ' ' << b;
  return out << ", max " << h.maxBatch << ", changed password " << h.changedPassword << '}';
}
Held HeldBy(const simbo::BackOfficeServer& s) {
  Held h;
  for (const simbo::BatchRecord& r : s.BatchRecords("80010001", "20261211")) h.batches.push_back(r.batch_no);
  std::sort(h.batches.begin(), h.batches.end());
  h.maxBatch = s.MaxBatchNo(kSampleUser);
  h.changedPassword = s.CheckPassword(kSampleUser, "changed");
  return h;
}

// Each message is one save on file: a file cut anywhere reads as it was
// after the last whole save before the cut, or is refused with the reason
// and left as it is; never as a fresh start, nor with part of a message.
TEST(SimBackOffice, EveryCutOfTheStateFileLoadsAsBeforeTheCutOrIsRefused) {
  TempDir dir;
  const std::string state = dir.File("state.txt");
  std::vector<Held> afterSave;  // [0]: the file written whole
  {
    auto server = StartServer(state);
    Client c(server->Port());
    ASSERT_TRUE(c.LoggedIn(kSampleUser, "123456"));
    c.WriteBatches("80010001", "20261211", 1, 1, 10);  // the first change writes the file whole
    ASSERT_EQ(c.Batches("80010001", "20261211").size(), 1u);
    afterSave.push_back(HeldBy(*server));
    c.WriteBatches("80010001", "20261211", 2, 3, 20);  // three records in one message
    ASSERT_EQ(c.Batches("80010001", "20261211").size(), 4u);
    afterSave.push_back(HeldBy(*server));
    HFT::ModifyCustPassword change;
    change.set_client_id(kSampleUser);
    change.set_old_password("123456");
    change.set_new_password("changed");
    c.Send(HFT_ID_MODIFY_CUST_PASSWORD, 8, change.SerializeAsString());
    HFT::MessagePackage pkg;
    ASSERT_TRUE(c.Read(&pkg));
    ASSERT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultOk)) << pkg.echo_info();
    afterSave.push_back(HeldBy(*server));
    HFT::MaxBatchNo max;
    max.set_client_id(kSampleUser);
    max.set_max_batch_no(77);
    c.Send(HFT_ID_MAX_BATCH_NO, 9, max.SerializeAsString());
    c.WriteBatches("80010001", "20261211", 2, 3, 30);  // the same three records again
    ASSERT_EQ(c.Batches("80010001", "20261211"), (std::vector<int>{10, 30, 30, 30}));
    afterSave.push_back(HeldBy(*server));
    afterSave.push_back(HeldBy(*server));
    afterSave[3].batches = afterSave[2].batches;  // the max batch number came first, alone
  }
  const std::string whole = ReadAll(state);
  const std::size_t body = whole.find("\nend ");
  ASSERT_NE(body, std::string::npos);
  const std::size_t restAt = whole.find('\n', body + 1) + 1;
  // Where each save's closing line ends.
  std::vector<std::size_t> closed;
  for (std::size_t at = restAt; at < whole.size(); at = whole.find('\n', at) + 1)
    if (whole.compare(at, 2, "= ") == 0) closed.push_back(whole.find('\n', at) + 1);
  EXPECT_EQ(closed.size(), afterSave.size() - 1) << "each message after the first is one save:\n" << whole;

  // Every cut; under a sanitizer, whose password hashing is slow, every
  // seventeenth and those at the ends of lines.
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 0; cut <= whole.size(); ++cut)
    if (!kSanitizerBuild || cut % 17 == 0 || cut == whole.size() || whole[cut] == '\n' || whole[cut - 1] == '\n')
      cuts.push_back(cut);
  int refused = 0, loaded = 0;
  for (const std::size_t cut : cuts) {
    const std::string text = whole.substr(0, cut);
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text;
    simbo::BackOfficeServer s;
    std::string reason;
    if (!s.UseStateFile(state, &reason)) {
      ++refused;
      EXPECT_LT(cut, restAt) << "a cut behind the end line loads";
      EXPECT_NE(reason.find(state), std::string::npos) << "cut at " << cut << ": " << reason;
      EXPECT_EQ(ReadAll(state), text) << "cut at " << cut << ": the file is left as it is";
      continue;
    }
    ++loaded;
    EXPECT_GE(cut, restAt) << "cut at " << cut << " of " << whole.size() << " loaded as if whole:\n" << text;
    const Held held = HeldBy(s);
    EXPECT_NE(std::find(afterSave.begin(), afterSave.end(), held), afterSave.end())
        << "cut at " << cut << " loaded " << held << ", which the server never held (part of a message):\n"
        << text;
    std::size_t saves = 0;
    while (saves < closed.size() && closed[saves] <= cut) ++saves;
    EXPECT_EQ(held, afterSave[saves]) << "cut at " << cut << ": not as after the last whole save\n" << text;
    if (HasFailure()) break;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

// A file as the server wrote it before its changes were grouped in saves
// (one change a line behind the end line) still loads, the last change cut
// short left out; the next change writes it whole in the new form.
TEST(SimBackOffice, AStateFileOfTheFormerVersionStillLoads) {
  TempDir dir;
  const std::string state = dir.File("state.txt");
  std::string body = "kestrum-backoffice-state 2\n";
  body += "maxbatch " + std::string(kSampleUser) + " 5\n";
  body += "batch " + std::string(kSampleUser) + " 80010001 20261211 1 1 7 10\n";
  const std::string file = body + sim::EndLine(body) +
                           sim::ChangeLine("batch " + std::string(kSampleUser) + " 80010001 20261211 2 1 7 20") +
                           sim::ChangeLine("batch " + std::string(kSampleUser) + " 80010001 20261211 3 1 7 30");
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> batches;
  };
  const Case cases[] = {
      {"whole", file, {10, 20, 30}},
      {"the last change cut while it was written", file.substr(0, file.size() - 3), {10, 20}},
  };
  for (const Case& c : cases) {
    std::ofstream(state, std::ios::binary | std::ios::trunc) << c.text;
    {
      auto server = StartServer(state);
      EXPECT_EQ(HeldBy(*server).batches, c.batches) << c.what;
      EXPECT_EQ(server->MaxBatchNo(kSampleUser), 5) << c.what;
      Client client(server->Port());
      ASSERT_TRUE(client.LoggedIn(kSampleUser, "123456"));
      client.WriteBatches("80010001", "20261211", 9, 1, 90);
      EXPECT_EQ(client.Batches("80010001", "20261211").size(), c.batches.size() + 1) << c.what;
    }
    EXPECT_EQ(ReadAll(state).rfind("kestrum-backoffice-state 3\n", 0), 0u) << c.what;
    auto again = StartServer(state);
    std::vector<int> expected = c.batches;
    expected.push_back(90);
    EXPECT_EQ(HeldBy(*again).batches, expected) << c.what;
  }
}

// The process's resident memory in MB.
long ResidentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// 100 sessions of the trader each ask for 24 answers of two days' batch
// records (about 640 KB each) and never read: the server held them all
// (RSS 20 -> 666 MB, 475 MB still held after they left) and an honest
// login and query waited 9.7 s. What a connection and a trader's sessions
// leave unread is bounded, and the memory goes back once they leave.
TEST(SimBackOffice, SessionsThatAskForLargeAnswersAndNeverReadHoldLittleMemory) {
  simtest::Watchdog watchdog(240s, "non-reading sessions");
  // 24 questions each: every connection passes its own bound; 3 each: none
  // does, the trader's bound holds them. A sanitizer's shadow memory has no
  // such figures: there it is one smaller run, for its races.
  const int sessions = kSanitizerBuild ? 20 : 100;
  for (const int questions : {24, 3}) {
    if (kSanitizerBuild && questions == 3) break;
    auto server = StartServer("");
    ASSERT_TRUE(server);
    const int port = server->Port();
    {
      Client setup(port);
      ASSERT_TRUE(setup.LoggedIn(kSampleUser, "123456"));
      setup.WriteBatches("80010001", "20261210", 1, 10000, 7);
      setup.WriteBatches("80010001", "20261211", 1, 10000, 8);
      ASSERT_EQ(setup.Batches("80010001", "20261211", 60s).size(), 20000u);
    }
    HFT::QryOrderBatchInfo query;
    query.set_account_no("80010001");
    query.set_trade_date("20261211");
    std::this_thread::sleep_for(200ms);
    const long idle = ResidentMb();

    std::atomic<bool> sampling{true};
    std::atomic<long> peak{idle};
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak.load(), ResidentMb());
        std::this_thread::sleep_for(5ms);
      }
    });
    std::vector<std::unique_ptr<Client>> readers;
    for (int i = 0; i < sessions; ++i) {
      auto c = std::make_unique<Client>(port);
      c->MayBeClosed();
      // Half ask behind their login, half once logged in.
      if (i % 2 == 0) {
        c->Login(kSampleUser, "123456");
      } else {
        ASSERT_TRUE(c->LoggedIn(kSampleUser, "123456")) << i;
      }
      for (int q = 0; q < questions; ++q) c->Send(HFT_ID_QRY_ORDER_BATCH_INFO, q, query.SerializeAsString());
      readers.push_back(std::move(c));
    }
    const Clock::time_point asked = Clock::now();
    Client honest(port);
    ASSERT_TRUE(honest.LoggedIn(kSampleUser, "123456"));
    EXPECT_EQ(honest.Batches("80010001", "20261211", 60s).size(), 20000u) << questions;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    std::this_thread::sleep_for(2s);  // what the server goes on doing
    const long during = peak;
    readers.clear();
    long after = 0;
    Until(
        [&] {
          after = ResidentMb();
          return after <= idle + 50;
        },
        kSanitizerBuild ? 0s : 20s);
    sampling = false;
    sampler.join();
    std::printf(
        "%d questions each: RSS idle %ld MB, at most %ld MB under %d non-readers, %ld MB after they left; "
        "honest login and query %lld ms\n",
        questions, idle, during, sessions, after, static_cast<long long>(took));
    if (kSanitizerBuild) continue;
    EXPECT_LE(during - idle, 150) << questions << " questions each: MB more under the non-readers";
    EXPECT_LE(after - idle, 50) << questions << " questions each: MB more once they left";
  }
}

// Rounds of sessions of one trader that read their answers beside others
// that ask and never read (closed by the bounds from the threads that answer
// them), with the server closed while they hold: every reader gets every
// answer, and nothing hangs.
// A trader who asks the records of many distinct account numbers leaves the
// answers made for him behind; once his last session has left, they go, and
// another trader's stay.
TEST(SimBackOffice, AnswersKeptForATraderGoOnceHisLastSessionLeaves) {
  auto server = StartServer("");
  const int port = server->Port();
  Client other(port);
  ASSERT_TRUE(other.LoggedIn("other", "654321"));
  EXPECT_TRUE(other.Batches("80010001", "20261211").empty());
  const std::size_t start = server->CachedAnswerBytes();
  ASSERT_GT(start, 0u);

  constexpr int kAccounts = 8000;
  {
    Client asker(port), staying(port);
    ASSERT_TRUE(asker.LoggedIn(kSampleUser, "123456"));
    ASSERT_TRUE(staying.LoggedIn(kSampleUser, "123456"));
    HFT::QryOrderBatchInfo q;
    q.set_trade_date("20261211");
    char account[40];
    for (int i = 0; i < kAccounts; ++i) {
      std::snprintf(account, sizeof account, "%032d", i);  // the longest an account number may be
      q.set_account_no(account);
      asker.Send(HFT_ID_QRY_ORDER_BATCH_INFO, i, q.SerializeAsString());
    }
    HFT::MessagePackage pkg;
    int answered = 0;
    while (answered < kAccounts && asker.Read(&pkg, 20s)) answered += pkg.identify() == HFT_ID_RSP_ORDER_BATCH_INFO;
    ASSERT_EQ(answered, kAccounts);
    const std::size_t kept = server->CachedAnswerBytes();
    EXPECT_GT(kept, start + kAccounts * 64u) << "the answers are kept made";
    EXPECT_LE(kept, std::size_t(4) << 20) << "within the cache's bound";
    ::shutdown(asker.Fd(), SHUT_RDWR);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server->CachedAnswerBytes(), kept) << "another session of the trader is still there";
  }
  EXPECT_TRUE(Until([&] { return server->CachedAnswerBytes() == start; }))
      << server->CachedAnswerBytes() << " bytes kept, " << start << " before";
  EXPECT_TRUE(other.Batches("80010001", "20261211").empty()) << "the other trader is still served";
}

TEST(SimBackOffice, RoundsOfReadersBesideNonReadersOfLargeAnswersEndWithoutAHang) {
  for (int round = 0; round < (kSanitizerBuild ? 2 : 8); ++round) {
    simtest::Watchdog watchdog(60s, "a round of readers and non-readers");
    auto server = StartServer("");
    ASSERT_TRUE(server);
    const int port = server->Port();
    {
      Client setup(port);
      ASSERT_TRUE(setup.LoggedIn(kSampleUser, "123456"));
      setup.WriteBatches("80010001", "20261210", 1, 10000, 7);
      setup.WriteBatches("80010001", "20261211", 1, 10000, 8);
      ASSERT_EQ(setup.Batches("80010001", "20261211", 60s).size(), 20000u);
    }
    HFT::QryOrderBatchInfo query;
    query.set_account_no("80010001");
    query.set_trade_date("20261211");
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    // Logins of one name are checked one at a time: a sanitizer's slow
    // hashing gets fewer of them, so that the readers log in in time.
    const int nonReaders = kSanitizerBuild ? 1 : 4;
    std::vector<std::unique_ptr<Client>> held(16);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < nonReaders; ++i) {
          auto c = std::make_unique<Client>(port);
          c->MayBeClosed();
          if ((i + t) % 2 == 0)
            c->Login(kSampleUser, "123456");  // asks behind its login
          else if (!c->LoggedIn(kSampleUser, "123456"))
            return;
          for (int q = 0; q < 12; ++q) c->Send(HFT_ID_QRY_ORDER_BATCH_INFO, q, query.SerializeAsString());
          held[t * 4 + i] = std::move(c);
        }
      });
      threads.emplace_back([&] {
        Client reader(port);
        if (!reader.LoggedIn(kSampleUser, "123456")) return;
        for (int i = 0; i < 5; ++i) answered += reader.Batches("80010001", "20261211", 60s).size() == 20000u;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered, 4 * 5) << "round " << round;
    server.reset();  // while the non-readers hold their connections
  }
}

// An address's failures hold up only the traders that have failed: a
// sprayer's second round over the same names is slowed.
TEST(SimBackOffice, FailedLoginsAreSlowedWhileOthersGetThrough) {
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  server.AddTrader("trader2", "abcdef");
  const std::size_t guesses = 5;
  for (std::size_t i = 0; i < guesses; ++i) server.AddTrader("name" + std::to_string(i), "secret");
  ASSERT_TRUE(server.Open(0));

  // One peer guesses one account's password on one connection; another
  // tries each of five names twice, a connection each.
  Client guesser(server.Port(), "127.0.0.2");
  ASSERT_TRUE(guesser.Connected());
  for (std::size_t i = 0; i < guesses; ++i)
    guesser.Login(kSampleUser, "guess" + std::to_string(i), static_cast<int>(i) + 1);
  std::vector<std::unique_ptr<Client>> sprayer;
  for (std::size_t i = 0; i < 2 * guesses; ++i) {
    sprayer.push_back(std::make_unique<Client>(server.Port(), "127.0.0.3"));
    sprayer.back()->Login("name" + std::to_string(i % guesses), "123456");
  }

  // Meanwhile a right login from elsewhere is answered at once.
  std::this_thread::sleep_for(100ms);
  Client good(server.Port());
  const Clock::time_point asked = Clock::now();
  EXPECT_TRUE(good.LoggedIn("trader2", "abcdef"));
  EXPECT_LT(Clock::now() - asked, 1s);

  // Each peer's answers, timed as they come.
  auto timed = [&](std::vector<Client*> clients) {
    std::vector<Clock::time_point> times;
    HFT::MessagePackage pkg;
    for (std::size_t i = 0; i < (clients.size() == 1 ? guesses : clients.size()); ++i) {
      Client* c = clients[clients.size() == 1 ? 0 : i];
      if (!c->Read(&pkg, 30s)) break;
      EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultBadLogin));
      times.push_back(Clock::now());
    }
    return times;
  };
  std::vector<Client*> sprayers;
  for (auto& c : sprayer) sprayers.push_back(c.get());
  std::vector<Clock::time_point> sprayAnswers;
  std::thread sprayReader([&] { sprayAnswers = timed(sprayers); });
  const std::vector<Clock::time_point> answered = timed({&guesser});
  sprayReader.join();
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(guesses));
  ASSERT_EQ(sprayAnswers.size(), static_cast<std::size_t>(2 * guesses));
  std::sort(sprayAnswers.begin(), sprayAnswers.end());
  // Delays of 200, 400, 800 and 1000 ms (the most) between the five answers.
  EXPECT_GT(answered.back() - answered.front(), 2200ms) << "wrong guesses of one account are slowed";
  // The second round waits for the peer's failures (1 s), not only for each
  // name's one (200 ms).
  EXPECT_GT(sprayAnswers.back() - sprayAnswers.front(), 700ms) << "wrong guesses from one peer are slowed";
  EXPECT_LT(sprayAnswers[guesses - 1] - sprayAnswers.front(), 1000ms) << "the first try of each name was not";
}

// A client that sends its report right behind its login and leaves at
// once (as the terminal does at exit): the report counts once the login is
// checked; behind a wrong password it does not.
TEST(SimBackOffice, AReportBehindALoginCountsAfterTheClientLeft) {
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  ASSERT_TRUE(server.Open(0));
  auto report = [&](const char* password, int batchNo) {
    Client c(server.Port());
    ASSERT_TRUE(c.Connected());
    c.Login(kSampleUser, password);
    HFT::MaxBatchNo m;
    m.set_client_id(kSampleUser);
    m.set_max_batch_no(batchNo);
    c.Send(HFT_ID_MAX_BATCH_NO, 2, m.SerializeAsString());
  };
  auto reaches = [&](int batchNo) { return Until([&] { return server.MaxBatchNo(kSampleUser) == batchNo; }); };
  for (int round = 1; round <= 5; ++round) {
    report("123456", round);
    ASSERT_TRUE(reaches(round)) << "round " << round;
  }
  report("wrong", 99);
  report("123456", 6);
  EXPECT_TRUE(reaches(6));
  EXPECT_EQ(server.MaxBatchNo(kSampleUser), 6) << "the report behind the wrong password counted";
}

// Sessions of one address that send a wrong login and a frame behind it and
// leave at once: their checks are dropped (a few linger for the frames
// behind them), and an honest login from that address waits no longer than
// the throttle's own delay.
TEST(SimBackOffice, LoginsThatLeaveDoNotKeepOthersFromTheirAddressOut) {
  simtest::Watchdog watchdog(100s, "the leaving logins test");
  simbo::BackOfficeServer server;
  simbo::BackOfficeLimits limits;
  limits.firstDelay = 50ms;
  limits.maxDelay = 1000ms;
  server.SetLimits(limits);
  server.AddTrader(kSampleUser, "123456");
  ASSERT_TRUE(server.Open(0));
  HFT::QryMaxBatchNo query;
  query.set_client_id(kSampleUser);
  for (int i = 0; i < 1000; ++i) {
    Client leaving(server.Port(), "127.0.0.5");
    ASSERT_TRUE(leaving.Connected()) << i;
    leaving.Login(i % 2 == 0 ? kSampleUser : "nobody" + std::to_string(i), "wrong");
    leaving.Send(HFT_ID_QRY_MAX_BATCH_NO, 2, query.SerializeAsString());
  }
  for (int round = 0; round < 5; ++round) {
    Client honest(server.Port(), "127.0.0.5");
    const Clock::time_point asked = Clock::now();
    honest.Login(kSampleUser, "123456");
    HFT::MessagePackage pkg;
    ASSERT_TRUE(honest.Read(&pkg, 5s)) << "round " << round << ": no answer within 5 s";
    EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultOk)) << "round " << round;
    EXPECT_LT(Clock::now() - asked, limits.maxDelay + 1500ms) << "round " << round;
  }
}

// Sessions that send a made-up login and a frame behind it and leave, all
// from 127.0.0.1 as every local client is: each failure counted against the
// address, and the trader's right login from there waited 5 s; with 100
// connections a second that only connect, it was pushed out before its
// check and never answered. An address's failures do not hold up a trader no
// one guesses, and a login waiting for its check is not pushed out.
TEST(SimBackOffice, MadeUpLoginsThatLeaveAndBareConnectsKeepNoTraderOut) {
  simtest::Watchdog watchdog(100s, "the made-up logins and bare connects");
  knet::RaiseDescriptorLimit();
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  ASSERT_TRUE(server.Open(0));
  HFT::QryMaxBatchNo query;
  query.set_client_id(kSampleUser);
  for (int i = 0; i < 8; ++i) {
    Client leaving(server.Port(), "127.0.0.7");
    leaving.Login("nobody" + std::to_string(i), "wrong");
    leaving.Send(HFT_ID_QRY_MAX_BATCH_NO, 2, query.SerializeAsString());
  }
  std::this_thread::sleep_for(500ms);  // their checks are done
  std::atomic<bool> stop{false};
  std::thread bare([&] {
    std::vector<std::unique_ptr<Client>> open;
    while (!stop && open.size() < 800) {
      open.push_back(std::make_unique<Client>(server.Port(), "127.0.0.7"));
      std::this_thread::sleep_for(10ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  for (int round = 0; round < 5; ++round) {
    Client honest(server.Port(), "127.0.0.7");
    const Clock::time_point asked = Clock::now();
    honest.Login(kSampleUser, "123456");
    HFT::MessagePackage pkg;
    EXPECT_TRUE(honest.Read(&pkg, 10s)) << "round " << round << ": not answered";
    EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultOk)) << "round " << round;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(),
              2000 * kSanitizerSlowdown)
        << "round " << round;
    std::this_thread::sleep_for(300ms);
  }
  stop = true;
  bare.join();
}

// A password change's old password was checked on the connection thread, and
// never slowed down: 1,000 wrong ones in 3.4 s on one session, an honest
// login of another trader waiting 3.2 s meanwhile. It is checked on the
// password threads, one at a time per trader, each after the wait the
// failures before it earned, and its answer keeps its place among the
// session's.
TEST(SimBackOffice, APasswordChangeIsCheckedOffTheConnectionThreadAndSlowedDown) {
  simtest::Watchdog watchdog(100s, "the password changes");
  testtmp::Dir dir("sim-backoffice-password");
  ASSERT_TRUE(dir.Ready());
  const auto check = 400ms;
  const std::string data = dir.Path() + "/backoffice.txt";
  std::ofstream(data) << "trader slow " << simtest::SlowPasswordLine("secret", check) << "\n";
  simbo::BackOfficeServer server;
  std::string reason;
  ASSERT_TRUE(server.LoadData(data, &reason)) << reason;
  server.AddTrader(kSampleUser, "123456");
  server.AddTrader("other", "654321");
  simbo::BackOfficeLimits limits;
  limits.firstDelay = 100ms;
  limits.maxDelay = 400ms;
  server.SetLimits(limits);
  ASSERT_TRUE(server.Open(0));
  auto change = [](Client& c, int requestNo, const std::string& id, const std::string& old) {
    HFT::ModifyCustPassword req;
    req.set_client_id(id);
    req.set_old_password(old);
    req.set_new_password("new one");
    c.Send(HFT_ID_MODIFY_CUST_PASSWORD, requestNo, req.SerializeAsString());
  };
  HFT::QryMaxBatchNo query;
  HFT::MessagePackage pkg;

  // A costly check: another trader's login is not held up by it.
  Client slow(server.Port());
  ASSERT_TRUE(slow.LoggedIn("slow", "secret"));
  for (int i = 0; i < 3; ++i) change(slow, 10 + i, "slow", "wrong");
  query.set_client_id("slow");
  slow.Send(HFT_ID_QRY_MAX_BATCH_NO, 20, query.SerializeAsString());
  std::this_thread::sleep_for(100ms);
  Client honest(server.Port());
  const Clock::time_point asked = Clock::now();
  EXPECT_TRUE(honest.LoggedIn(kSampleUser, "123456"));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), check.count() / 2)
      << "the login waited for the change's check";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(slow.Read(&pkg, 20s)) << i;
    EXPECT_EQ(pkg.identify(), static_cast<uint32_t>(HFT_ID_RSP_MODIFY_CUST_PASSWORD)) << i;
    EXPECT_EQ(pkg.private_no(), 10 + i) << "answered in order";
    EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultBadPassword)) << i;
  }
  ASSERT_TRUE(slow.Read(&pkg, 20s));
  EXPECT_EQ(pkg.private_no(), 20) << "the query behind them comes after them";

  // Wrong old passwords are slowed down as wrong logins are (100, 200, 400,
  // 400 ms), and a right one still goes through.
  Client other(server.Port());
  ASSERT_TRUE(other.LoggedIn("other", "654321"));
  const Clock::time_point sent = Clock::now();
  for (int i = 0; i < 5; ++i) change(other, 30 + i, "other", "wrong");
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(other.Read(&pkg, 20s)) << i;
    EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultBadPassword)) << i;
  }
  EXPECT_GE(Clock::now() - sent, 1000ms) << "wrong old passwords are not slowed down";
  change(other, 40, "other", "654321");
  ASSERT_TRUE(other.Read(&pkg, 20s));
  EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultOk));
  EXPECT_TRUE(server.CheckPassword("other", "new one"));
}

// Rounds of floods of logins that leave, next to honest logins of the same
// address, each ended by a close: every honest login is answered rightly,
// and nothing hangs (a hang ends the program through the watchdog).
TEST(SimBackOffice, RoundsOfLeavingFloodsAndHonestLoginsEndWithoutAHang) {
  simtest::Watchdog watchdog(110s, "the leaving flood rounds");
  simbo::BackOfficeLimits limits;
  limits.firstDelay = 1ms;
  limits.maxDelay = 50ms;
  for (int round = 0; round < 8; ++round) {
    auto server = std::make_unique<simbo::BackOfficeServer>();
    server->SetLimits(limits);
    server->AddTrader(kSampleUser, "123456");
    ASSERT_TRUE(server->Open(0));
    std::atomic<bool> stop{false};
    std::atomic<int> honestOk{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t, port = server->Port()] {
        HFT::QryMaxBatchNo q;
        q.set_client_id(kSampleUser);
        for (int i = 0; !stop && i < 300; ++i) {
          Client c(port, "127.0.0.6");
          c.Login(t == 0 && i % 5 == 0 ? kSampleUser : "x" + std::to_string(i), (i + t) % 7 == 0 ? "123456" : "no");
          c.Send(HFT_ID_QRY_MAX_BATCH_NO, 2, q.SerializeAsString());
        }
      });
    }
    threads.emplace_back([&, port = server->Port()] {
      for (int i = 0; i < 5; ++i) {
        Client c(port, "127.0.0.6");
        if (c.LoggedIn(kSampleUser, "123456")) ++honestOk;
      }
      stop = true;
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(honestOk, 5) << "round " << round;
    server.reset();
  }
}

TEST(SimBackOffice, ALoginNameCannotForgeOrLeakALogLine) {
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  ASSERT_TRUE(server.Open(0));
  const std::string forged = "backoffice: session 9: " + std::string(kSampleUser) + " logged in";
  const std::string typedPassword = "S3cret-pw!";
  std::string log;
  {
    StderrCapture capture;
    for (const std::string& name : {"nobody\n" + forged, typedPassword, std::string(300, 'x') + "\r" + forged}) {
      Client c(server.Port());
      c.Login(name, "wrong");
      HFT::MessagePackage pkg;
      ASSERT_TRUE(c.Read(&pkg, 30s));
      EXPECT_EQ(pkg.retcode(), static_cast<uint32_t>(zephsvr::kResultBadLogin));
    }
    server.Close();
    log = capture.Text();
  }
  std::istringstream lines(log);
  int refusals = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find(forged), std::string::npos) << line;
    EXPECT_EQ(line.find(typedPassword), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_LT(line.size(), 200u) << line;
    refusals += line.find("refused") != std::string::npos;
  }
  EXPECT_EQ(refusals, 3) << log;
}

// Whatever a peer sends at will, before its login or after, costs the log a
// few lines: one for a run of like frames, then a count; logins and password
// changes, a few more. Protobuf writes nothing of its own.
TEST(SimBackOffice, APeerCannotFloodTheLog) {
  HFT::QryMaxBatchNo query;
  query.set_client_id(kSampleUser);
  HFT::MessagePackage bare;  // a required field missing
  bare.set_identify(HFT_ID_QRY_MAX_BATCH_NO);
  const std::string partial = bare.SerializePartialAsString();
  struct Attack {
    const char* what;
    bool logIn;
    std::function<void(Client&, int port)> send;
  };
  const Attack attacks[] = {
      {"requests before the login", false,
       [&](Client& c, int) {
         for (int i = 0; i < 20000; ++i) c.Send(HFT_ID_QRY_MAX_BATCH_NO, i, query.SerializeAsString());
       }},
      {"messages not known", false,
       [&](Client& c, int) {
         for (int i = 0; i < 20000; ++i) c.Send(4242, i, "");
       }},
      {"unreadable logins", false,
       [&](Client& c, int) {
         for (int i = 0; i < 20000; ++i) c.Send(zephsvr::kIdReqLogin, i, "\xff\xff");
       }},
      {"unreadable requests of a session", true,
       [&](Client& c, int) {
         for (int i = 0; i < 20000; ++i) c.Send(HFT_ID_MODIFY_CUST_PASSWORD, i, "\xff\xff");
       }},
      {"batch records with unusable dates", true,
       [&](Client& c, int) {
         for (int i = 0; i < 5000; ++i)
           c.WriteBatches("80010001",
                          "bad\x01"
                          "date",
                          1, 1, 1);
       }},
      {"a connection per unreadable frame", false,
       [&](Client&, int port) {
         for (int i = 0; i < 500; ++i) {
           Client one(port);
           std::string frame;
           knet::AppendFrame(frame, "\x01");
           ::send(one.Fd(), frame.data(), frame.size(), MSG_NOSIGNAL);
         }
       }},
      {"a connection per frame that misses a required field", false,
       [&](Client&, int port) {
         for (int i = 0; i < 500; ++i) {
           Client one(port);
           std::string frame;
           knet::AppendFrame(frame, partial);
           ::send(one.Fd(), frame.data(), frame.size(), MSG_NOSIGNAL);
         }
       }},
      {"logins of a session again and again", true,
       [&](Client& c, int) {
         // Each after the last one's answer: frames behind a login being
         // checked are bounded on their own.
         for (int i = 0; i < 60; ++i) c.LoggedIn(kSampleUser, "123456");
       }},
  };
  for (const Attack& a : attacks) {
    simbo::BackOfficeServer server;
    server.AddTrader(kSampleUser, "123456");
    ASSERT_TRUE(server.Open(0));
    std::string log;
    {
      StderrCapture capture;
      Client c(server.Port());
      if (a.logIn) ASSERT_TRUE(c.LoggedIn(kSampleUser, "123456")) << a.what;
      c.MayBeClosed();
      a.send(c, server.Port());
      // The server has read it all once a query behind it is answered (or the
      // connection is gone).
      c.Send(HFT_ID_QRY_MAX_BATCH_NO, 99999, query.SerializeAsString());
      HFT::MessagePackage pkg;
      while (c.Read(&pkg, 20s) && pkg.private_no() != 99999) {
      }
      server.Close();
      log = capture.Text();
    }
    std::istringstream lines(log);
    int written = 0, protobuf = 0;
    for (std::string line; std::getline(lines, line);) {
      // The transport's own lines ("backoffice: connection N ...") are
      // platform/net's, limited there.
      written += line.rfind("backoffice:", 0) == 0 && line.rfind("backoffice: connection ", 0) != 0;
      protobuf += line.find("libprotobuf") != std::string::npos;
    }
    EXPECT_LE(written, 25) << a.what << ":\n" << log.substr(0, 2000);
    EXPECT_EQ(protobuf, 0) << a.what << ":\n" << log.substr(0, 2000);
  }
}

// Order dates of batch records come from the wire: one that a newer date
// drops is logged escaped, so that no line or paragraph separator, nor any
// other byte beyond printable ASCII, reaches the log.
TEST(SimBackOffice, AnOrderDateCannotForgeALogLine) {
  struct Case {
    const char* what;
    std::string date, escaped;
  };
  const Case cases[] = {
      {"U+2028 line separator", "2026\xe2\x80\xa8x", "2026\\xe2\\x80\\xa8x"},
      {"U+2029 paragraph separator", "2026\xe2\x80\xa9x", "2026\\xe2\\x80\\xa9x"},
      {"U+0085 next line", "2026\xc2\x85x", "2026\\xc2\\x85x"},
      {"U+202E right-to-left override", "2026\xe2\x80\xaex", "2026\\xe2\\x80\\xaex"},
      {"a quote and a backslash", "2026\"\\x", "2026\\x22\\x5cx"},
  };
  for (const Case& c : cases) {
    simbo::BackOfficeServer server;
    simbo::BackOfficeLimits limits;
    limits.daysPerTrader = 1;
    server.SetLimits(limits);
    server.AddTrader(kSampleUser, "123456");
    ASSERT_TRUE(server.Open(0));
    std::string log;
    {
      StderrCapture capture;
      Client client(server.Port());
      ASSERT_TRUE(client.LoggedIn(kSampleUser, "123456")) << c.what;
      client.WriteBatches("80010001", c.date, 1, 1, 7);
      client.WriteBatches("80010001", "30000000", 1, 1, 8);  // drops the older date
      EXPECT_EQ(client.Batches("80010001", "30000000"), std::vector<int>{8}) << c.what;
      server.Close();
      log = capture.Text();
    }
    EXPECT_NE(log.find("dated \"" + c.escaped + "\" dropped"), std::string::npos) << c.what << ": " << log;
    for (unsigned char b : log) {
      ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7f)) << c.what << ": byte " << static_cast<int>(b) << " in " << log;
    }
  }
}

// Rounds of clients that log in (rightly or not) with queries behind their
// logins, some leaving before their answer, and a close while logins wait:
// every answer comes, in order, and nothing hangs.
TEST(SimBackOffice, RoundsOfLoginsWithFramesBehindThemEndWithoutAHang) {
  for (int round = 0; round < 10; ++round) {
    auto server = QuickServer();
    ASSERT_TRUE(server);
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t, port = server->Port()] {
        for (int i = 0; i < 10; ++i) {
          Client c(port);
          const bool right = (i + t) % 2 == 0;
          c.Login(kSampleUser, right ? "123456" : "wrong", i);
          HFT::QryMaxBatchNo q;
          q.set_client_id(kSampleUser);
          c.Send(HFT_ID_QRY_MAX_BATCH_NO, 100 + i, q.SerializeAsString());
          if (i % 3 == 2) continue;  // leaves before the answers
          HFT::MessagePackage login, query;
          if (!c.Read(&login, 20s) || !c.Read(&query, 20s)) return;
          if (login.identify() != zephsvr::kIdRspLogin || login.private_no() != i) return;
          if (query.private_no() != 100 + i) return;
          const bool in = login.retcode() == zephsvr::kResultOk;
          if (in == right && (query.retcode() == zephsvr::kResultOk) == right) ++good;
        }
      });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(good, 4 * 7) << "round " << round;
    // Logins left waiting when the server closes.
    Client late(server->Port(), "127.0.0.4");
    for (int i = 0; i < 10; ++i) late.Login(kSampleUser, "wrong", i);
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    std::thread closer([&] {
      server.reset();
      closed.set_value();
    });
    const bool inTime = done.wait_for(10s) == std::future_status::ready;
    closer.join();  // a hang here shows as the test's own time-out
    ASSERT_TRUE(inTime) << "round " << round;
  }
}

// Rounds of clients that log in, send a wrong password change and a query
// behind it, some leaving before their answers, and a close while checks
// wait: every answer comes, in order, and nothing hangs.
TEST(SimBackOffice, RoundsOfPasswordChangesWithFramesBehindThemEndWithoutAHang) {
  for (int round = 0; round < 10; ++round) {
    simtest::Watchdog watchdog(60s, "a round of password changes");
    auto server = QuickServer();
    ASSERT_TRUE(server);
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t, port = server->Port()] {
        for (int i = 0; i < 8; ++i) {
          Client c(port);
          c.Login(kSampleUser, "123456", i);
          HFT::ModifyCustPassword change;
          change.set_client_id(kSampleUser);
          change.set_old_password("wrong");
          change.set_new_password("new one");
          c.Send(HFT_ID_MODIFY_CUST_PASSWORD, 50 + i, change.SerializeAsString());
          HFT::QryMaxBatchNo q;
          q.set_client_id(kSampleUser);
          c.Send(HFT_ID_QRY_MAX_BATCH_NO, 100 + i, q.SerializeAsString());
          if ((i + t) % 3 == 2) continue;  // leaves before the answers
          HFT::MessagePackage login, refused, query;
          if (!c.Read(&login, 20s) || !c.Read(&refused, 20s) || !c.Read(&query, 20s)) return;
          if (login.private_no() == i && login.retcode() == zephsvr::kResultOk && refused.private_no() == 50 + i &&
              refused.retcode() == static_cast<uint32_t>(zephsvr::kResultBadPassword) && query.private_no() == 100 + i)
            ++good;
        }
      });
    }
    for (auto& c : clients) c.join();
    int expected = 0;
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 8; ++i) expected += (i + t) % 3 == 2 ? 0 : 1;
    EXPECT_EQ(good, expected) << "round " << round;
    // Changes left waiting when the server closes.
    Client late(server->Port(), "127.0.0.4");
    if (late.LoggedIn(kSampleUser, "123456")) {
      HFT::ModifyCustPassword change;
      change.set_client_id(kSampleUser);
      change.set_old_password("wrong");
      for (int i = 0; i < 10; ++i) late.Send(HFT_ID_MODIFY_CUST_PASSWORD, i, change.SerializeAsString());
    }
    server.reset();
  }
}

}  // namespace
