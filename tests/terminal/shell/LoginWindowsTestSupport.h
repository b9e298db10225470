// Fixture of the client-login and communication-settings window tests: the
// main frame as the window hub's handler, short library waits, clean server
// and account lists, and simulated exchanges on free loopback ports.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "GbkText.h"
#include "Hooks.h"
#include "MainFrame.h"
#include "MarketEngine.h"
#include "ShellTestSupport.h"
#include "SimTestSupport.h"
#include "SpeedTest.h"
#include "StoreTestAccess.h"
#include "TestSeams.h"
#include "TestWait.h"
#include "front/SimServer.h"

// Builds a server list entry. The struct is zeroed first so the char fields stay NUL-terminated
// even when ip or broker fill them, since strncpy copies at most size-1 bytes. The port is
// narrowed to unsigned short, so a value of 70000 would become 4464.
inline ServerAddressItem ServerItem(const std::string& ip, int port, const std::string& broker) {
  ServerAddressItem s;
  std::memset(&s, 0, sizeof s);
  std::strncpy(s.ip, ip.c_str(), sizeof s.ip - 1);
  s.port = static_cast<unsigned short>(port);
  std::strncpy(s.brokerid, broker.c_str(), sizeof s.brokerid - 1);
  return s;
}

// Short name for ToGbk, so tests can build the byte strings the windows read and compare in one
// call.
inline std::string G(const QString& text) { return ToGbk(text); }

class LoginWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Shortened library waits and a connect wait of 500 keep the tests that try unreachable
    // servers from stalling.
    waits.Set(TestLibraryWaits());
    connectWait.Set(500);
    CConfig& c = Cfg();
    // The batch-login, trade-server and quote-server lists and the last quote start empty, so any
    // row a test counts comes only from what that test adds.
    c.m_mapBatchLogin.Clear();
    c.m_mapTradeSvr.Clear();
    c.m_mapQuoteSvr.Clear();
    c.m_strLastQuote.clear();
    Store().SetLoginResultDelay(0);
    frame = std::make_unique<CMainFrame>();
    // ASSERT_TRUE returns from SetUp when creation fails, so the window handler is never installed
    // for a frame that did not come up.
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
  }
  void TearDown() override {
    // Order matters here. Speed tests are waited out first, then the store stops and drops its
    // trade link. Its market state is reset, queued messages are pumped while the frame is still
    // the handler, and only then is the handler removed and the frame destroyed.
    WaitForSpeedTests(10000);
    Store().Exit();
    Store().SetTradeLink(nullptr);
    {
      // The market state is replaced while holding the store's own market-state mutex.
      std::lock_guard<std::mutex> guard(StoreTestAccess(Store()).m_MarketStateLock);
      StoreTestAccess(Store()).m_MarketState = AccountState();
    }
    // Messages posted during teardown are handled while the frame still exists to receive them.
    PumpMessages();
    UninstallWindowHandler();
    frame.reset();
    // Last started, first stopped: each puts back the waits it found.
    while (!servers.empty()) servers.pop_back();
    ShellTest::TearDown();
  }

  static CConfig& Cfg() { return *CConfigManager::instance(); }
  static CGlobleData& Store() { return *CGlobleDataManager::instance(); }

  // Each simulated exchange stays owned by servers until TearDown, which keeps the returned
  // reference valid. A failed start is reported with its error text, but the server is still
  // returned.
  sim::SimServer& StartSim() {
    servers.push_back(std::make_unique<SimulatedExchange>());
    std::string error;
    EXPECT_TRUE(servers.back()->Start(SampleMarket(), &error)) << error;
    return servers.back()->Server();
  }

  // Writes an account state straight into the store's account map under the account number, with
  // no login exchange.
  static void SetState(const std::string& account, bool connected, bool loggedIn) {
    AccountState s;
    s.login.set_account_no(account);
    s.connected = connected;
    s.logged_in = loggedIn;
    StoreTestAccess(Store()).m_mapAccount.Set(account, s);
  }

  // A port on loopback that nobody listens on.
  static int ClosedPort();

  // Reads the display text of a cell from the view's model.
  static QString Cell(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
  }
  // Clicks the centre of the cell's visual rect; column 2 unless given.
  static void ClickRow(QTableView* view, int row, int column = 2) {
    const QRect rect = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }
  static void DoubleClickRow(QTableView* view, int row, int column = 2) {
    const QPoint at = view->visualRect(view->model()->index(row, column)).center();
    // The press that a double click follows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // Clicks the check box of the row, where the style draws it.
  static void ClickCheck(QTableView* view, int row) {
    // The option is set up like the item's own, with a check indicator, so the style returns where
    // the box sits inside the row's first cell.
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(view->model()->index(row, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  }

  ScopedLibraryTimings waits;
  ScopedTestConnectWait connectWait;
  std::unique_ptr<CMainFrame> frame;
  std::vector<std::unique_ptr<SimulatedExchange>> servers;
};

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding to port 0 lets the system pick a free loopback port, and getsockname reads back which
// one it chose. Closing the socket then leaves that port with no listener.
inline int LoginWindowTest::ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}
