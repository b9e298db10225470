// Fixture of the settings dialog tests: clean settings records, the shipped
// grid layout files in the test's folder, a store whose logins go to a fake
// library link (so that accounts get login states), and drivers for widgets
// and modal runs.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "SettingsDlgIds.h"
#include "ShellTestSupport.h"
#include "StoreTestAccess.h"

// Takes the store's login requests in place of the trading library.
class SettingsFakeLink : public ITradeLink {
 public:
  bool LoginToServer(CST::ReqLogin&) override { return true; }
  bool LogOutFromServer(CST::ReqLogOut&) override { return true; }
  bool SendOrder(const CST::OrderData&) override { return true; }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  bool QueryFund(const CST::ReqQryFund&, int) override { return true; }
  bool QueryPosition(const CST::ReqQryPositon&, int) override { return true; }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  std::string GetTradingDate(const std::string&) override { return "20240105"; }
};

class SettingsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ClearSettings();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("config"))));
    for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"}) {
      const QString to = QString::fromStdString(Path(std::string("config/") + name));
      QFile::remove(to);
      ASSERT_TRUE(QFile::copy(ShippedLayoutDir() + name, to)) << name;
      QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
  }
  void TearDown() override {
    if (m_bStoreStarted) {
      Store().Exit();
      Store().SetTradeLink(nullptr);
    }
    StoreTestAccess(Store()).m_mapContract.Clear();
    StoreTestAccess(Store()).m_mapVariety.Clear();
    ClearSettings();
    ShellTest::TearDown();
  }

  static CConfig& Cfg() { return *CConfigManager::instance(); }
  static CGlobleData& Store() { return *CGlobleDataManager::instance(); }

  static QString ShippedLayoutDir() { return QStringLiteral(KESTRUM_PROGRAM_FILES "/config/"); }

  static void ClearSettings() {
    CConfig& c = Cfg();
    c.m_mapBatchGroup.clear();
    c.m_InterFaceSet.Clear();
    c.m_SystemParametorSet.Clear();
    c.m_OrderParametorSet.Clear();
    c.m_mapShortcut.clear();
    c.m_mapHotkey.clear();
    c.m_mapContractHands.clear();
    c.m_mapProductHands.clear();
  }

  // Starts a login of each account, as the client-login window does.
  void LoginAccounts(std::initializer_list<const char*> accounts) {
    if (!m_bStoreStarted) {
      Store().SetTradeLink(&m_link);
      ASSERT_TRUE(Store().Init());
      m_bStoreStarted = true;
    }
    for (const char* account : accounts) {
      CST::ReqLogin req;
      req.set_account_no(account);
      req.set_password("123456");
      std::string text;
      ASSERT_TRUE(Store().Login(req, text)) << account;
    }
  }

  template <class T>
  static T* Child(QWidget* w, int id) {
    T* child = w->findChild<T*>(QString::number(id));
    EXPECT_NE(nullptr, child) << id;
    return child;
  }
  // Clicks a button; a check box or radio on its indicator (a wide box takes
  // clicks only on its indicator and text).
  static void Click(QWidget* w, int id) {
    QApplication::processEvents();  // pending layouts, e.g. of a tab just shown
    QAbstractButton* button = Child<QAbstractButton>(w, id);
    if (button == nullptr) return;
    const bool box = qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr;
    QTest::mouseClick(button, Qt::LeftButton, {}, box ? QPoint(6, button->height() / 2) : button->rect().center());
  }
  // Replaces an edit's text by typing, key by key (also characters without a key).
  static void Type(QWidget* w, int id, const QString& text) {
    QLineEdit* edit = Child<QLineEdit>(w, id);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeInto(edit, text);
  }
  static void TypeInto(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(widget, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(widget, &release);
    }
  }
  static void Key(QWidget* w, int key) { QTest::keyClick(w, static_cast<Qt::Key>(key)); }
  // Clicks a cell of a report list.
  static void ClickRow(QTableWidget* list, int row, int column = 0) {
    const QRect r = list->visualRect(list->model()->index(row, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }
  static QStringList Column(QTableWidget* list, int column) {
    QStringList texts;
    for (int r = 0; r < list->rowCount(); ++r) texts << list->item(r, column)->text();
    return texts;
  }

  // Acts on the top modal dialog of class T once it runs; a run that never
  // comes, or is not closed by the act, fails the test and is ended.
  template <class T>
  static void WhenModal(std::function<void(T&)> act) {
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
      if (T* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        act(*dlg);
        if (dlg->isVisible() && QApplication::activeModalWidget() == dlg) {
          ADD_FAILURE() << "the modal run was left open";
          dlg->reject();
        }
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        timer->stop();
        timer->deleteLater();
        ADD_FAILURE() << "no modal run came";
      }
    });
    timer->start();
  }

  // A window picture beside the test program in the build tree, for a person
  // to look at.
  static QString GrabPng(QWidget& w, const char* name) {
    const QString path = QCoreApplication::applicationDirPath() + "/" + name;
    w.grab().save(path);
    return path;
  }

 private:
  SettingsFakeLink m_link;
  bool m_bStoreStarted = false;
};
