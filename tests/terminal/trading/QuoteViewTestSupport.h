// Quote board window tests: the shipped grid layouts in the test's folder, a
// clean store and quote tabs per test, a main window that records what the
// board sends it and routes other messages by handle, a stand-in lock screen,
// and helpers that build quotes and drive the widgets.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "QuoteFormView.h"
#include "QuoteViewLogic.h"
#include "ShellTestSupport.h"
#include "StoreTestAccess.h"
#include "TestWait.h"
#include "TradingMessages.h"
#include "TradingTestStores.h"
#include "WinApi.h"
#include "WindowRegistry.h"
#include "WindowTestHub.h"

namespace quotetest {

inline std::string SourceFile(const std::string& relative) {
  // From the absolute path the build gives: __FILE__ is relative when ccache
  // rewrites paths.
  QFile f(QStringLiteral(KESTRUM_PROGRAM_FILES "/../../../") + QString::fromStdString(relative));
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  return f.readAll().toStdString();
}

// The main window: records its messages (a quote click's contract, price
// text and side copied while they are valid) and routes the others by handle.
class QuoteHub : public WindowTestHub {
 public:
  // A quote click: w the contract, l the price as the order entry takes it.
  struct Msg {
    UINT msg;
    QString w;
    QString l;
    QuoteOrderSide side = QuoteOrderSide::Buy;
    QuoteToOrder click;  // as sent
  };
  QuoteHub() {
    route = &CWindowRegistry::Dispatch;
    isWindow = &CWindowRegistry::IsWindow;
    // The GUI thread pumps from its event loop, as under the main frame.
    onWakeUp = [this] {
      QMetaObject::invokeMethod(
          &m_pump, [] { PumpMessages(); }, Qt::QueuedConnection);
    };
    onMessage = [this](const Message& in) -> LRESULT {
      Msg m;
      m.msg = in.msg;
      if (in.msg == WM_QUOTE_PRICE_TO_ORDER) {
        if (const auto click = ReadPayload<WM_QUOTE_PRICE_TO_ORDER>(in.wParam, in.lParam)) {
          m.w = FromGbk(click->contract);
          m.l = QString::fromStdString(QuoteToOrderPriceText(*click));
          m.side = click->side;
          m.click = *click;
        }
      }
      got.push_back(m);
      return 0;
    };
  }
  std::vector<Msg> Of(UINT msg) const {
    std::vector<Msg> out;
    for (const Msg& m : got)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
  std::vector<Msg> got;

 private:
  QObject m_pump;
};

// A text of the core (GBK) from a UTF-8 literal.
inline std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

inline CGlobleData& Store() { return *CGlobleDataManager::instance(); }
inline CConfig& Cfg() { return *CConfigManager::instance(); }

inline CST::MarketData Quote(const std::string& code, double last, double settlement = 3650) {
  CST::MarketData q;
  q.set_instrumentid(code);
  q.set_exchangeid("SHFE");
  q.set_lastprice(last);
  q.set_presettlementprice(settlement);
  q.set_bidprice1(last - 1);
  q.set_bidvolume1(11);
  q.set_askprice1(last + 1);
  q.set_askvolume1(22);
  q.set_upperlimitprice(settlement + 200);
  q.set_lowerlimitprice(settlement - 200);
  q.set_openprice(settlement);
  q.set_highestprice(last + 5);
  q.set_lowestprice(last - 5);
  q.set_volume(100);
  return q;
}

inline CST::ContractData Contract(const std::string& code, int decimal, const std::string& exch = "SHFE") {
  CST::ContractData c;
  c.set_contract(code);
  c.set_exch(exch);
  c.set_decimal(decimal);
  int multiple = 1;
  for (int i = 0; i < decimal; ++i) multiple *= 10;
  c.set_multiple(multiple);
  c.set_hands(10);
  c.set_step(1);
  return c;
}

inline void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    PumpMessages();
  }
}

class QuoteViewTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("config"))));
    for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"}) {
      const std::string text = SourceFile(std::string("terminal/res/program/config/") + name);
      ASSERT_FALSE(text.empty());
      QFile f(QString::fromStdString(Path(std::string("config/") + name)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(text.data(), static_cast<qint64>(text.size()));
    }
    ClearStore();
    Cfg().m_SystemParametorSet.set_locktime(300);
    Cfg().m_InterFaceSet.set_taviorderstype(0);
    TestOrderWindows().SetPanel(nullptr);
    // The test ticks the view itself.
    timerPeriods.Set({3600 * 1000, 3600 * 1000});
    lockRunner.Set([this](QWidget* main) {
      lockedWith.push_back(main);
      return IDOK;
    });
    InstallWindowHandler(hub.Handle(), &hub);
  }
  void TearDown() override {
    PumpMessages();
    UninstallWindowHandler();
    ClearStore();
    TestOrderWindows().SetPanel(nullptr);
    ShellTest::TearDown();
  }
  static void ClearStore() {
    StoreTestAccess(Store()).m_mapMarket.Clear();
    StoreTestAccess(Store()).m_mapContract.Clear();
    std::vector<CST::MarketData> drained;
    Store().TakeQuoteQueue(drained);
    Cfg().SetQuoteTabs({});
  }

  std::unique_ptr<CQuoteFormView> MakeView(int w = 1000, int h = 300) {
    auto view = std::make_unique<CQuoteFormView>(TestStore(), TestConfig(), TestOrderWindows(), TestLoginWindows());
    view->resize(w, h);
    view->OnInitialUpdate();
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    Settle();
    return view;
  }

  // A quote through the store, as the market-data thread hands it over.
  static void Feed(const CST::MarketData& quote) {
    CST::MarketData copy(quote);
    Store().OnMarketData(copy);
  }

  QuoteHub hub;
  std::vector<QWidget*> lockedWith;
  ScopedTimerPeriods timerPeriods;
  ScopedLockRunner lockRunner;
};

}  // namespace quotetest
