// A quote click in the compact layout, end to end: the main frame's quote
// board fed by the simulated market-data front, a real click on a quote cell,
// the frame's quote-to-order path into the compact order panel, and the order
// that its send button puts on the simulated exchange.
#include <QApplication>
#include <QPushButton>
#include <memory>

#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTVirtualRecord.h"
#include "MainFrame.h"
#include "OrderEntryTestSupport.h"
#include "QuoteFormView.h"
#include "QuoteParentDlg.h"
#include "TaviOrderPanelDlg.h"

using namespace ordertest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;

class CompactQuoteClickTest : public EntryWindowTest {
 protected:
  void TearDown() override {
    UninstallWindowHandler();
    frame.reset();
    InstallHub();
    TestConfig().SetQuoteTabs({});
  }

  static QString Cell(CCTQoTGridCtrl& grid, int row, int column) {
    CCTQoTVirtualRecord* model = grid.GetRecord();
    return model->data(model->index(row, column)).toString();
  }
  static sim::Book Book(double bid, double ask) {
    sim::Book book;
    book.bids[0] = {bid, 30};
    book.asks[0] = {ask, 20};
    return book;
  }

  std::unique_ptr<CMainFrame> frame;
};

// With hc2410 in the panel, a click on rb2410's ask makes rb2410 the panel's
// contract: its quote fields, the ask as the price and 买入 belong together,
// and 下单 sends an order for rb2410 at that price.
TEST_F(CompactQuoteClickTest, AQuoteClickMakesTheClickedContractThePanelsAndTheOrderGoesOutForIt) {
  CConfig& cfg = TestConfig();
  cfg.m_InterFaceSet.set_taviorderstype(1);
  cfg.m_InterFaceSet.set_positionafterclickquotation(3);
  cfg.SetQuoteTabs({{ToGbk(QStringLiteral("上期所")), {"rb2410", "hc2410"}}});
  sim::SimExchange& exchange = market->server->Exchange();
  exchange.SetFrozen(true);

  frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(frame->OnCreate());
  InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
  frame->resize(1200, 800);
  frame->show();
  QApplication::setActiveWindow(frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  CTaviOrderPanelDlg* panel = frame->OrderWindows().Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->HasWindow());
  SendWindowMessage<WM_CONTRACT_UPDATE>(frame->GetSafeHwnd(), nullptr);
  panel->AddAccount(QString::fromStdString(kA1));

  std::string text;
  ASSERT_TRUE(TestStore().LoginMarket(market->server.MarketLogin(), text)) << text;
  ASSERT_TRUE(exchange.SetBook("rb2410", Book(3455, 3460)));
  ASSERT_TRUE(exchange.SetBook("hc2410", Book(3785, 3790)));
  CCTQoTGridCtrl& grid = frame->m_pQuoteView->Page(0)->Grid();
  ASSERT_EQ(grid.Rows().IndexOf("rb2410"), 0);
  ASSERT_TRUE(Until([&] { return Cell(grid, 0, 3) == "3460" && Cell(grid, 1, 3) == "3790"; }))
      << Cell(grid, 0, 3).toStdString() << " " << Cell(grid, 1, 3).toStdString();

  // The trader works on hc2410.
  panel->m_cbAccount->SetTypedText(QString::fromStdString(kA1));
  SetComboText(panel->m_cbContract, QStringLiteral("hc2410"));
  ASSERT_TRUE(exchange.SetBook("hc2410", Book(3785, 3791)));
  ASSERT_TRUE(Until([&] { return panel->m_stAsk->text() == "3791"; })) << panel->m_stAsk->text().toStdString();
  panel->m_rdSell->setChecked(true);

  // The click on rb2410's ask.
  CCTQoTReportControl* report = grid.GetReportCtrl();
  QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                    report->visualRect(report->model()->index(0, 3)).center());
  Settle();
  EXPECT_EQ(panel->m_cbContract->currentText(), QStringLiteral("rb2410"));
  EXPECT_EQ(panel->m_editPrice->text(), QStringLiteral("3460"));
  EXPECT_TRUE(panel->m_rdBuy->isChecked());
  EXPECT_EQ(panel->m_stAsk->text(), QStringLiteral("3460"));
  EXPECT_EQ(panel->m_stBid->text(), QStringLiteral("3455"));
  EXPECT_EQ(panel->m_stUpper->text(), QStringLiteral("3869"));
  EXPECT_EQ(QApplication::focusWidget(), panel->m_editVolume);
  // The block keeps following rb2410, not hc2410.
  ASSERT_TRUE(exchange.SetBook("hc2410", Book(3780, 3795)));
  ASSERT_TRUE(exchange.SetBook("rb2410", Book(3456, 3461)));
  EXPECT_TRUE(Until([&] { return panel->m_stAsk->text() == "3461"; })) << panel->m_stAsk->text().toStdString();

  // 下单 sends what the panel shows.
  const int64_t before = market->SettledInserts(kA1);
  QTest::keyClicks(panel->m_editVolume, QStringLiteral("1"));
  QTest::mouseClick(panel->m_btnSend, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  EXPECT_EQ(before + 1, market->SettledInserts(kA1));
  const auto sent = [] {
    int rb = 0, hc = 0;
    for (const CST::OrderData& o : SimMarket::OrdersOf(kA1)) {
      if (o.price() != 3460) continue;
      rb += o.contract() == "rb2410" && o.bs_flag() == "0" && o.vol() == 1 ? 1 : 0;
      hc += o.contract() == "hc2410" ? 1 : 0;
    }
    return std::make_pair(rb, hc);
  };
  ASSERT_TRUE(Until([&] { return sent().first + sent().second > 0; }));
  EXPECT_EQ(sent(), std::make_pair(1, 0));
}

}  // namespace
