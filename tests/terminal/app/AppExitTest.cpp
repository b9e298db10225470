/*
 * Closes the main frame for each pairing of back-office link state (none, logged in with a wrong
 * password, logged in) and exit answer (no question, OK, Cancel). SetUp starts an embedded
 * back-office server with one trader and points the config at it. Connect logs in and waits on a
 * LoginWatcher for the login result. Each pass seeds four orders under a fresh batch number, then
 * sends WM_CLOSE to a new frame. It checks the question box, whether the frame closes, whether
 * InterfaceSetup.xml is written, and that batch data reaches the server only when logged in and
 * closing.
 */
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "ConnectZephSvrSpi.h"
#include "MainFrame.h"
#include "SampleUser.h"
#include "ShellTestSupport.h"
#include "StoreTestAccess.h"
#include "TestWait.h"
#include "WinMessages.h"
#include "WindowTestHub.h"
#include "backoffice/BackOfficeServer.h"

namespace {

// None leaves g_pSvrApi and g_pSvrSpi null; NotLoggedIn uses the password "wrong"; LoggedIn uses
// "123456", the password the server was given.
enum class Link { None, NotLoggedIn, LoggedIn };
enum class Answer { NoQuestion, Ok, Cancel };

// Waits for the back office's login answer to reach the main window.
class LoginWatcher : public WindowTestHub {
 public:
  LoginWatcher() {
    // Only WM_SVR_LOGIN_RESULT is recorded; every message, recorded or not, returns 0.
    onMessage = [this](const Message& m) -> LRESULT {
      if (m.msg == WM_SVR_LOGIN_RESULT) {
        answered = true;
        error = WParamValue<WM_SVR_LOGIN_RESULT>(m.wParam);
      }
      return 0;
    };
  }
  bool answered = false;
  // -100 marks "no answer yet" until a result's wParam overwrites it.
  int error = -100;
};

// A login dialog the link sees as open, for as long as the process runs.
class OpenLoginDlg : public ILoginDlgState {
 public:
  bool IsLoginDlgOpen() const override { return true; }
};
// A namespace-scope object, so the reference handed to SvrLoginRequest stays valid after Connect
// returns.
const OpenLoginDlg kOpenLoginDlg;

class AppExitTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    server.AddTrader(kSampleUser, "123456");
    // Port 0 lets the server pick a port, read back through Port() for the config.
    ASSERT_TRUE(server.Open(0));
    CConfig& cfg = *CConfigManager::instance();
    std::snprintf(cfg.m_szAddressAndPort, sizeof cfg.m_szAddressAndPort, "127.0.0.1");
    cfg.m_nPort = static_cast<unsigned short>(server.Port());
    QDir().mkpath(QString::fromStdString(Path("config")));
  }
  void TearDown() override {
    // The link is released before the server closes, and the handler is removed before either
    // goes.
    UninstallWindowHandler();
    ReleaseSvrLink();
    server.Close();
    ShellTest::TearDown();
  }

  void Connect(Link link) {
    g_pSvrApi = nullptr;
    g_pSvrSpi = nullptr;
    if (link == Link::None) return;
    LoginWatcher watcher;
    // The handle 0x1 stands for the main window, so the link's answer goes to watcher. The handler
    // is removed before the ASSERT, so a failed wait never leaves it pointing at the dead watcher.
    InstallWindowHandler(reinterpret_cast<HWND>(0x1), &watcher);
    // The link answers the main window only while a login dialog is open.
    CConfig& cfg = *CConfigManager::instance();
    SvrLoginRequest(cfg, *CGlobleDataManager::instance(), kOpenLoginDlg, kSampleUser,
                    link == Link::LoggedIn ? "123456" : "wrong", false);
    const bool answered = Until([&] { return watcher.answered; });
    UninstallWindowHandler();
    ASSERT_TRUE(answered);
    ASSERT_EQ(g_pSvrSpi->IsLoggedIn(), link == Link::LoggedIn);
  }

  simbo::BackOfficeServer server;
};

CST::OrderData Working(int local, const char* status, int batch) {
  CST::OrderData o;
  o.set_account_no("80010001");
  o.set_local_no(local);
  o.set_front_id(1);
  o.set_session_id(9);
  o.set_status(status);
  o.set_algo_no(batch);
  o.set_order_date("20261212");
  return o;
}

TEST_F(AppExitTest, QuestionReportAndSavingForEachLinkAndAnswer) {
  const Link links[] = {Link::None, Link::NotLoggedIn, Link::LoggedIn};
  const Answer answers[] = {Answer::NoQuestion, Answer::Ok, Answer::Cancel};
  CGlobleData& store = *CGlobleDataManager::instance();
  // Each of the nine passes raises this, giving 41 through 49, so a number stored by an earlier
  // pass never matches the current one.
  int batchNo = 40;
  for (Link link : links) {
    for (Answer answer : answers) {
      SCOPED_TRACE(testing::Message() << "link " << static_cast<int>(link) << " answer " << static_cast<int>(answer));
      Connect(link);
      CConfig& cfg = *CConfigManager::instance();
      cfg.m_bExitNoAsk = answer == Answer::NoQuestion ? 1 : 0;
      boxAnswer = answer == Answer::Cancel ? IDCANCEL : IDOK;
      boxes.clear();
      // Removed before closing, so the check after the close shows whether this close saved it.
      QFile::remove(QString::fromStdString(Path("config/InterfaceSetup.xml")));
      store.m_nMaxBatchNo = ++batchNo;
      StoreTestAccess(store).m_mapOrder.m_Map.clear();
      // Only the first two count: the batch-0 order and the "c" order are left out, which gives
      // the two records checked below.
      const CST::OrderData orders[] = {Working(1, "a", batchNo), Working(2, "p", batchNo), Working(3, "c", batchNo),
                                       Working(4, "a", 0)};
      for (const CST::OrderData& o : orders) {
        StoreTestAccess(store).m_mapOrder.Set(OrderKey(o.account_no(), o.local_no(), o.session_id(), o.front_id()), o);
      }

      CMainFrame frame;
      ASSERT_TRUE(frame.OnCreate());
      InstallWindowHandler(frame.GetSafeHwnd(), &frame);
      SendWindowMessage<WM_CLOSE>(frame.GetSafeHwnd());

      ASSERT_EQ(boxes.size(), answer == Answer::NoQuestion ? 0u : 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].text, QStringLiteral("是否需要退出Zeph多账户期货交易终端？"));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("关闭确认框"));
        EXPECT_EQ(boxes[0].type, unsigned(MB_OKCANCEL | MB_ICONQUESTION));
      }
      const bool closes = answer != Answer::Cancel;
      EXPECT_EQ(frame.IsClosing(), closes);
      EXPECT_EQ(QFile::exists(QString::fromStdString(Path("config/InterfaceSetup.xml"))), closes);
      if (link == Link::LoggedIn && closes) {
        EXPECT_TRUE(Until([&] { return server.MaxBatchNo(kSampleUser) == batchNo; }));
        EXPECT_TRUE(Until([&] { return server.BatchRecords("80010001", "20261212").size() >= 2; }));
        std::vector<simbo::BatchRecord> records = server.BatchRecords("80010001", "20261212");
        int ours = 0;
        for (const simbo::BatchRecord& r : records) ours += r.batch_no == batchNo ? 1 : 0;
        EXPECT_EQ(ours, 2);  // "a" and "p" with a batch number; not "c", not batch 0
      } else {
        // Nothing is expected here; waiting and pumping gives any wrongly sent report time to
        // arrive before its absence is checked.
        QTest::qWait(100);
        PumpMessages();
        EXPECT_NE(server.MaxBatchNo(kSampleUser), batchNo);
      }
      UninstallWindowHandler();
      ReleaseSvrLink();
    }
  }
}

}  // namespace
