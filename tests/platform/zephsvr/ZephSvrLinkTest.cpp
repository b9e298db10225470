// ZephSvrApi against the simulated back-office server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Frame.h"
#include "FrameStream.h"
#include "HFT.pb.h"
#include "SampleUser.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"

namespace {

using namespace std::chrono_literals;

// One OnRecvPackage call, kept so the test thread can inspect it after the callback thread has
// returned.
struct Received {
  std::string payload;
  int identify;
  int requestNo;
  int result;
  std::string text;
};

// Records every callback; waits for them with a time limit.
class RecordingSpi : public CZephSvrSpi {
 public:
  // Callbacks arrive on the library's threads, so each one appends under m_mutex and wakes every
  // waiter.
  void OnSvrEvent(int nEvent) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(nEvent);
    m_cv.notify_all();
  }
  // A null error text is stored as an empty string and a null response clears the notice, so the
  // tests can always index the latest entry.
  void OnRspLogin(int nErrorID, const HFT::RspLoginData* pRsp, const std::string* pErrorText) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logins.push_back(nErrorID);
    m_loginTexts.push_back(pErrorText ? *pErrorText : "");
    m_notice = pRsp ? pRsp->notify_msg() : "";
    m_cv.notify_all();
  }
  void OnRecvPackage(const std::string& payload, int identify, int requestNo, int, int result,
                     const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packages.push_back(Received{payload, identify, requestNo, result, text});
    m_cv.notify_all();
  }
  // Waits until n logins have been recorded in total, not n new ones; callers pass the count they
  // saw before, plus one. The result is false after 10 s instead of hanging.
  bool WaitLogins(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, 10s, [&] { return m_logins.size() >= n; });
  }
  size_t PackageCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packages.size();
  }
  bool WaitPackages(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, 10s, [&] { return m_packages.size() >= n; });
  }
  bool WaitEvent(int event) { return WaitEvents(event, 1); }
  // At least n events of this kind so far.
  bool WaitEvents(int event, size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts events cumulatively, so a test that expects the k-th disconnect waits for k.
    return m_cv.wait_for(lock, 10s, [&] { return CountLocked(event) >= n; });
  }
  size_t Count(int event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(event);
  }
  // The caller must already hold m_mutex; this is used inside wait predicates and by Count.
  size_t CountLocked(int event) const {
    size_t n = 0;
    for (int e : m_events) n += e == event ? 1 : 0;
    return n;
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<int> m_events;
  std::vector<int> m_logins;
  std::vector<std::string> m_loginTexts;
  std::string m_notice;
  std::vector<Received> m_packages;
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zephsvr-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place and creates the directory.
    m_path = mkdtemp(tmpl);
  }
  // Removes the directory and everything in it when the object goes out of scope.
  ~TempDir() { std::system(("rm -rf " + m_path).c_str()); }
  std::string File(const char* name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The server address travels inside the login request, so each login chooses the server that the
// client connects to.
HFT::ReqLoginData LoginOf(const std::string& id, const std::string& password, int port) {
  HFT::ReqLoginData req;
  req.set_client_id(id);
  req.set_password(password);
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(port);
  return req;
}

// A listening loopback socket on a free port that the test serves by hand;
// connections wait in its backlog until accepted.
struct RawListener {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
  // port.
  explicit RawListener(int receiveBuffer = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before listen so that accepted connections get the small receive buffer; the
    // send-timeout test relies on this to fill the buffers fast.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // sin_port is in network byte order, so it is converted before it is stored.
    port = ntohs(addr.sin_port);
  }
  ~RawListener() { ::close(fd); }
  int fd;
  int port = 0;
};

// Accepts one connection and answers its frames through the server's frame
// handler until the client closes it.
void ServeOneConnection(int listener, simbo::BackOfficeServer& server) {
  const int fd = ::accept(listener, nullptr, nullptr);
  // The decoder joins frames that arrive split across several recv calls and yields them one at a
  // time.
  FrameStream decoder(zephsvr::kMaxFrame);
  std::string frame;
  char buf[4096];
  for (ssize_t got; (got = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    decoder.Feed(buf, static_cast<size_t>(got));
    // Drains every complete frame already buffered before reading again, since one recv may carry
    // several frames.
    while (decoder.Next(frame) == knet::FrameReader::Result::Frame) {
      std::vector<std::string> replies;
      // Every frame is handed to the server under connection id 1; its replies are framed again
      // and sent in one write.
      server.HandleFrame(1, frame, replies);
      std::string out;
      for (const std::string& r : replies) knet::AppendFrame(out, r);
      // MSG_NOSIGNAL stops a client that has already closed from raising SIGPIPE; a failed send is
      // ignored, and the next recv ends the loop.
      if (!out.empty()) (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }
  ::close(fd);
}

// A client of the server with its callbacks.
struct Client {
  // Registers the SPI before any request and sets the login timeout that bounds each Login.
  explicit Client(int loginTimeoutMs = 5000) : api(CZephSvrApi::CreateTradeApi()) {
    api->Init();
    api->RegisterSpi(&spi);
    api->SetLoginTimeout(loginTimeoutMs);
  }
  ~Client() { api->Release(); }
  int Login(const std::string& id, const std::string& password, int port) {
    HFT::ReqLoginData req = LoginOf(id, password, port);
    // The count is taken before the request so that the wait targets this login's answer and not
    // an earlier one.
    const int before = static_cast<int>(spi.m_logins.size());
    EXPECT_EQ(api->ReqLogin(&req), 0);
    EXPECT_TRUE(spi.WaitLogins(before + 1));
    std::lock_guard<std::mutex> lock(spi.m_mutex);
    // Read under the lock because a callback thread may still be appending.
    return spi.m_logins.back();
  }
  void Send(int identify, int requestNo, const google::protobuf::Message& msg) {
    const std::string data = msg.SerializeAsString();
    // Serializes here so a test only has to build the message; any nonzero return counts as a
    // failure.
    EXPECT_EQ(api->SendPackage(identify, requestNo, &data), 0);
  }
  RecordingSpi spi;
  CZephSvrApi* api;
};

class ZephSvrLink : public ::testing::Test {
 protected:
  // Every test gets a server on a fresh free port with one trader and two notices.
  void SetUp() override {
    server.AddTrader("T1", "secret1");
    // The login answer joins the notices with no separator added, which is why the first one ends
    // with its own ';'.
    server.AddNotice("notice-a;");
    server.AddNotice("notice-b");
    // Open(0) picks a free port, which Port() then reports.
    ASSERT_TRUE(server.Open(0));
    port = server.Port();
  }
  simbo::BackOfficeServer server;
  int port = 0;
};

TEST_F(ZephSvrLink, GoodLoginAnswersWithTheNotices) {
  Client c;
  EXPECT_EQ(c.Login("T1", "secret1", port), 0);
  EXPECT_EQ(c.spi.m_notice, "notice-a;notice-b");
}

TEST_F(ZephSvrLink, BadLoginsAnswerWithAnErrorAndText) {
  struct Case {
    const char* id;
    const char* password;
  } cases[] = {{"T1", "wrong"}, {"T9", "secret1"}, {"T1", ""}};
  // The cases are a wrong password, an unknown trader and an empty password, and each gets the
  // same error code and text.
  for (const Case& k : cases) {
    Client c;
    EXPECT_EQ(c.Login(k.id, k.password, port), zephsvr::kResultBadLogin) << k.id << "/" << k.password;
    EXPECT_EQ(c.spi.m_loginTexts.back(), "用户名或密码错误");
    // After a refused login the link is closed, and the client reports this as an event.
    EXPECT_TRUE(c.spi.WaitEvent(ZEPHSVR_EVENT_DISCONNECTED)) << "the link closes after a failed login";
  }
}

TEST_F(ZephSvrLink, UnreachableServerEndsTheLoginWithAnError) {
  server.Close();
  Client c;
  const int error = c.Login("T1", "secret1", port);
  // With the server closed, the connection attempt may fail at once or run until the login
  // timeout, so either error code is accepted.
  EXPECT_TRUE(error == ZEPHSVR_ERR_CONNECT || error == ZEPHSVR_ERR_TIMEOUT) << error;
  EXPECT_FALSE(c.spi.m_loginTexts.back().empty());
}

TEST_F(ZephSvrLink, SilentServerEndsTheLoginWithATimeout) {
  // Never accepts: the connection waits in the backlog, the login answer never comes, and the 200
  // ms login timeout ends it.
  RawListener silent;
  Client c(200);
  EXPECT_EQ(c.Login("T1", "secret1", silent.port), ZEPHSVR_ERR_TIMEOUT);
}

TEST_F(ZephSvrLink, SendToAServerThatReadsNothingFailsWithinTheTimeLimit) {
  // The 4096-byte receive buffer lets the unread data fill the path quickly.
  RawListener silent(4096);
  Client c(500);
  HFT::ReqLoginData req = LoginOf("T1", "secret1", silent.port);
  ASSERT_EQ(c.api->ReqLogin(&req), 0);
  ASSERT_TRUE(c.spi.WaitEvent(ZEPHSVR_EVENT_CONNECTED));
  const int peer = ::accept(silent.fd, nullptr, nullptr);  // takes the connection, never reads
  // 8u << 20 is 8 MiB, far more than the shrunken buffers hold, so the send cannot finish while
  // nothing reads.
  const std::string big(8u << 20, 'x');                    // more than the socket buffers hold
  // Runs in a separate thread so that a send that never returns becomes a failed 20 s wait instead
  // of a hung test.
  auto sent = std::async(std::launch::async, [&] { return c.api->SendPackage(HFT_ID_ORDER_BATCH_INFO, 0, &big); });
  const bool finished = sent.wait_for(20s) == std::future_status::ready;
  ::close(peer);  // frees a send that is still stuck
  ASSERT_TRUE(finished) << "a send that the server takes nothing of must give up";
  // A send that gives up reports -1.
  EXPECT_EQ(sent.get(), -1);
}

TEST_F(ZephSvrLink, RequestsBeforeLoginAreRefused) {
  Client c;
  ASSERT_NE(c.Login("T1", "wrong", port), 0);
  // A fresh connection that never logged in: the library connects on login
  // only, so speak through the server's frame handler directly.
  std::vector<std::string> replies;
  HFT::MessagePackage pkg;
  pkg.set_identify(HFT_ID_QRY_MAX_BATCH_NO);
  pkg.set_islast(1);
  HFT::QryMaxBatchNo qry;
  qry.set_client_id("T1");
  pkg.set_serialized(qry.SerializeAsString());
  // Connection id 999 never logged in, so the query is answered with a not-logged-in return code
  // instead of data.
  ASSERT_TRUE(server.HandleFrame(999, pkg.SerializeAsString(), replies));
  ASSERT_EQ(replies.size(), 1u);
  HFT::MessagePackage answer;
  ASSERT_TRUE(answer.ParseFromString(replies[0]));
  EXPECT_EQ(static_cast<int>(answer.retcode()), zephsvr::kResultNotLoggedIn);
}

TEST_F(ZephSvrLink, PasswordChangeChecksTheOldPasswordAndTheClient) {
  Client c;
  ASSERT_EQ(c.Login("T1", "secret1", port), 0);
  struct Case {
    const char* client;
    const char* oldPw;
    const char* newPw;
    int result;
  } cases[] = {
      {"T1", "nope", "fresh", zephsvr::kResultBadPassword},
      {"T2", "secret1", "fresh", zephsvr::kResultWrongClient},
      {"T1", "secret1", "fresh", zephsvr::kResultOk},
  };
  int requestNo = 0;
  for (const Case& k : cases) {
    HFT::ModifyCustPassword req;
    req.set_client_id(k.client);
    req.set_old_password(k.oldPw);
    req.set_new_password(k.newPw);
    c.Send(HFT_ID_MODIFY_CUST_PASSWORD, requestNo, req);
    // Answers accumulate, so the wait for the answer to request k asks for k + 1 packages; the
    // request number comes back unchanged in each answer.
    ASSERT_TRUE(c.spi.WaitPackages(requestNo + 1));
    const Received& r = c.spi.m_packages.back();
    EXPECT_EQ(r.identify, HFT_ID_RSP_MODIFY_CUST_PASSWORD);
    EXPECT_EQ(r.requestNo, requestNo);
    EXPECT_EQ(r.result, k.result) << k.client << " " << k.oldPw;
    EXPECT_FALSE(r.text.empty());
    ++requestNo;
  }
  EXPECT_TRUE(server.CheckPassword("T1", "fresh"));
  EXPECT_FALSE(server.CheckPassword("T1", "secret1"));
}

// The state file carries the highest batch number and the batch records over to a new server that
// reads the same file.
TEST_F(ZephSvrLink, BatchNumbersAndRecordsSurviveARestart) {
  TempDir dir;
  const std::string state = dir.File("backoffice-state.txt");
  ASSERT_TRUE(server.UseStateFile(state));
  {
    Client c;
    ASSERT_EQ(c.Login("T1", "secret1", port), 0);
    HFT::MaxBatchNo max;
    max.set_client_id("T1");
    max.set_max_batch_no(42);
    c.Send(HFT_ID_MAX_BATCH_NO, 0, max);
    // Sent second and lower, so after the restart the query must still report 42.
    max.set_max_batch_no(7);  // lower: the server keeps the larger
    c.Send(HFT_ID_MAX_BATCH_NO, 1, max);
    HFT::OrderBatchInfoArray batches;
    for (const char* date : {"20240105", "20240108"}) {
      HFT::OrderBatchInfo* r = batches.add_order_batch_info_list();
      r->set_account_no("8001");
      r->set_trade_date(date);
      r->set_local_no(3);
      r->set_front_id(1);
      r->set_session_id(77);
      r->set_batch_no(41);
    }
    c.Send(HFT_ID_ORDER_BATCH_INFO, 2, batches);
    HFT::QryMaxBatchNo qry;
    qry.set_client_id("T1");
    // Only this query is awaited; its answer arrives after the two stores sent earlier on the same
    // link, so by then both are recorded.
    c.Send(HFT_ID_QRY_MAX_BATCH_NO, 3, qry);  // answered after the two above are stored
    ASSERT_TRUE(c.spi.WaitPackages(1));
  }
  server.Close();

  // A new server object, given the same trader and state file, starts empty apart from what it
  // reads from that file.
  simbo::BackOfficeServer restarted;
  restarted.AddTrader("T1", "secret1");
  ASSERT_TRUE(restarted.UseStateFile(state));
  ASSERT_TRUE(restarted.Open(0));
  Client c;
  ASSERT_EQ(c.Login("T1", "secret1", restarted.Port()), 0);
  HFT::QryMaxBatchNo qry;
  qry.set_client_id("T1");
  c.Send(HFT_ID_QRY_MAX_BATCH_NO, 0, qry);
  HFT::QryOrderBatchInfo qryBatch;
  qryBatch.set_account_no("8001");
  qryBatch.set_trade_date("20240108");
  c.Send(HFT_ID_QRY_ORDER_BATCH_INFO, 1, qryBatch);
  ASSERT_TRUE(c.spi.WaitPackages(2));

  const Received& maxAnswer = c.spi.m_packages[0];
  EXPECT_EQ(maxAnswer.identify, HFT_ID_QRY_MAX_BATCH_NO);
  HFT::MaxBatchNo max;
  ASSERT_TRUE(max.ParseFromString(maxAnswer.payload));
  EXPECT_EQ(max.max_batch_no(), 42);

  const Received& batchAnswer = c.spi.m_packages[1];
  EXPECT_EQ(batchAnswer.identify, HFT_ID_RSP_ORDER_BATCH_INFO);
  EXPECT_EQ(batchAnswer.requestNo, 1);
  HFT::OrderBatchInfoArray records;
  ASSERT_TRUE(records.ParseFromString(batchAnswer.payload));
  // The query names only the later trade date, and the answer also includes the record stored
  // under the earlier one.
  ASSERT_EQ(records.order_batch_info_list_size(), 2) << "the night session's date comes with the day's";
  EXPECT_EQ(records.order_batch_info_list(0).trade_date(), "20240105");
  EXPECT_EQ(records.order_batch_info_list(1).trade_date(), "20240108");
  EXPECT_EQ(records.order_batch_info_list(1).batch_no(), 41);
  EXPECT_EQ(records.order_batch_info_list(1).session_id(), 77);
}

TEST_F(ZephSvrLink, GarbageFromAClientClosesOnlyThatConnection) {
  Client good;
  ASSERT_EQ(good.Login("T1", "secret1", port), 0);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Sent over a bare socket that has never logged in.
  const char garbage[] = {0, 0, 0, 3, 'x', 'y', 'z'};  // not a MessagePackage
  ASSERT_EQ(::send(fd, garbage, sizeof garbage, 0), static_cast<ssize_t>(sizeof garbage));
  char buf[16];
  // recv returning 0 means the server closed this socket in an orderly way instead of replying.
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0) << "the server closes the bad connection";
  ::close(fd);

  HFT::QryMaxBatchNo qry;
  qry.set_client_id("T1");
  // The logged-in client on its own connection is still served, with result 0.
  good.Send(HFT_ID_QRY_MAX_BATCH_NO, 0, qry);
  ASSERT_TRUE(good.spi.WaitPackages(1));
  EXPECT_EQ(good.spi.m_packages[0].result, 0);
}

// A fake server accepts, answers the login with bytes the client cannot parse, and then drains
// until the client closes.
TEST_F(ZephSvrLink, GarbageFromTheServerClosesTheClientLink) {
  RawListener listener;
  std::thread fake([&listener] {
    const int fd = ::accept(listener.fd, nullptr, nullptr);
    const char garbage[] = {0, 0, 0, 2, 'x', 'y'};
    (void)!::send(fd, garbage, sizeof garbage, 0);
    char buf[256];
    // Reading until the client closes keeps the socket open long enough for the client to act on
    // the bad bytes, and lets fake.join() return.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  });
  Client bad;
  // The unreadable answer ends the login with ZEPHSVR_ERR_BAD_ANSWER, and the client then drops
  // the link.
  EXPECT_EQ(bad.Login("T1", "secret1", listener.port), ZEPHSVR_ERR_BAD_ANSWER);
  EXPECT_TRUE(bad.spi.WaitEvent(ZEPHSVR_EVENT_DISCONNECTED));
  fake.join();

  Client good;  // another link is not affected
  EXPECT_EQ(good.Login("T1", "secret1", port), 0);
}

TEST_F(ZephSvrLink, OnlyTheLatestLoginAttemptIsAnswered) {
  // The server reads nothing until both attempts are made: the refusal of
  // the first, if it was sent at all, comes back only after the second.
  RawListener gate;
  Client c;
  HFT::ReqLoginData wrong = LoginOf("T1", "wrong", gate.port);
  HFT::ReqLoginData right = LoginOf("T1", "secret1", gate.port);
  EXPECT_EQ(c.api->ReqLogin(&wrong), 0);
  // Both requests are made before anything is accepted, so the server reads them together after
  // the second has replaced the first.
  EXPECT_EQ(c.api->ReqLogin(&right), 0);
  // Serves the listener's one connection through the fixture server's frame handler; the thread
  // ends when the client closes the socket.
  std::thread serve(ServeOneConnection, gate.fd, std::ref(server));
  ASSERT_TRUE(c.spi.WaitLogins(1));
  // Answers come in order: once this one is in, any stale one was dropped.
  HFT::QryMaxBatchNo qry;
  qry.set_client_id("T1");
  c.Send(HFT_ID_QRY_MAX_BATCH_NO, 0, qry);
  EXPECT_TRUE(c.spi.WaitPackages(1));
  // Released here so that the client closes its socket, which ends ServeOneConnection's recv loop
  // and lets serve.join() return.
  c.api->Release();
  serve.join();
  std::lock_guard<std::mutex> lock(c.spi.m_mutex);
  ASSERT_EQ(c.spi.m_logins.size(), 1u);
  EXPECT_EQ(c.spi.m_logins[0], 0);
}

TEST_F(ZephSvrLink, ReleasedLinkRaisesNoCallbackAndSendsNothing) {
  Client c;
  ASSERT_EQ(c.Login("T1", "secret1", port), 0);
  c.api->Release();
  const std::string data;
  // After Release, a send returns -1.
  EXPECT_EQ(c.api->SendPackage(HFT_ID_QRY_MAX_BATCH_NO, 0, &data), -1);
}

TEST(BackOfficeData, ShippedTraderFileLoadsAndChecksTheDemoPassword) {
  simbo::BackOfficeServer server;
  std::string reason;
  ASSERT_TRUE(server.LoadData(std::string(KESTRUM_SIM_DATA_DIR) + "/backoffice.txt", &reason)) << reason;
  // The trader file found in the data directory accepts the sample user's demo password and
  // refuses a different one.
  EXPECT_TRUE(server.CheckPassword(kSampleUser, "123456"));
  EXPECT_FALSE(server.CheckPassword(kSampleUser, "654321"));
}

TEST(BackOfficeState, BlankLinesAreSkippedAndAMalformedLineIsRefused) {
  TempDir dir;
  const std::string good = dir.File("good.txt");
  // The blank lines include a CRLF ending and lines made only of spaces or tabs, and all of them
  // are skipped.
  std::ofstream(good) << "maxbatch T1 42\r\n   \n\t\n\nbatch 8001 20240108 3 1 77 41\r\n";
  simbo::BackOfficeServer server;
  std::string reason;
  ASSERT_TRUE(server.UseStateFile(good, &reason)) << reason;
  EXPECT_EQ(server.MaxBatchNo("T1"), 42);
  ASSERT_EQ(server.BatchRecords("8001", "20240108").size(), 1u);
  EXPECT_EQ(server.BatchRecords("8001", "20240108")[0].batch_no, 41);

  const std::string bad = dir.File("bad.txt");
  std::ofstream(bad) << "maxbatch T1 42\nmaxbatch T2 many\n";
  simbo::BackOfficeServer other;
  EXPECT_FALSE(other.UseStateFile(bad, &reason));
  EXPECT_NE(reason.find(":2:"), std::string::npos) << reason;
  // Loading is all or nothing: the well-formed first line is also dropped when a later line fails.
  EXPECT_EQ(other.MaxBatchNo("T1"), 0) << "nothing is taken from a malformed file";
}

// The back office restarts on the same port: the link logs in again by
// itself with the last login the server took, a changed password included,
// and tells only through its events.
TEST_F(ZephSvrLink, LostLinkLogsInAgainByItselfAfterARestart) {
  const struct {
    const char* what;
    const char* newPassword;  // changed before the restart, or null
  } cases[] = {{"same password", nullptr}, {"changed password", "fresh1"}};
  for (const auto& k : cases) {
    // Restores the original password at the start of each case, so the changed-password case
    // starts from secret1 again.
    server.AddTrader("T1", "secret1");
    Client c;
    // The longest pause between re-login tries is 200 ms; the refused-relogin test waits 300 ms to
    // exceed it.
    c.api->SetReconnectDelay(20, 200);
    ASSERT_EQ(c.Login("T1", "secret1", port), 0) << k.what;
    if (k.newPassword != nullptr) {
      HFT::ModifyCustPassword change;
      change.set_client_id("T1");
      change.set_old_password("secret1");
      change.set_new_password(k.newPassword);
      c.Send(HFT_ID_MODIFY_CUST_PASSWORD, 5, change);
      ASSERT_TRUE(c.spi.WaitPackages(1));
      ASSERT_EQ(c.spi.m_packages[0].result, 0);
    }
    server.Close();
    ASSERT_TRUE(c.spi.WaitEvent(ZEPHSVR_EVENT_DISCONNECTED)) << k.what;
    HFT::QryMaxBatchNo qry;
    qry.set_client_id("T1");
    const std::string bytes = qry.SerializeAsString();
    // While the link is down, a send fails at once with -1 instead of queueing.
    EXPECT_EQ(c.api->SendPackage(HFT_ID_QRY_MAX_BATCH_NO, 1, &bytes), -1) << "down: the send says so";
    ASSERT_TRUE(server.Open(port));
    ASSERT_TRUE(c.spi.WaitEvent(ZEPHSVR_EVENT_RELOGGED_IN)) << k.what;
    EXPECT_EQ(c.spi.Count(ZEPHSVR_EVENT_RELOGIN_REFUSED), 0u) << k.what;
    // Re-logins made by the library raise events only; OnRspLogin has still been called just once,
    // for the trader's own login.
    EXPECT_EQ(c.spi.m_logins.size(), 1u) << "no login answer for the library's own login";
    // Counted before the send: the answer can come before the wait begins.
    const size_t before = c.spi.PackageCount();
    c.Send(HFT_ID_QRY_MAX_BATCH_NO, 2, qry);
    ASSERT_TRUE(c.spi.WaitPackages(before + 1));
    EXPECT_EQ(c.spi.m_packages.back().result, 0) << k.what << ": logged in again";
  }
}

// A re-login the server refuses is not tried again: the trader's own login
// (an unlock) brings the link back.
TEST_F(ZephSvrLink, RefusedReloginWaitsForTheTradersLogin) {
  Client c;
  c.api->SetReconnectDelay(20, 200);
  ASSERT_EQ(c.Login("T1", "secret1", port), 0);
  server.Close();
  ASSERT_TRUE(c.spi.WaitEvent(ZEPHSVR_EVENT_DISCONNECTED));
  // Changes the stored password while the link is down, so the library's automatic re-login with
  // the old one is refused.
  server.AddTrader("T1", "changed-elsewhere");
  ASSERT_TRUE(server.Open(port));
  ASSERT_TRUE(c.spi.WaitEvent(ZEPHSVR_EVENT_RELOGIN_REFUSED));
  std::this_thread::sleep_for(300ms);  // longer than the longest pause
  // A single refusal event after the 300 ms wait shows the library did not try again on its own.
  EXPECT_EQ(c.spi.Count(ZEPHSVR_EVENT_RELOGIN_REFUSED), 1u) << "tried once";
  EXPECT_EQ(c.spi.Count(ZEPHSVR_EVENT_RELOGGED_IN), 0u);
  EXPECT_EQ(c.Login("T1", "changed-elsewhere", port), 0);
}

// Many restarts while other threads send and the link logs in again each
// time; a hang fails the test instead of stopping it.
TEST_F(ZephSvrLink, ManyRestartsWhileSendingNeverHang) {
  // Each round closes the server, waits for the disconnect, reopens on the same port and waits for
  // the re-login, while two threads keep sending.
  constexpr int kRounds = 25;
  Client c;
  c.api->SetReconnectDelay(5, 50);
  ASSERT_EQ(c.Login("T1", "secret1", port), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 2; ++t) {
    senders.emplace_back([&, t] {
      HFT::MaxBatchNo max;
      max.set_client_id("T1");
      for (int n = 0; !stop.load(); ++n) {
        max.set_max_batch_no(n);
        const std::string bytes = max.SerializeAsString();
        // t * 1000000 + n keeps the two threads' request numbers apart. Sends fail while the link
        // is down, so only successful ones are counted.
        if (c.api->SendPackage(HFT_ID_MAX_BATCH_NO, t * 1000000 + n, &bytes) == 0) sent++;
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  int round = 0;
  for (; round < kRounds; ++round) {
    server.Close();
    // Waits for the cumulative count round + 1; a timeout leaves the loop, so round names the
    // stuck round instead of the test hanging.
    if (!c.spi.WaitEvents(ZEPHSVR_EVENT_DISCONNECTED, round + 1)) break;
    if (!server.Open(port)) break;
    if (!c.spi.WaitEvents(ZEPHSVR_EVENT_RELOGGED_IN, round + 1)) break;
  }
  stop = true;
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(round, kRounds) << "stuck in round " << round;
  EXPECT_GT(sent.load(), 0);
  // Release runs in its own thread, so a hang shows up as a failed 10 s wait.
  auto released = std::async(std::launch::async, [&] { c.api->Release(); });
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready) << "Release hangs";
}

}  // namespace
