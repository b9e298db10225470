// Login window tests: the simulator's back office on a free loopback port
// with the known trader, a stand-in main window that records what reaches it,
// and a driver for modal runs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BackOfficeLinkAdapter.h"
#include "Config.h"
#include "ConnectZephSvrSpi.h"
#include "GlobleData.h"
#include "LoginDlg.h"
#include "LoginWindows.h"
#include "ModifyAuthPass.h"
#include "SampleUser.h"
#include "ShellTestSupport.h"
#include "TestWait.h"
#include "WinApi.h"
#include "WinMessages.h"
#include "WindowTestHub.h"
#include "backoffice/BackOfficeServer.h"

// Types text into the widget key by key, as an input method delivers it
// (also characters that have no key of their own).
inline void TypeText(QWidget* widget, const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, n));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text.mid(i, n));
    QCoreApplication::sendEvent(widget, &release);
    i += n - 1;
  }
}

// A window picture under the build tree, for a person to look at.
inline QString GrabPng(QWidget& w, const char* name) {
  const QString path = QDir::currentPath() + "/" + name;
  w.grab().save(path);
  return path;
}

// Scripts what happens inside modal runs: each step waits until its
// condition holds, then acts once. Steps may open modal runs of their own;
// the following steps then act inside those.
class ModalScript : public QObject {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  ModalScript() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
  }
  ~ModalScript() override { m_timer.stop(); }
  ModalScript& Then(std::function<bool()> ready, std::function<void()> act) {
    m_steps.push_back(Step{std::move(ready), std::move(act)});
    return *this;
  }
  // Acts on the top modal dialog of class T once it runs.
  template <class T>
  ModalScript& On(std::function<void(T&)> act) {
    return Then([] { return qobject_cast<T*>(QApplication::activeModalWidget()) != nullptr; },
                [act] { act(*qobject_cast<T*>(QApplication::activeModalWidget())); });
  }
  void Start() {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    m_timer.start();
  }
  bool Done() const { return m_next == m_steps.size(); }
  size_t StepsDone() const { return m_next; }

 private:
  void Tick() {
    if (std::chrono::steady_clock::now() > m_deadline) {
      m_timer.stop();
      ADD_FAILURE() << "modal script stuck before step " << m_next;
      // Unwind every modal run so that the test ends.
      while (QDialog* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->QDialog::done(0);
      return;
    }
    if (m_starting || m_next >= m_steps.size() || !m_steps[m_next].ready()) return;
    // The action may open a modal run of its own. A timer never fires again
    // while its own handler runs, so the action runs from a separate timer
    // and the ticks go on with the next steps inside that run.
    const std::function<void()> act = m_steps[m_next].act;
    ++m_next;
    m_starting = true;
    QTimer::singleShot(0, this, [this, act] {
      m_starting = false;
      act();
    });
  }
  QTimer m_timer;
  std::vector<Step> m_steps;
  size_t m_next = 0;
  bool m_starting = false;
  std::chrono::steady_clock::time_point m_deadline;
};

// The login windows of the tests without a main frame, with the
// application's link. The back-office link outlives each test and asks the
// registry its login dialog was made with, so both live as long as the process.
inline CLoginWindows& LoginTestWindows() {
  static CLoginWindows* windows = [] {
    CLoginWindows* made = new CLoginWindows;
    made->SetBackOfficeLink(
        new CBackOfficeLinkAdapter(*CConfigManager::instance(), *CGlobleDataManager::instance(), *made));
    return made;
  }();
  return *windows;
}

// The main window as the login windows see it: records every message and
// hands the login and password answers on as the frame does.
class RecordingMainWindow : public WindowTestHub {
 public:
  struct Msg {
    UINT msg;
    WPARAM wParam;
    bool hasText;
    std::string text;
  };
  RecordingMainWindow() {
    // The GUI thread pumps from its event loop, as under the main frame.
    onWakeUp = [this] {
      QMetaObject::invokeMethod(
          &m_pump, [] { PumpMessages(); }, Qt::QueuedConnection);
    };
    onMessage = [this](const Message& in) -> LRESULT {
      Msg m{in.msg, in.wParam, false, std::string()};
      if (in.msg == WM_SVR_LOGIN_RESULT) {
        if (const auto text = ReadPayload<WM_SVR_LOGIN_RESULT>(in.wParam, in.lParam)) m.hasText = true, m.text = *text;
        got.push_back(m);
        LoginTestWindows().DeliverSvrLoginResult(in.wParam, in.lParam);
        return 0;
      }
      if (in.msg == WM_MODIFY_PASS_RESULT) {
        if (const auto text = TakePayload<WM_MODIFY_PASS_RESULT>(in.wParam, in.lParam))
          m.hasText = true, m.text = *text;
        got.push_back(m);
        if (passwordDialog != nullptr)
          passwordDialog->OnModifyPassResult(WParamValue<WM_MODIFY_PASS_RESULT>(in.wParam), m.text);
        return 0;
      }
      got.push_back(m);
      return 0;
    };
  }
  // Counted in got, which a test may clear.
  int Count(UINT msg) const {
    int n = 0;
    for (const Msg& m : got) n += m.msg == msg ? 1 : 0;
    return n;
  }
  std::vector<Msg> got;
  CModifyAuthPass* passwordDialog = nullptr;

 private:
  QObject m_pump;
};

inline const char* kTrader = kSampleUser;
inline const char* kPassword = "123456";

// A fresh run's login state, the back office listening, and the link
// released after each test.
class LoginTest : public ShellTest {
 protected:
  // The back-office link outlives each test: the windows work on the
  // process-wide settings and store.
  static CConfig& Cfg() { return *CConfigManager::instance(); }
  static CGlobleData& Store() { return *CGlobleDataManager::instance(); }

  void SetUp() override {
    ShellTest::SetUp();
    ResetRunState();
    server.AddTrader(kTrader, kPassword);
    ASSERT_TRUE(server.Open(0));
    CConfig& cfg = *CConfigManager::instance();
    std::strcpy(cfg.m_szAddressAndPort, "127.0.0.1");
    cfg.m_nPort = static_cast<unsigned short>(server.Port());
  }
  void TearDown() override {
    UninstallWindowHandler();
    ReleaseSvrLink();
    g_pSvrSpi = nullptr;
    server.Close();
    ResetRunState();
    ShellTest::TearDown();
  }
  static void ResetRunState() {
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_bExitNoAsk = 0;
    cfg.m_bSvrLogin = 0;
    cfg.ClearNotices();
    cfg.SetUserID("");
    std::memset(cfg.m_szLoginName, 0, sizeof cfg.m_szLoginName);
    LoginTestWindows().KnownPassword().Clear();
    LoginTestWindows().LocalCheckDelay() = CLocalCheckDelay();
  }
  static void SetLoginName(const char* name) {
    LoginNameBlock block{};
    std::strncpy(block.name, name, sizeof block.name - 1);
    CConfigManager::instance()->SetLoginName(block);
  }
  // Logs the trader in as the start-up login would, without its window.
  bool LogInDirectly(const std::string& name = kTrader, const std::string& password = kPassword) {
    Link().RequestLogin(name, password, false);
    return Until([] { return CConfigManager::instance()->m_bSvrLogin.load() != 0; });
  }

  // The link the registry's dialogs send through.
  IBackOfficeLink& Link() const { return *logins->BackOfficeLink(); }

  simbo::BackOfficeServer server;
  // Where the login dialogs register and what a link made here asks; a test
  // with a main frame points it at the frame's.
  CLoginWindows* logins = &LoginTestWindows();
};
