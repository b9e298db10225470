#include "VantorApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include "Config.h"
#include "ConnectZephSvrSpi.h"
#include "CrashDump.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "MainFrame.h"
#include "SpeedTest.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  // Async-signal-safe: the GUI thread reads the pipe.
  ssize_t ignored = write(g_signalPipe[1], &byte, 1);
  (void)ignored;
}
}  // namespace

CvantorApp::CvantorApp() = default;

CvantorApp::~CvantorApp() {
  if (m_pMainFrame != nullptr) ExitInstance();
}

bool CvantorApp::InitInstance() {
  QApplication::setApplicationName(QStringLiteral("Kestrum"));
  // The lock screen hides the frame: only the close sequence ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  CConfig& cfg = *CConfigManager::instance();
  cfg.LoadAll();
  InstallCrashHandler();

  CMainFrame* frame = new CMainFrame;
  if (!frame->OnCreate()) {
    delete frame;
    return false;
  }
  m_pMainFrame = frame;
  // Without a window manager a maximise request does nothing: start at the
  // screen's size all the same.
  if (QScreen* screen = QGuiApplication::primaryScreen()) frame->setGeometry(screen->availableGeometry());
  frame->showMaximized();
  frame->setWindowTitle(MainFrameTitle(FromGbk(cfg.m_strVersion)));
  InstallWindowHandler(frame->GetSafeHwnd(), frame);
  qApp->installEventFilter(this);
  PostWindowMessage<WM_STARTUP_LOGIN>(frame->GetSafeHwnd());
  return true;
}

int CvantorApp::ExitInstance() {
  qApp->removeEventFilter(this);
  UninstallWindowHandler();
  // The link's thread must not call into the stores during static teardown.
  ReleaseSvrLink();
  // The order dialog is a widget: it goes while Qt still runs.
  if (m_pMainFrame != nullptr) m_pMainFrame->OrderWindows().DeleteMainOrderDlg();
  // A server speed test still running reads the store's engines.
  WaitForSpeedTests(3000);
  CGlobleDataManager::instance()->Exit();
  delete m_pMainFrame;
  m_pMainFrame = nullptr;
  return 0;
}

void CvantorApp::CloseOnTerminationSignals() {
  if (g_signalPipe[0] >= 0 || pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  QSocketNotifier* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (m_pMainFrame == nullptr) return;
    GuiLog(QStringLiteral("收到结束信号，关闭程序"));
    CConfigManager::instance()->m_bExitNoAsk = 1;
    PostWindowMessage<WM_CLOSE>(m_pMainFrame->GetSafeHwnd());
  });
  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool CvantorApp::eventFilter(QObject* watched, QEvent* event) {
  // A move reaches the filter once per widget it propagates through; the
  // window-level delivery counts it once.
  if (event->type() == QEvent::MouseMove && watched->isWindowType() && m_pMainFrame != nullptr) {
    const QMouseEvent* move = static_cast<const QMouseEvent*>(event);
    WPARAM keys = 0;
    if (move->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
    if (move->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
    if (move->buttons() & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (move->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (move->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
    const QPoint pos = move->position().toPoint();
    const LPARAM xy =
        static_cast<LPARAM>((static_cast<uint32_t>(pos.y() & 0xFFFF) << 16) | static_cast<uint32_t>(pos.x() & 0xFFFF));
    PostWindowMessage<WM_USER_ACTIVITY>(m_pMainFrame->GetSafeHwnd(), keys, xy);
  }
  return QObject::eventFilter(watched, event);
}

int RunKestrum(int argc, char** argv) {
  QApplication app(argc, argv);
  CvantorApp theApp;
  if (!theApp.InitInstance()) return 1;
  theApp.CloseOnTerminationSignals();
  const int rc = app.exec();
  theApp.ExitInstance();
  return rc;
}
