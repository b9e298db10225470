#include "VantorApp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include "Config.h"
#include "ConnectZephSvrSpi.h"
#include "CrashDump.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "MainFrame.h"
#include "WinMessages.h"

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
  QSettings profile(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Kestrum"));
  for (int i = 1; i <= 4; ++i) {
    const QString file = profile.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
    if (!file.isEmpty()) m_RecentFiles << file;
  }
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
  PostMessage(frame->GetSafeHwnd(), WM_STARTUP_LOGIN, 0, 0);
  return true;
}

int CvantorApp::ExitInstance() {
  qApp->removeEventFilter(this);
  UninstallWindowHandler();
  // The link's thread must not call into the stores during static teardown.
  ReleaseSvrLink();
  // The order dialog is a widget: it goes while Qt still runs.
  CConfig& cfg = *CConfigManager::instance();
  delete cfg.m_pMainOrderDlg;
  cfg.m_pMainOrderDlg = nullptr;
  CGlobleDataManager::instance()->Exit();
  delete m_pMainFrame;
  m_pMainFrame = nullptr;
  return 0;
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
    const LPARAM xy = static_cast<LPARAM>((static_cast<uint32_t>(pos.y() & 0xFFFF) << 16) |
                                          static_cast<uint32_t>(pos.x() & 0xFFFF));
    PostMessage(m_pMainFrame->GetSafeHwnd(), WM_USER_ACTIVITY, keys, xy);
  }
  return QObject::eventFilter(watched, event);
}

int RunKestrum(int argc, char** argv) {
  QApplication app(argc, argv);
  CvantorApp theApp;
  if (!theApp.InitInstance()) return 1;
  const int rc = app.exec();
  theApp.ExitInstance();
  return rc;
}
