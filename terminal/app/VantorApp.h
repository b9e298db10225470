// The application object: start-up, the mouse-activity filter and exit.
#pragma once

#include <QObject>

class CMainFrame;

// Mouse-key flags of WM_USER_ACTIVITY's wParam.
enum : unsigned { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };

class CvantorApp : public QObject {
  Q_OBJECT
 public:
  CvantorApp();
  ~CvantorApp() override;

  // Needs a QApplication. Loads the settings, builds and shows the main
  // window and posts WM_STARTUP_LOGIN. False when the frame cannot be made
  // (then no window is left).
  bool InitInstance();
  // After the main loop: closes the hub, releases the back-office link,
  // frees the order dialog, stops the trading store and destroys the frame.
  int ExitInstance();

  CMainFrame* GetMainFrame() const { return m_pMainFrame; }
  // SIGINT, SIGTERM and SIGHUP close the program the usual way, without the
  // question (nobody is there to answer it): reports and settings are kept.
  void CloseOnTerminationSignals();

 protected:
  // One WM_USER_ACTIVITY per mouse move, with the move's keys and position.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CMainFrame* m_pMainFrame = nullptr;
};

// The program: a QApplication, InitInstance, the loop, ExitInstance.
int RunKestrum(int argc, char** argv);
