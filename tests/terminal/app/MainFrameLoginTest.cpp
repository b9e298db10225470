// The frame's start-up login, notices and disclaimer, the lock screen and the
// password command, against the simulator's back office.
#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <fstream>
#include <map>

#include "BatchCancelOrderDlg.h"
#include "CstValues.h"
#include "GbkText.h"
#include "LoginTestSupport.h"
#include "MZTKDlg.h"
#include "MainFrame.h"
#include "QuoteFormView.h"
#include "RZImportentNoticeDlg.h"
#include "TestSeams.h"

namespace {

// Creates a real CMainFrame and routes its window messages through the test handler. It collects
// GUI log lines and starts the store's highest batch number at 7, so an exit report can be
// recognised on the server.
class MainFrameLoginTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    QDir().mkpath(QString::fromStdString(CConfigManager::instance()->GetBaseDir()));
    logObserver.Set([this](const QString& line) { logLines << line; });
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    logins = &frame->LoginWindows();
    // 7 is what an exit report carries to the server. It is kept apart from the 3 that
    // BackOfficeBatchNoAfterAllSent sends.
    CGlobleDataManager::instance()->m_nMaxBatchNo = 7;
  }
  void TearDown() override {
    UninstallWindowHandler();
    // As at exit: the link goes before the frame's registry it asks.
    ReleaseSvrLink();
    frame.reset();
    // Exit runs after the frame is gone. The batch number is reset so the next test starts from 0.
    CGlobleDataManager::instance()->Exit();
    CGlobleDataManager::instance()->m_nMaxBatchNo = 0;
    LoginTest::TearDown();
  }
  template <class T>
  static T* Control(QWidget& dlg, int id) {
    // Controls are found by object name, which is their numeric id as text; a missing id gives
    // null.
    return dlg.findChild<T*>(QString::number(id));
  }
  static void Type(QLineEdit* edit, const QString& text) {
    // Cleared first, so the typed text replaces what the field held.
    edit->clear();
    TypeText(edit, text);
  }
  static void Click(QWidget& dlg, int id) { QTest::mouseClick(Control<QPushButton>(dlg, id), Qt::LeftButton); }

  // Two states are equal only when both bytes and modification time match, so a rewrite with the
  // same content still counts as a change.
  struct FileState {
    std::string bytes;
    QDateTime modified;
    bool operator==(const FileState& o) const { return bytes == o.bytes && modified == o.modified; }
  };
  // Every settings file, as it lies on disk.
  std::map<QString, FileState> SettingsFiles() const {
    // Only plain files directly in the base directory, keyed by file name.
    std::map<QString, FileState> files;
    const QDir dir(QString::fromStdString(CConfigManager::instance()->GetBaseDir()));
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
      std::ifstream in(info.filePath().toStdString(), std::ios::binary);
      files[info.fileName()] = FileState{std::string(std::istreambuf_iterator<char>(in), {}), info.lastModified()};
    }
    return files;
  }
  // Once the back office has stored a batch number sent now, everything the
  // link sent before has been handled there too.
  int BackOfficeBatchNoAfterAllSent() {
    // The server handles the link's messages in order, so 3 arriving means everything sent earlier
    // has been handled. The return value is the server's maximum: 3 if nothing higher was stored,
    // or 7 if an exit report had sent the fixture's value.
    g_pSvrSpi->SendMaxBatchNo(kTrader, 3);
    EXPECT_TRUE(Until([&] { return server.MaxBatchNo(kTrader) >= 3; }));
    return server.MaxBatchNo(kTrader);
  }
  // Counts log lines equal to the whole version text, so one start-up logging it twice gives 2.
  int VersionLines() const { return logLines.count(QStringLiteral("客户端版本号1.1.22.901")); }

  std::unique_ptr<CMainFrame> frame;
  QStringList logLines;
  ScopedGuiLogObserver logObserver;
};

// The disclaimer ends by button 1080, by button 1082, or by closing its window.
enum DisclaimerEnd { Accept, Refuse, CloseBox };
struct StartUpCase {
  bool notices;
  DisclaimerEnd end;
};
// A name that reads the same in every build (the struct has padding bytes).
std::string StartUpCaseName(const StartUpCase& c) {
  static const char* const kEnds[] = {"Accept", "Refuse", "CloseBox"};
  return std::string(c.notices ? "NoticesThen" : "") + kEnds[c.end];
}
// Used by gtest to print the parameter; without it the raw struct bytes, padding included, would
// appear in test names and messages.
void PrintTo(const StartUpCase& c, std::ostream* out) { *out << StartUpCaseName(c); }

class StartUpSequence : public MainFrameLoginTest, public testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpSequence, LoginThenNoticesWhenSentThenDisclaimer) {
  const StartUpCase c = GetParam();
  if (c.notices) {
    server.AddNotice(ToGbk(QStringLiteral("今晚交易系统升级。")));
    server.AddNotice(ToGbk(QStringLiteral("请注意风险。")));
  }
  SetLoginName(kTrader);
  // Written before start-up, so `before` holds the disk state that start-up must leave untouched.
  CConfigManager::instance()->SaveAll();
  const auto before = SettingsFiles();
  ASSERT_FALSE(before.empty());

  QString noticeText;
  bool disclaimerRegistered = false;
  // Each step answers the dialog that OnStartupMessage opens; Done afterwards checks that each
  // step ran.
  ModalScript script;
  script.On<CLoginDlg>([&](CLoginDlg& dlg) {
    EXPECT_EQ(frame->m_pStartupLoginDlg, &dlg);
    EXPECT_EQ(dlg.m_bLockMode, 0);
    EXPECT_EQ(dlg.UserEdit()->text(), QString::fromUtf8(kTrader));
    // The user name comes pre-filled from SetLoginName, so focus starts on the password.
    EXPECT_EQ(dlg.focusWidget(), dlg.PasswordEdit());
    Type(dlg.PasswordEdit(), QString::fromUtf8(kPassword));
    Click(dlg, 1018);
  });
  if (c.notices) {
    script.On<CRZImportentNoticeDlg>([&](CRZImportentNoticeDlg& dlg) {
      // The start-up login pointer is already cleared by the time notices show.
      EXPECT_EQ(frame->m_pStartupLoginDlg, nullptr);
      noticeText = dlg.NoticeEdit()->text();
      Click(dlg, 1349);
    });
  }
  script.On<CMZTKDlg>([&](CMZTKDlg& dlg) {
    // Recorded inside the step, since the registry holds the disclaimer only while it is open.
    disclaimerRegistered = frame->LoginWindows().Disclaimer() == &dlg;
    if (c.end == Accept) Click(dlg, 1080);
    if (c.end == Refuse) Click(dlg, 1082);
    if (c.end == CloseBox) dlg.close();
  });
  script.Start();
  // The whole sequence runs modally inside this call, which returns 1 for every ending.
  EXPECT_EQ(frame->OnStartupMessage(), 1);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(CGlobleDataManager::instance()->m_bInit.load());
  EXPECT_EQ(VersionLines(), 1);
  // The two notices arrive as one text, joined with no separator.
  EXPECT_EQ(noticeText, c.notices ? QStringLiteral("今晚交易系统升级。请注意风险。") : QString());
  EXPECT_TRUE(disclaimerRegistered);
  const CConfig& cfg = *CConfigManager::instance();
  EXPECT_EQ(frame->LoginWindows().LoginDlg(), nullptr);
  EXPECT_EQ(frame->LoginWindows().Disclaimer(), nullptr);
  EXPECT_EQ(cfg.m_bSvrLogin.load(), 1);
  EXPECT_TRUE(boxes.empty()) << "no exit question";
  PumpMessages();
  // Only Accept keeps the program; Refuse and CloseBox close it once messages are pumped.
  EXPECT_EQ(frame->IsClosing(), c.end != Accept);
  // No exit report went to the back office, and no settings file was written.
  EXPECT_EQ(BackOfficeBatchNoAfterAllSent(), 3);
  EXPECT_TRUE(SettingsFiles() == before);
}

// Four of the six notice and ending pairings are run.
INSTANTIATE_TEST_SUITE_P(Ends, StartUpSequence,
                         testing::Values(StartUpCase{false, Accept}, StartUpCase{true, Accept},
                                         StartUpCase{false, Refuse}, StartUpCase{true, CloseBox}),
                         [](const testing::TestParamInfo<StartUpCase>& info) { return StartUpCaseName(info.param); });

// True closes the login window; false clicks button 1024. Both must close the program with no
// question asked.
class LeavingTheStartUpLogin : public MainFrameLoginTest, public testing::WithParamInterface<bool> {};

TEST_P(LeavingTheStartUpLogin, ClosesWithoutQuestionOrDisclaimer) {
  const bool closeBox = GetParam();
  ModalScript script;
  script.On<CLoginDlg>([&](CLoginDlg& dlg) {
    if (closeBox)
      dlg.close();
    else
      Click(dlg, 1024);
  });
  script.Start();
  EXPECT_EQ(frame->OnStartupMessage(), 1);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(VersionLines(), 1) << "logged also when the trader leaves";
  EXPECT_EQ(frame->m_pStartupLoginDlg, nullptr);
  // Set to 1 by leaving the login, which is why the close shows no box.
  EXPECT_EQ(CConfigManager::instance()->m_bExitNoAsk, 1);
  ASSERT_TRUE(Until([&] { return frame->IsClosing(); }));
  EXPECT_TRUE(boxes.empty());
  // The close still saved the settings, though no link existed to send a report.
  EXPECT_EQ(g_pSvrSpi, nullptr) << "no link was made";
  // The close sequence saved the settings.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(CConfigManager::instance()->FilePath("loginconfig.xml"))));
}

INSTANTIATE_TEST_SUITE_P(ExitButtonOrCloseBox, LeavingTheStartUpLogin, testing::Bool());

TEST_F(MainFrameLoginTest, LockHidesTheProgramUntilTheRightPassword) {
  frame->showMaximized();
  QDialog popup(frame.get());  // a non-modal window of the frame, as the popup order window
  popup.setWindowTitle(QStringLiteral("popup"));
  popup.show();
  QWidget loose;  // a window of its own
  loose.show();
  QDialog unseen(frame.get());  // never shown: stays hidden
  ASSERT_TRUE(LogInDirectly());
  const std::string user = CConfigManager::instance()->GetUserID();

  ModalScript script;
  script.On<CLoginDlg>([&](CLoginDlg& dlg) {
    EXPECT_TRUE(dlg.m_bLockMode);
    // Parentless, so the lock screen stays visible while the frame and its windows are hidden.
    EXPECT_EQ(dlg.parent(), nullptr);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(loose.isVisible());
    EXPECT_EQ(frame->LoginWindows().LoginDlg(), &dlg);
    EXPECT_EQ(dlg.UserEdit()->text(), QString::fromUtf8(kTrader));
    EXPECT_FALSE(dlg.UserEdit()->isEnabled());
    GrabPng(dlg, "lock-screen-running.png");
    Type(dlg.PasswordEdit(), QStringLiteral("wrong"));
    Click(dlg, 1018);
  });
  // This step runs once the wrong password's box has been recorded, with the lock screen still
  // modal.
  script.Then([&] { return !boxes.empty(); },
              [&] {
                CLoginDlg* dlg = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
                ASSERT_NE(dlg, nullptr) << "still locked after a wrong password";
                EXPECT_EQ(boxes[0].text, QStringLiteral("用户名或密码错误"));
                EXPECT_FALSE(frame->isVisible());
                Type(dlg->PasswordEdit(), QString::fromUtf8(kPassword));
                Click(*dlg, 1018);
              });
  script.Start();
  // The lock runs modally inside trigger, and the script's steps answer it there.
  frame->CommandAction(ID_MENU_LOCK)->trigger();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->isMaximized());
  EXPECT_TRUE(popup.isVisible());
  EXPECT_TRUE(loose.isVisible());
  // Only windows that were visible before the lock are shown again.
  EXPECT_FALSE(unseen.isVisible());
  EXPECT_EQ(frame->LoginWindows().LoginDlg(), nullptr);
  // Back to 0 after unlocking, so a later close asks the question again.
  EXPECT_EQ(CConfigManager::instance()->m_bExitNoAsk, 0);
  EXPECT_EQ(CConfigManager::instance()->GetUserID(), user);
  PumpMessages();
  EXPECT_FALSE(frame->IsClosing()) << "the program keeps running";
  EXPECT_TRUE(g_pSvrSpi->IsLoggedIn());
}

// The orders of one batch, as the batch cancel dialog lists them; cancels
// are recorded.
class BatchOfTwo : public ordercancel::IOrderActions {
 public:
  // OrdersOfBatch returns orders only for 12, and NewBatchNo hands out 13.
  static constexpr int32_t kBatch = 12;
  bool SendDelOrder(CST::OrderData& order, std::string&) override {
    cancels.push_back(order);
    return true;
  }
  bool ChangePrice(CST::OrderData&, std::string&) override { return true; }
  bool CheckNewPrice(const CST::OrderData&, double, std::string&) override { return true; }
  CGlobleData::SentFiling FileForSentOrder(const CST::OrderData&, bool, CST::OrderData&) override {
    return CGlobleData::SentFiling::kUnknown;
  }
  int32_t NewBatchNo() override { return kBatch + 1; }
  std::vector<CST::OrderData> OrdersOfBatch(int32_t batch) override {
    std::vector<CST::OrderData> out;
    if (batch != kBatch) return out;
    // Two orders: accounts 80010001 and 80010002, volumes 2 and 4, local numbers 1 and 2, system
    // numbers 101 and 102.
    for (int i = 1; i <= 2; ++i) {
      CST::OrderData o;
      o.set_account_no("8001000" + std::to_string(i));
      o.set_contract("rb2410");
      o.set_exch("SHFE");
      o.set_bs_flag("0");
      o.set_eo_flag("0");
      o.set_sh_flag("0");
      o.set_vol(2 * i);
      o.set_price(3650);
      o.set_algo_no(batch);
      o.set_front_id(1);
      o.set_session_id(1);
      o.set_local_no(i);
      o.set_sys_order(std::to_string(100 + i));
      o.set_status(CST::ORDER_STATUS_ENTERED);
      out.push_back(o);
    }
    return out;
  }
  std::vector<CST::OrderData> cancels;
};

// What the screen shows of a window: the platform's grab of it.
QImage OnScreen(QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage(); }
// One colour throughout: nothing drawn on it.
bool Blank(const QImage& picture) {
  // A null grab is never blank, so a failed grab cannot pass a check that wants a covered window.
  if (picture.isNull()) return false;
  const QRgb first = picture.pixel(0, 0);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, y) != first) return false;
  return true;
}

// The lock comes while the batch cancel dialog runs, by the auto-lock count
// (true) or by the lock command: the dialog's run goes on, but nothing of it
// shows on screen until the unlock gives it back, working.
class LockOverModalDialog : public MainFrameLoginTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Set before the base SetUp creates the frame, so the frame's count starts with these periods
    // and a lock time of 10.
    periods.Set({0, 20});
    CConfigManager::instance()->m_SystemParametorSet.set_locktime(10);
    MainFrameLoginTest::SetUp();
  }
  ScopedTimerPeriods periods;
};

TEST_P(LockOverModalDialog, CoversItAndGivesItBackWorking) {
  const bool byCount = GetParam();
  frame->showMaximized();
  ASSERT_TRUE(LogInDirectly());
  BatchOfTwo orders;
  CBatchCancelOrderDlg batch(*CGlobleDataManager::instance(), orders, frame.get());
  batch.m_nBatchNo = BatchOfTwo::kBatch;
  ModalScript script;
  script.Then([&] { return QApplication::activeModalWidget() == &batch; },
              [&] {
                ASSERT_EQ(batch.Grid().GetRowCount(), 2);
                // Waits until the orders are drawn, so the later blank check shows the cover and
                // not an unpainted window.
                ASSERT_TRUE(Until([&] { return !Blank(OnScreen(batch)); }, std::chrono::milliseconds(2000)));
                if (byCount)
                  PostWindowMessage<WM_USER_ACTIVITY>(frame->GetSafeHwnd(), 0, 0);  // then the mouse stays still
                else
                  frame->CommandAction(ID_MENU_LOCK)->trigger();
              });
  script.On<CLoginDlg>([&](CLoginDlg& dlg) {
    EXPECT_TRUE(dlg.m_bLockMode);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(batch.isVisible()) << "its run goes on";
    EXPECT_TRUE(Until([&] { return Blank(OnScreen(batch)); }, std::chrono::milliseconds(2000)))
        << "the orders show under the lock";
    // The title is emptied while locked, and the original title returns after the unlock.
    EXPECT_TRUE(batch.windowTitle().isEmpty());
    EXPECT_FALSE(Blank(OnScreen(dlg)));
    // A size change or a control shown meanwhile stays under the cover.
    batch.resize(batch.size() + QSize(40, 20));
    QLabel late(QStringLiteral("80010001"), &batch);
    late.show();
    EXPECT_TRUE(Until([&] { return Blank(OnScreen(batch)); }, std::chrono::milliseconds(2000)))
        << "a later control shows under the lock";
    GrabPng(batch, byCount ? "lock-over-modal-count.png" : "lock-over-modal-command.png");
    Type(dlg.PasswordEdit(), QString::fromUtf8(kPassword));
    Click(dlg, 1018);
  });
  bool shownAgain = false;
  script.Then([&] { return QApplication::activeModalWidget() == &batch && frame->isVisible(); },
              [&] {
                shownAgain = Until([&] { return !Blank(OnScreen(batch)); }, std::chrono::milliseconds(2000));
                EXPECT_EQ(batch.windowTitle(), QStringLiteral("批量撤单"));
                // The unlock removes the cover from the dialog.
                EXPECT_EQ(batch.findChild<CLockCover*>(), nullptr);
                Click(batch, IDC_BATCH_CONFIRM);
              });
  script.Start();
  // The script's steps all run inside this modal loop. Accepted means the confirm click after the
  // unlock ended it.
  EXPECT_EQ(batch.exec(), QDialog::Accepted) << "the modal run outlived the lock";
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(orders.cancels.size(), 2u) << "the confirm click after the unlock cancelled the batch";
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(frame->LoginWindows().IsLocked());
}

INSTANTIATE_TEST_SUITE_P(ByTheCountOrTheCommand, LockOverModalDialog, testing::Bool());

TEST_F(MainFrameLoginTest, ClosingTheLockScreenEndsTheProgramWithReportAndSettings) {
  frame->showMaximized();
  ASSERT_TRUE(LogInDirectly());
  const QString loginFile = QString::fromStdString(CConfigManager::instance()->FilePath("loginconfig.xml"));
  // Absent at first, so its presence later proves that the close saved it.
  ASSERT_FALSE(QFileInfo::exists(loginFile));
  ModalScript script;
  script.On<CLoginDlg>([](CLoginDlg& dlg) { dlg.close(); });
  script.Start();
  frame->CommandAction(ID_MENU_LOCK)->trigger();
  EXPECT_TRUE(script.Done());
  ASSERT_TRUE(Until([&] { return frame->IsClosing(); }));
  EXPECT_TRUE(boxes.empty()) << "no exit question";
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(QFileInfo::exists(loginFile)) << "settings saved";
  // 7 is the fixture's starting value, so its arrival shows the exit report went out. In
  // StartUpSequence the server stays at 3.
  EXPECT_TRUE(Until([&] { return server.MaxBatchNo(kTrader) == 7; })) << "exit report sent";
}

// The auto-lock count at 20 ms a second, a lock time of 10 s.
class OneLockScreen : public MainFrameLoginTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    periods.Set({0, 20});
    CConfigManager::instance()->m_SystemParametorSet.set_locktime(10);
    MainFrameLoginTest::SetUp();
  }
  // Counts visible top-level login dialogs, the lock screens on show at this moment.
  static int LockScreens() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<CLoginDlg*>(w) != nullptr && w->isVisible();
    return n;
  }
  ScopedTimerPeriods periods;
};

// A lock by hand while the count runs (true), or the count's lock and then
// the lock command: one lock screen, no count under it, the frame hidden
// until the right password opens it, and the box back at the lock time.
TEST_P(OneLockScreen, WhateverLocksFirstTheOtherOpensNoSecond) {
  const bool byHand = GetParam();
  frame->showMaximized();
  ASSERT_TRUE(LogInDirectly());
  CQuoteFormView* view = frame->m_pQuoteView;
  ASSERT_NE(view, nullptr);
  PostWindowMessage<WM_USER_ACTIVITY>(frame->GetSafeHwnd(), 0, 0);  // a mouse movement arms the count
  ASSERT_TRUE(Until([&] { return view->IsAutoLockRunning(); }));

  // What happens under the lock, seen every 5 ms.
  int most = 0;
  bool shownUnderLock = false;
  bool unlocked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const int open = LockScreens();
    most = std::max(most, open);
    shownUnderLock = shownUnderLock || (open > 0 && frame->isVisible());
  });
  watch.start(5);
  // An outer lock screen that never opens must not hang the test.
  bool stuck = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    stuck = true;
    while (CLoginDlg* dlg = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget())) dlg->QDialog::done(0);
  });

  bool countUnderLock = true;
  QElapsedTimer locked;
  ModalScript script;
  script.On<CLoginDlg>([&](CLoginDlg& dlg) {
    EXPECT_TRUE(dlg.m_bLockMode);
    locked.start();
    // Read as the lock screen opens, and combined with a second reading after 400 ms.
    countUnderLock = view->IsAutoLockRunning();
    PostWindowMessage<WM_USER_ACTIVITY>(frame->GetSafeHwnd(), 0, 0);  // refused under the lock
    if (!byHand) frame->OnMenuLock();                                 // the lock command on a locked screen
  });
  // The count would have passed 0 twice over.
  script.Then([&] { return locked.elapsed() > 400; },
              [&] {
                countUnderLock = countUnderLock || view->IsAutoLockRunning();
                CLoginDlg* top = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
                ASSERT_NE(top, nullptr);
                Type(top->PasswordEdit(), QString::fromUtf8(kPassword));
                Click(*top, 1018);
              });
  script.Start();
  watchdog.start(15000);
  if (byHand) {
    // Part-way through the count.
    ASSERT_TRUE(Until([&] { return view->LockCount() <= 8; }));
    frame->CommandAction(ID_MENU_LOCK)->trigger();
  }
  // The count's own lock opens in here.
  unlocked = Until([&] { return script.Done() && LockScreens() == 0; });
  watchdog.stop();
  watch.stop();
  EXPECT_TRUE(unlocked);
  EXPECT_FALSE(stuck) << "a lock screen stayed after the right password";
  EXPECT_EQ(most, 1) << "lock screens at once";
  EXPECT_FALSE(shownUnderLock) << "the frame showed while a lock screen was up";
  EXPECT_FALSE(countUnderLock) << "the count ran under the lock";
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->LoginWindows().LoginDlg(), nullptr);
  EXPECT_FALSE(frame->LoginWindows().IsLocked());
  // The lock time until the mouse moves; then the count runs again.
  EXPECT_FALSE(view->IsAutoLockRunning());
  // After unlocking, the box shows the full lock time again and the count stays stopped until a
  // mouse movement.
  EXPECT_EQ(view->AutoLockBox()->text(), QStringLiteral("10 秒以后自动锁屏"));
  PostWindowMessage<WM_USER_ACTIVITY>(frame->GetSafeHwnd(), 0, 0);
  PumpMessages();
  EXPECT_TRUE(view->IsAutoLockRunning());
  // Clicking the box stops the count, so no lock follows once the test ends.
  QTest::mouseClick(view->AutoLockBox(), Qt::LeftButton);  // no more locks in this test
  EXPECT_FALSE(view->IsAutoLockRunning());
  EXPECT_FALSE(frame->IsClosing());
  EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(ByHandOrByTheCount, OneLockScreen, testing::Bool());

TEST_F(MainFrameLoginTest, PasswordCommandGetsItsAnswerWhileOpenAndDropsLaterOnes) {
  ASSERT_TRUE(LogInDirectly());
  ModalScript script;
  script.On<CModifyAuthPass>([&](CModifyAuthPass& dlg) {
    EXPECT_EQ(frame->m_pModifyAuthPass, &dlg);
    EXPECT_EQ(dlg.parent(), frame.get());
    // The wrong old password brings a refusal box. The dialog stays open with its fields, and the
    // second step retries.
    Type(dlg.OldEdit(), QStringLiteral("not-it"));
    Type(dlg.NewEdit(), QStringLiteral("fresh2"));
    Type(dlg.RepeatEdit(), QStringLiteral("fresh2"));
    // Button 1355 submits the change.
    Click(dlg, 1355);
  });
  script.Then([&] { return boxes.size() == 1; },
              [&] {
                CModifyAuthPass* dlg = qobject_cast<CModifyAuthPass*>(QApplication::activeModalWidget());
                ASSERT_NE(dlg, nullptr) << "a refusal keeps the dialog";
                EXPECT_EQ(dlg->OldEdit()->text(), QStringLiteral("not-it"));
                Type(dlg->OldEdit(), QString::fromUtf8(kPassword));
                Click(*dlg, 1355);
              });
  script.Start();
  frame->CommandAction(ID_MENU_MODIFY_PASSWORD)->trigger();
  EXPECT_TRUE(script.Done());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, QStringLiteral("修改密码成功"));
  EXPECT_EQ(frame->m_pModifyAuthPass, nullptr);
  // The server now accepts the new password, so the change reached the back office.
  EXPECT_TRUE(server.CheckPassword(kTrader, "fresh2"));

  // An answer after the dialog closed goes nowhere; the frame frees its text.
  PostWindowMessage<WM_MODIFY_PASS_RESULT>(frame->GetSafeHwnd(), 1, std::make_unique<std::string>("late"));
  PumpMessages();
  // No new box: the late answer was dropped.
  EXPECT_EQ(boxes.size(), 2u);
}

}  // namespace
