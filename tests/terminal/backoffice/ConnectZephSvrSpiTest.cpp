/*
 * Tests the back-office link CConnectZephSvrSpi without a server by giving it fakes. FakeApi
 * records or refuses each package sent, FakeWindow catches what is posted to the main window, and
 * FakeLoginDlg tells the link whether a login dialog is open. The fixture builds one link over its
 * own config and store, and feeds it server answers through OnRecvPackage. The tests cover wire
 * bytes, request numbering, splitting batch reports, login results, batch-number updates and the
 * queue that holds reports while the link is down. The last test talks to a real loopback socket
 * through the process-wide config and store.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Config.h"
#include "ConnectZephSvrSpi.h"
#include "CoreMessages.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "HexBytes.h"
#include "StoreTestAccess.h"
#include "TradeEngine.h"
#include "WinMessages.h"
#include "WindowTestHub.h"
#include "ZephSvrWire.h"

namespace {

// One captured SendPackage call, with the payload bytes copied so a test can parse them after the
// link's buffer is gone.
struct Sent {
  int identify;
  int requestNo;
  std::string data;
};

// Records what the link hands the library.
class FakeApi : public CZephSvrApi {
 public:
  void Init() override {}
  void RegisterSpi(CZephSvrSpi*) override {}
  int ReqLogin(HFT::ReqLoginData*) override { return 0; }
  // attempts counts every call and sent keeps only the ones that succeed. A report the link queued
  // without trying therefore shows in neither, while a failed try raises only attempts.
  int SendPackage(int identify, int requestNo, const std::string* data) override {
    ++attempts;
    if (linkDown) return -1;
    sent.push_back(Sent{identify, requestNo, *data});
    return 0;
  }
  void Release() override {}
  void SetLoginTimeout(int) override {}
  void SetReconnectDelay(int, int) override {}
  std::vector<Sent> sent;
  int attempts = 0;
  bool linkDown = false;  // every send fails, as without a connection
};

// The main window: records posted messages and takes their payloads.
class FakeWindow : public WindowTestHub {
 public:
  // One posted message, with any payload copied out so it outlives the handler call.
  struct Msg {
    UINT msg;
    WPARAM wParam;
    std::string text;
    CST::OrderData order;
  };
  FakeWindow() {
    // Order returns and password results have their payloads taken. The login result's text is
    // only read, and only when one is attached. Any other message keeps empty text and a default
    // order.
    onMessage = [this](const Message& in) -> LRESULT {
      Msg m{in.msg, in.wParam, "", CST::OrderData()};
      if (in.msg == WM_ORDER_RETURN) {
        auto [text, order] = TakePayload<WM_ORDER_RETURN>(in.wParam, in.lParam);
        m.text = *text;
        m.order = *order;
      } else if (in.msg == WM_MODIFY_PASS_RESULT) {
        m.text = *TakePayload<WM_MODIFY_PASS_RESULT>(in.wParam, in.lParam);
      } else if (in.msg == WM_SVR_LOGIN_RESULT) {
        if (const auto text = ReadPayload<WM_SVR_LOGIN_RESULT>(in.wParam, in.lParam)) m.text = *text;
      }
      got.push_back(m);
      return 0;
    };
  }
  std::vector<Msg> got;
};

// The login dialog as the link sees it; a test opens and closes it.
class FakeLoginDlg : public ILoginDlgState {
 public:
  bool IsLoginDlgOpen() const override { return open.load(); }
  std::atomic<bool> open{false};
};

// Builds an order under the key fields the store is searched by; algo_no carries the batch number
// that the batch tests check.
CST::OrderData Order(const char* account, int local, int session, int front, int algo, const char* status,
                     const char* date) {
  CST::OrderData o;
  o.set_account_no(account);
  o.set_local_no(local);
  o.set_session_id(session);
  o.set_front_id(front);
  o.set_algo_no(algo);
  o.set_status(status);
  o.set_order_date(date);
  return o;
}

// A made-up handle that is only used as the key the window handler is installed under.
HWND MainWnd() { return reinterpret_cast<HWND>(0x1000); }

class BackOfficeLink : public ::testing::Test {
 protected:
  // spi is declared last, so api, config, store and logins are all built before the link that
  // holds them.
  BackOfficeLink() : store(false), spi(&api, config, store, logins) {}
  void SetUp() override {
    // No link is current unless a test makes it so; the link ignores a login answer when another
    // link is current.
    g_pSvrSpi = nullptr;
    InstallWindowHandler(MainWnd(), &window);
    // The wire bytes checked below start with this user ID (0A 02 54 31 is field 1 holding "T1").
    config.SetUserID("T1");
  }
  void TearDown() override { UninstallWindowHandler(); }

  void Answer(int identify, const google::protobuf::Message& msg, int result = 0) {
    // Feeds a server answer as the link receives it, with result as the server's result code; the
    // other arguments stay zero or empty.
    spi.OnRecvPackage(msg.SerializeAsString(), identify, 0, 0, result, "");
  }

  FakeApi api;
  FakeWindow window;
  CConfig config;
  CGlobleData store;
  FakeLoginDlg logins;
  CConnectZephSvrSpi spi;
};

// Request numbers start at 0 on a new link and rise by one with each package, whatever its kind.
TEST_F(BackOfficeLink, MaxBatchNumberGoesOutAsItsWireBytes) {
  spi.SendMaxBatchNo("T1", 7);
  spi.ReqQryOrderBatchInfo("8001", "20240108");
  ASSERT_EQ(api.sent.size(), 2u);
  EXPECT_EQ(api.sent[0].identify, 57635);
  EXPECT_EQ(api.sent[0].requestNo, 0);
  // Field 1 holds the user "T1" and field 2 holds the varint 7.
  EXPECT_EQ(Hex(api.sent[0].data), "0A 02 54 31 10 07");
  EXPECT_EQ(api.sent[1].identify, HFT_ID_QRY_ORDER_BATCH_INFO);
  EXPECT_EQ(api.sent[1].requestNo, 1);
}

// The engine asks for batch records only through the current link, and only once the last record
// of an order query has arrived, using that order's account and date.
TEST_F(BackOfficeLink, AnOrderQueryAsksTheLiveLinkForItsBatchRecords) {
  CTradeEngine engine(store);
  CST::OrderData order = Order("8001", 3, 7, 1, 0, "a", "20240108");
  engine.OnRspQryOrder(order, 0, 1, "", true);
  EXPECT_TRUE(api.sent.empty()) << "no live link: nothing asked";

  g_pSvrSpi = &spi;
  engine.OnRspQryOrder(order, 0, 2, "", false);
  EXPECT_TRUE(api.sent.empty()) << "asked once, after the last record";
  engine.OnRspQryOrder(order, 0, 2, "", true);
  g_pSvrSpi = nullptr;
  ASSERT_EQ(api.sent.size(), 1u);
  EXPECT_EQ(api.sent[0].identify, HFT_ID_QRY_ORDER_BATCH_INFO);
  HFT::QryOrderBatchInfo asked;
  ASSERT_TRUE(asked.ParseFromString(api.sent[0].data));
  EXPECT_EQ(asked.account_no(), "8001");
  EXPECT_EQ(asked.trade_date(), "20240108");
}

// Each case gives a record count and the expected message sizes, e.g. 45 records split as 20, 20,
// 5. Zero records still send one message, which encodes to no bytes.
TEST_F(BackOfficeLink, BatchInfoGoesOutTwentyRecordsAMessage) {
  struct Case {
    size_t records;
    std::vector<int> sizes;
  } cases[] = {
      {0, {0}}, {20, {20}}, {21, {20, 1}}, {40, {20, 20}}, {45, {20, 20, 5}},
  };
  for (const Case& k : cases) {
    // A new link and fake per case, so request numbers start again at 0.
    FakeApi fresh;
    CConnectZephSvrSpi link(&fresh, config, store, logins);
    std::vector<HFT::OrderBatchInfo> infos(k.records);
    for (size_t i = 0; i < infos.size(); ++i) infos[i].set_local_no(static_cast<int>(i));
    link.SendOrderBatchInfo(infos);
    ASSERT_EQ(fresh.sent.size(), k.sizes.size()) << k.records << " records";
    int next = 0;
    for (size_t m = 0; m < fresh.sent.size(); ++m) {
      EXPECT_EQ(fresh.sent[m].identify, HFT_ID_ORDER_BATCH_INFO);
      EXPECT_EQ(fresh.sent[m].requestNo, static_cast<int>(m));
      HFT::OrderBatchInfoArray msg;
      ASSERT_TRUE(msg.ParseFromString(fresh.sent[m].data));
      ASSERT_EQ(msg.order_batch_info_list_size(), k.sizes[m]);
      // local_no runs on unbroken across messages, which shows the records go out in order, none
      // lost or repeated.
      for (const auto& r : msg.order_batch_info_list()) EXPECT_EQ(r.local_no(), next++);
    }
  }
}

// Result 1 with no record: the link stays logged out, stores no notice and asks for nothing. Only
// the open dialog hears the result code (as wParam) and the server's text.
TEST_F(BackOfficeLink, RefusedLoginLogsNothingInAndTellsTheDialog) {
  logins.open = true;
  const std::string text = "用户名或密码错误";
  spi.OnRspLogin(1, nullptr, &text);
  PumpMessages();
  EXPECT_EQ(config.m_bSvrLogin.load(), 0);
  EXPECT_FALSE(spi.IsLoggedIn());
  EXPECT_TRUE(config.GetNotices().empty());
  EXPECT_TRUE(api.sent.empty());
  ASSERT_EQ(window.got.size(), 1u);
  EXPECT_EQ(window.got[0].msg, WM_SVR_LOGIN_RESULT);
  EXPECT_EQ(window.got[0].wParam, 1u);
  EXPECT_EQ(window.got[0].text, text);
  EXPECT_FALSE(spi.SendExitReport()) << "no exit report without a login";
  EXPECT_TRUE(api.sent.empty());
}

// Result 0 stores the notice and asks at once for the max batch number under the user ID, then
// tells the dialog.
TEST_F(BackOfficeLink, GoodLoginKeepsTheNoticeAndAsksForTheBatchNumber) {
  logins.open = true;
  HFT::RspLoginData rsp;
  rsp.set_notify_msg("notice");
  const std::string none;
  spi.OnRspLogin(0, &rsp, &none);
  PumpMessages();
  EXPECT_EQ(config.m_bSvrLogin.load(), 1);
  EXPECT_EQ(config.GetNotices(), std::vector<std::string>{"notice"});
  ASSERT_EQ(api.sent.size(), 1u);
  EXPECT_EQ(api.sent[0].identify, HFT_ID_QRY_MAX_BATCH_NO);
  EXPECT_EQ(Hex(api.sent[0].data), "0A 02 54 31");
  ASSERT_EQ(window.got.size(), 1u);
  EXPECT_EQ(window.got[0].wParam, 0u);
}

// With no dialog open neither answer is posted, yet the later success still counts. A null text
// pointer is accepted.
TEST_F(BackOfficeLink, AnswerWithNoLoginDialogOpenIsStoredButNotPosted) {
  HFT::RspLoginData rsp;
  const std::string refused = "用户名或密码错误";
  spi.OnRspLogin(1, nullptr, &refused);
  spi.OnRspLogin(0, &rsp, nullptr);
  PumpMessages();
  EXPECT_TRUE(window.got.empty()) << "no dialog waits for either answer";
  EXPECT_EQ(config.m_bSvrLogin.load(), 1);
  EXPECT_TRUE(spi.IsLoggedIn());
}

// spi is not the current link, so its login answer leaves the login flag at 0.
TEST_F(BackOfficeLink, AnswerOfAReplacedLinkChangesNothing) {
  CConnectZephSvrSpi current(&api, config, store, logins);
  g_pSvrSpi = &current;
  HFT::RspLoginData rsp;
  spi.OnRspLogin(0, &rsp, nullptr);
  EXPECT_EQ(config.m_bSvrLogin.load(), 0);
  g_pSvrSpi = nullptr;
}

// The stored counter changes only when a readable answer with result 0 carries a higher number.
TEST_F(BackOfficeLink, BatchCounterFromTheServerOnlyRises) {
  store.m_nMaxBatchNo = 10;
  HFT::MaxBatchNo lower;
  lower.set_max_batch_no(5);
  Answer(HFT_ID_QRY_MAX_BATCH_NO, lower);
  EXPECT_EQ(store.m_nMaxBatchNo.load(), 10);

  HFT::MaxBatchNo missing;  // no number: nothing changes
  Answer(HFT_ID_QRY_MAX_BATCH_NO, missing);
  // Bytes that do not parse as MaxBatchNo.
  spi.OnRecvPackage("\xff\xff", HFT_ID_QRY_MAX_BATCH_NO, 0, 0, 0, "");
  HFT::MaxBatchNo failed;
  failed.set_max_batch_no(99);
  Answer(HFT_ID_QRY_MAX_BATCH_NO, failed, 3);
  EXPECT_EQ(store.m_nMaxBatchNo.load(), 10);

  HFT::MaxBatchNo higher;
  higher.set_max_batch_no(15);
  Answer(HFT_ID_QRY_MAX_BATCH_NO, higher);
  EXPECT_EQ(store.m_nMaxBatchNo.load(), 15);
}

// Record 1 matches a stored order whose algo_no is 0, so it gets 41 and the changed order is
// posted again. Record 2's order keeps 9. Every record is filed by session and trade date, even
// one with no stored order.
TEST_F(BackOfficeLink, BatchInfoAnswerRestoresMissingBatchNumbers) {
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 1, 77, 1), Order("8001", 1, 77, 1, 0, "a", "20240105"));
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 2, 77, 1), Order("8001", 2, 77, 1, 9, "a", "20240108"));
  HFT::OrderBatchInfoArray rsp;
  auto add = [&](int local, const char* date, int batch) {
    HFT::OrderBatchInfo* r = rsp.add_order_batch_info_list();
    r->set_account_no("8001");
    r->set_trade_date(date);
    r->set_local_no(local);
    r->set_front_id(1);
    r->set_session_id(77);
    r->set_batch_no(batch);
  };
  add(1, "20240105", 41);  // night order without its number: restored
  add(2, "20240108", 50);  // already numbered: left alone
  add(3, "20240108", 60);  // not in the store: only filed
  Answer(HFT_ID_RSP_ORDER_BATCH_INFO, rsp);
  PumpMessages();

  CST::OrderData order;
  ASSERT_TRUE(StoreTestAccess(store).m_mapOrder.Get(OrderKey("8001", 1, 77, 1), order));
  EXPECT_EQ(order.algo_no(), 41);
  ASSERT_TRUE(StoreTestAccess(store).m_mapOrder.Get(OrderKey("8001", 2, 77, 1), order));
  EXPECT_EQ(order.algo_no(), 9);
  ASSERT_EQ(window.got.size(), 1u);
  EXPECT_EQ(window.got[0].msg, WM_ORDER_RETURN);
  EXPECT_EQ(window.got[0].text, "111");
  EXPECT_EQ(window.got[0].order.algo_no(), 41);
  EXPECT_EQ(window.got[0].order.local_no(), 1);

  int32_t batch = 0;
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(OrderKey::BySession("8001", 1, 77, 1, "20240105"), batch));
  EXPECT_EQ(batch, 41);
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(OrderKey::BySession("8001", 2, 77, 1, "20240108"), batch));
  EXPECT_EQ(batch, 50);
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(OrderKey::BySession("8001", 3, 77, 1, "20240108"), batch));
  EXPECT_EQ(batch, 60);
}

// An answer that fails to parse files nothing and posts nothing, though an unnumbered order is
// waiting.
TEST_F(BackOfficeLink, UnreadableBatchInfoAnswerChangesNothing) {
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 1, 77, 1), Order("8001", 1, 77, 1, 0, "a", "20240105"));
  spi.OnRecvPackage(std::string("\x0a\x05\x0a", 3), HFT_ID_RSP_ORDER_BATCH_INFO, 0, 0, 0, "");
  PumpMessages();
  EXPECT_TRUE(window.got.empty());
  EXPECT_EQ(StoreTestAccess(store).m_mapOrderBatch.Size(), 0u);
}

TEST_F(BackOfficeLink, PasswordAnswerIsPostedWithItsResultAndText) {
  // Password answers carry no body: the result code becomes wParam and the last argument becomes
  // the posted text.
  spi.OnRecvPackage("", HFT_ID_RSP_MODIFY_CUST_PASSWORD, 0, 0, 5, "原密码错误");
  spi.OnRecvPackage("", HFT_ID_RSP_MODIFY_CUST_PASSWORD, 0, 0, 0, "修改密码成功");
  PumpMessages();
  ASSERT_EQ(window.got.size(), 2u);
  EXPECT_EQ(window.got[0].msg, WM_MODIFY_PASS_RESULT);
  EXPECT_EQ(window.got[0].wParam, 5u);
  EXPECT_EQ(window.got[0].text, "原密码错误");
  EXPECT_EQ(window.got[1].wParam, 0u);
}

// The exit report needs a login first. It sends the max batch number, then batch records for some
// of the stored orders, each under that order's own order date.
TEST_F(BackOfficeLink, ExitReportAfterLoginFilesEachWorkingOrderUnderItsOwnDate) {
  HFT::RspLoginData rsp;
  spi.OnRspLogin(0, &rsp, nullptr);
  // Drops the batch-number query that the login sent.
  api.sent.clear();
  store.m_nMaxBatchNo = 12;
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 1, 77, 1), Order("8001", 1, 77, 1, 11, "a", "20240105"));
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 2, 77, 1), Order("8001", 2, 77, 1, 12, "p", "20240108"));
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 3, 77, 1), Order("8001", 3, 77, 1, 12, "c", "20240108"));
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", 4, 77, 1), Order("8001", 4, 77, 1, 0, "a", "20240108"));
  ASSERT_TRUE(spi.SendExitReport());
  ASSERT_EQ(api.sent.size(), 2u);
  EXPECT_EQ(api.sent[0].identify, HFT_ID_MAX_BATCH_NO);
  // 0C is the stored counter 12.
  EXPECT_EQ(Hex(api.sent[0].data), "0A 02 54 31 10 0C");
  HFT::OrderBatchInfoArray batches;
  ASSERT_TRUE(batches.ParseFromString(api.sent[1].data));
  // Two of the four stored orders are reported.
  ASSERT_EQ(batches.order_batch_info_list_size(), 2);
  EXPECT_EQ(batches.order_batch_info_list(0).trade_date(), "20240105");
  EXPECT_EQ(batches.order_batch_info_list(0).batch_no(), 11);
  EXPECT_EQ(batches.order_batch_info_list(1).trade_date(), "20240108");
}

// The back office went away after the login: the reports wait and go, in
// order and each with its own request number, once the library has logged in
// again; a password change says at once that it went nowhere. The re-login
// shows nothing.
TEST_F(BackOfficeLink, ReportsWaitForTheLinkAndGoAfterTheLoginAgain) {
  // An open dialog would show a posted login result, so the empty window list below proves the
  // re-login posts none.
  logins.open = true;  // a lock screen, say: the re-login must not answer it
  HFT::RspLoginData rsp;
  rsp.set_notify_msg("notice");
  spi.OnRspLogin(0, &rsp, nullptr);
  PumpMessages();
  // Clears what the first login posted and sent.
  window.got.clear();
  api.sent.clear();
  // 45 orders make three batch messages of 20, 20 and 5.
  for (int local = 1; local <= 45; ++local)
    StoreTestAccess(store).m_mapOrder.Set(OrderKey("8001", local, 77, 1),
                                          Order("8001", local, 77, 1, 3, "a", "20240105"));
  api.linkDown = true;
  api.attempts = 0;
  // The report counts as sent although the first package failed; it and everything after it wait
  // in the queue.
  EXPECT_TRUE(spi.SendExitReport());
  EXPECT_EQ(api.attempts, 1) << "after the failed send the rest waits untried";
  spi.OnSvrEvent(ZEPHSVR_EVENT_DISCONNECTED);
  EXPECT_FALSE(spi.IsOnline());
  // While offline a password change is refused at once and never queued.
  EXPECT_FALSE(spi.ReqModifyCustPassword("T1", "old", "new"));
  EXPECT_TRUE(spi.SendMaxBatchNo("T1", 13));
  EXPECT_EQ(api.attempts, 1);
  EXPECT_EQ(spi.Waiting(), 5u);  // the number, three batch messages, the later number

  api.linkDown = false;
  // Re-logging in empties the queue in its order and then asks for the batch number again, which
  // is why HFT_ID_QRY_MAX_BATCH_NO comes last.
  spi.OnSvrEvent(ZEPHSVR_EVENT_RELOGGED_IN);
  EXPECT_TRUE(spi.IsOnline());
  EXPECT_EQ(spi.Waiting(), 0u);
  const int expected[] = {HFT_ID_MAX_BATCH_NO,     HFT_ID_ORDER_BATCH_INFO, HFT_ID_ORDER_BATCH_INFO,
                          HFT_ID_ORDER_BATCH_INFO, HFT_ID_MAX_BATCH_NO,     HFT_ID_QRY_MAX_BATCH_NO};
  ASSERT_EQ(api.sent.size(), std::size(expected));
  for (size_t i = 0; i < api.sent.size(); ++i) {
    EXPECT_EQ(api.sent[i].identify, expected[i]) << i;
    if (i > 0) {
      // Each package goes out with a higher request number than the one before, including those
      // that waited.
      EXPECT_GT(api.sent[i].requestNo, api.sent[i - 1].requestNo) << i;
    }
  }
  HFT::MaxBatchNo later;
  ASSERT_TRUE(later.ParseFromString(api.sent[4].data));
  EXPECT_EQ(later.max_batch_no(), 13);
  PumpMessages();
  EXPECT_TRUE(window.got.empty()) << "the re-login answers no dialog";
  EXPECT_EQ(config.GetNotices(), std::vector<std::string>{"notice"});
  EXPECT_TRUE(spi.ReqModifyCustPassword("T1", "old", "new"));
}

// The queue has a bound: beyond it a report is refused and said to be lost.
TEST_F(BackOfficeLink, WaitingReportsAreBounded) {
  HFT::RspLoginData rsp;
  spi.OnRspLogin(0, &rsp, nullptr);
  spi.OnSvrEvent(ZEPHSVR_EVENT_DISCONNECTED);
  // Logged in but offline: every report waits until the queue holds kMaxWaiting.
  for (size_t i = 0; i < CConnectZephSvrSpi::kMaxWaiting; ++i) ASSERT_TRUE(spi.SendMaxBatchNo("T1", 1)) << i;
  EXPECT_FALSE(spi.SendMaxBatchNo("T1", 2));
  EXPECT_EQ(spi.Waiting(), CConnectZephSvrSpi::kMaxWaiting);
  // Nothing drains while offline, so waiting for the queue to empty gives up.
  EXPECT_FALSE(spi.WaitSent(10));
}

// A loopback listener that hands back the first message of the first client.
class FirstMessageServer {
 public:
  // Port 0 from the zeroed address lets the system pick a free port, and getsockname reads back
  // the one it chose.
  FirstMessageServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listener, 4);
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~FirstMessageServer() { ::close(m_listener); }
  int Port() const { return m_port; }

  // False when no client sends a whole message within 10 s.
  bool Take(HFT::MessagePackage& pkg) {
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return false;
    const int fd = ::accept(m_listener, nullptr, nullptr);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    unsigned char head[4];
    std::string body;
    bool ok = ReadAll(fd, head, 4);
    if (ok) {
      body.resize((size_t(head[0]) << 24) | (size_t(head[1]) << 16) | (size_t(head[2]) << 8) | head[3]);
      ok = ReadAll(fd, &body[0], body.size()) && pkg.ParseFromString(body);
    }
    ::close(fd);
    return ok;
  }

 private:
  // recv may return fewer bytes than asked, so it loops. A closed peer (0), an error or the
  // receive timeout (-1) all end the read with false.
  static bool ReadAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
      const ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int m_listener;
  int m_port = 0;
};

// Uses the process-wide config and store, pointing the server address at the loopback listener.
TEST(TraderLogin, StoresTheWholeNameAsUserAndSendsItToTheConfiguredServer) {
  FirstMessageServer server;
  // The link made here outlives the test: it works on the process-wide objects.
  CConfig& cfg = *CConfigManager::instance();
  CGlobleData& store = *CGlobleDataManager::instance();
  std::snprintf(cfg.m_szAddressAndPort, sizeof cfg.m_szAddressAndPort, "127.0.0.1");
  cfg.m_nPort = static_cast<unsigned short>(server.Port());
  // 40 characters: the user ID keeps all of them, while the stored login name keeps only the first
  // 31.
  const std::string name = "trader-with-a-forty-character-long-name!";
  ASSERT_EQ(name.size(), 40u);

  // Lives on with the link.
  static const FakeLoginDlg logins;
  // A return of 0 means only that the request was made; the login itself is known only from the
  // server's answer.
  EXPECT_EQ(SvrLoginRequest(cfg, store, logins, name, "pw", false), 0)
      << "being logged in is known only from the answer";
  ASSERT_NE(g_pSvrApi, nullptr);
  ASSERT_NE(g_pSvrSpi, nullptr);
  EXPECT_EQ(cfg.GetUserID(), name) << "the login answer's batch query and the exit report name this trader";
  char stored[64];
  cfg.GetLoginName(stored);
  EXPECT_EQ(std::string(stored), name.substr(0, 31));

  HFT::MessagePackage pkg;
  ASSERT_TRUE(server.Take(pkg));
  EXPECT_EQ(static_cast<int>(pkg.identify()), zephsvr::kIdReqLogin);
  HFT::ReqLoginData req;
  ASSERT_TRUE(req.ParseFromString(pkg.serialized()));
  EXPECT_EQ(req.client_id(), name);
  EXPECT_EQ(req.password(), "pw");
  EXPECT_EQ(req.svr_ip(), "127.0.0.1");
  EXPECT_EQ(req.svr_port(), server.Port());
  // The login request carries only the name, password and server address.
  EXPECT_FALSE(req.has_client_type() || req.has_hwaddr() || req.has_ip_addr());

  CZephSvrApi* const link = g_pSvrApi;
  // The last argument true reuses the existing link and changes the user ID but not the stored
  // login name.
  EXPECT_EQ(SvrLoginRequest(cfg, store, logins, "other", "pw", true), 0);
  EXPECT_EQ(g_pSvrApi, link) << "the lock screen logs in on the existing link";
  EXPECT_EQ(cfg.GetUserID(), "other");
  cfg.GetLoginName(stored);
  EXPECT_EQ(std::string(stored), name.substr(0, 31)) << "the lock screen keeps the stored name";
  // Ends the link's work, since it lives on after the test.
  g_pSvrApi->Release();
}

}  // namespace
