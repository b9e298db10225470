// A contract typed into the order strip of the normal layout, end to end: the
// main frame's quote board and depth panel fed by the simulated market-data
// front, the strip in the trade view, and the keys and clicks of a trader.
#include <QApplication>
#include <QPushButton>
#include <memory>

#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTVirtualRecord.h"
#include "DeepQuoteStatic.h"
#include "MainFrame.h"
#include "MainOrderDlg.h"
#include "OrderEntryTestSupport.h"
#include "OrderWindows.h"
#include "QuoteFormView.h"
#include "QuoteParentDlg.h"

using namespace ordertest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;

// Fixture for the normal layout: a real main frame whose quote board, depth panel and order strip
// are read and clicked directly, with the store logged into the simulated market-data front.
class NormalStripContractTest : public EntryWindowTest {
 protected:
  void SetUp() override {
    EntryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The layout type and the quote tabs are set before the frame is created; the single tab
    // titled 中金所 lists IF2406 and T2409, and TabOf finds it by that title.
    CConfig& cfg = TestConfig();
    cfg.m_InterFaceSet.set_taviorderstype(0);
    cfg.SetQuoteTabs({{ToGbk(QStringLiteral("中金所")), {"IF2406", "T2409"}}});
    exchange = &market->server->Exchange();
    exchange->SetFrozen(true);

    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    frame->resize(1200, 800);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    strip = frame->OrderWindows().MainOrderDlg();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->HasWindow());
    SendWindowMessage<WM_CONTRACT_UPDATE>(frame->GetSafeHwnd(), nullptr);
    strip->AddAccount(QString::fromStdString(kA1));
    strip->m_cbAccount->SetTypedText(QString::fromStdString(kA1));

    std::string text;
    ASSERT_TRUE(TestStore().LoginMarket(market->server.MarketLogin(), text)) << text;
    // Each book has one level, so T2409's ask 104.52 appears in board column 3 as "104.520" and
    // IF2406's ask 3598.4 as "3598.4"; the waits below poll until the board shows those texts.
    ASSERT_TRUE(exchange->SetBook("IF2406", Book(3598.0, 3598.4)));
    ASSERT_TRUE(exchange->SetBook("T2409", Book(104.51, 104.52)));
    grid = &frame->m_pQuoteView->Page(TabOf(QStringLiteral("中金所")))->Grid();
    // Row returns a negative index while T2409 is not yet on the board, so the row is checked
    // before its cell is read.
    ASSERT_TRUE(Until([&] { return Row("T2409") >= 0 && Cell(Row("T2409"), 3) == "104.520"; }))
        << Cell(Row("T2409"), 3).toStdString();
    ASSERT_TRUE(Until([&] { return Cell(Row("IF2406"), 3) == "3598.4"; }));
    // The account's rates of both contracts, which the exchange answers one
    // query at a time: the strip's figures need not wait for them.
    const orderentry::CEntryStore entry(TestStore(), TestConfig());
    // Each contract gets up to 60 s, because the exchange answers the rate queries one at a time;
    // the loop ends when a buy at price 100 has its open figure filled.
    for (const char* code : {"T2409", "IF2406"}) {
      ASSERT_TRUE(Until(
          [&] {
            return entry.CalcVolumes(QString::fromStdString(kA1), code, CST::BS_FLAG_BUY, false, 100).open_filled;
          },
          std::chrono::milliseconds(60000)))
          << code;
    }
  }
  void TearDown() override {
    UninstallWindowHandler();
    frame.reset();
    InstallHub();
    TestConfig().SetQuoteTabs({});
  }

  // A single-level book: bid with 30 lots, ask with 20.
  static sim::Book Book(double bid, double ask) {
    sim::Book book;
    book.bids[0] = {bid, 30};
    book.asks[0] = {ask, 20};
    return book;
  }
  // Falls back to tab 0 when no tab carries the title.
  int TabOf(const QString& title) const {
    for (int i = 0; i < CQuoteFormView::kTabs; ++i)
      if (frame->m_pQuoteView->TabCtrl()->tabText(i) == title) return i;
    return 0;
  }
  int Row(const char* code) const { return grid->Rows().IndexOf(code); }
  QString Cell(int row, int column) const {
    CCTQoTVirtualRecord* model = grid->GetRecord();
    return model->data(model->index(row, column)).toString();
  }
  // A real click on a cell of the quote board.
  void ClickQuote(const char* code, int column) {
    frame->m_pQuoteView->TabCtrl()->setCurrentIndex(TabOf(QStringLiteral("中金所")));
    CCTQoTReportControl* report = grid->GetReportCtrl();
    QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                      report->visualRect(report->model()->index(Row(code), column)).center());
    Settle();
  }
  // The depth panel's price text of a line: 0 卖①, 1 最新, 2 买①.
  QString Depth(int line) const {
    // An empty string for a line beyond the panel's list, so a prefix check fails instead of
    // indexing past the end.
    const auto lines = frame->m_pQuoteView->DeepQuote()->Lines();
    return line < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(line)].price : QString();
  }
  // "可开手数" as the strip shows it for contract at price, by the store.
  QString CanOpenAt(const QString& contract, double price) const {
    orderentry::CEntryStore entry(TestStore(), TestConfig());
    const auto volumes = entry.CalcVolumes(QString::fromStdString(kA1), contract, CST::BS_FLAG_BUY, false, price);
    const orderentry::DialogFigures f = orderentry::MakeDialogFigures(volumes, price);
    return f.openBlank ? QStringLiteral("可开手数\t") : QStringLiteral("可开手数\t%1").arg(f.canOpen);
  }
  // The strip starts on IF2406 from a click on its last price.
  void StartOnIF() {
    // Column 1 is the last price; the click fills the strip's contract and price and moves the
    // depth panel.
    ClickQuote("IF2406", 1);
    ASSERT_EQ(strip->m_cbContract->currentText(), QStringLiteral("IF2406"));
    ASSERT_EQ(frame->m_pQuoteView->DeepQuote()->GetContract(), QStringLiteral("IF2406"));
    ASSERT_TRUE(Depth(0).startsWith(QStringLiteral("3598.4"))) << Depth(0).toStdString();
    // IF2406's price is kept to prove later that nothing of it remains on T2409.
    ifPrice = strip->m_editPrice->text();
    ASSERT_FALSE(ifPrice.isEmpty());
    strip->SetDirection(0);
  }
  void ExpectOnT2409(const char* how) {
    SCOPED_TRACE(how);
    Settle();
    EXPECT_EQ(frame->m_pQuoteView->DeepQuote()->GetContract(), QStringLiteral("T2409"));
    // A price may carry its arrow.
    EXPECT_TRUE(Depth(0).startsWith(QStringLiteral("104.52"))) << Depth(0).toStdString();
    EXPECT_TRUE(Depth(2).startsWith(QStringLiteral("104.51"))) << Depth(2).toStdString();
    CST::MarketData quote;
    ASSERT_TRUE(TestStore().FindQuote("T2409", &quote));
    // The price field shows three decimals and the depth panel two, e.g. a last price of 104.52
    // gives "104.520" in the field and a depth line starting "104.52".
    const QString last = QString::number(quote.lastprice(), 'f', 3);
    EXPECT_TRUE(Depth(1).startsWith(QString::number(quote.lastprice(), 'f', 2))) << Depth(1).toStdString();
    EXPECT_EQ(strip->m_editPrice->text(), last);
    EXPECT_EQ(strip->PriceContract(), QStringLiteral("T2409"));
    // The figure comes once the account's rates for T2409 are in.
    ASSERT_TRUE(
        Until([&] { return strip->m_pFigure[CMainOrderDlg::kCanOpen]->text() != QStringLiteral("可开手数\t"); }));
    const QString figure = CanOpenAt(QStringLiteral("T2409"), quote.lastprice());
    EXPECT_EQ(strip->m_pFigure[CMainOrderDlg::kCanOpen]->text(), figure);
    // The figure differs at IF2406's price of about 3598, so this shows it was worked out at
    // T2409's own price, not a leftover one.
    EXPECT_NE(figure, CanOpenAt(QStringLiteral("T2409"), ifPrice.toDouble()));
  }

  sim::SimExchange* exchange = nullptr;
  std::unique_ptr<CMainFrame> frame;
  CMainOrderDlg* strip = nullptr;
  CCTQoTGridCtrl* grid = nullptr;
  QString ifPrice;
};

TEST_F(NormalStripContractTest, EnterInTheContractFieldMovesDepthPanelPriceAndFiguresToTheTypedContract) {
  StartOnIF();
  SetComboText(strip->m_cbContract, QStringLiteral("T2409"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ExpectOnT2409("Enter");
  SaveGrab(frame.get(), QStringLiteral("normal-strip-typed-contract"));
}

TEST_F(NormalStripContractTest, LeavingTheContractFieldMovesDepthPanelPriceAndFiguresToTheTypedContract) {
  StartOnIF();
  // Lower-case text checks that leaving the field completes it to the listed code T2409.
  SetComboText(strip->m_cbContract, QStringLiteral("t2409"));  // as typed, completed by the field
  QTest::mouseClick(strip->m_editVolume, Qt::LeftButton);
  // The click must have moved focus, or the focus-out path under test never ran.
  ASSERT_EQ(QApplication::focusWidget(), strip->m_editVolume);
  EXPECT_EQ(strip->m_cbContract->currentText(), QStringLiteral("T2409"));
  ExpectOnT2409("focus out");
}

TEST_F(NormalStripContractTest, TheOrderForATypedContractGoesOutAtItsOwnPrice) {
  StartOnIF();
  strip->m_cbOpenClose->setCurrentIndex(0);
  SetComboText(strip->m_cbContract, QStringLiteral("T2409"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ExpectOnT2409("typed, then sent");
  const QString price = strip->m_editPrice->text();
  strip->m_editVolume->setText(QStringLiteral("1"));
  // Counts inserts the front has settled, so exactly one new order for the account is expected
  // after the click.
  const int64_t before = market->SettledInserts(kA1);
  QTest::mouseClick(strip->m_btnConfirm, Qt::LeftButton);
  Settle();
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  EXPECT_EQ(before + 1, market->SettledInserts(kA1));
  int atOwn = 0;
  for (const CST::OrderData& o : SimMarket::OrdersOf(kA1)) {
    if (o.contract() != "T2409") continue;
    // An IF2406 price such as "3598.4" shown with one decimal must match no T2409 order.
    EXPECT_NE(QString::number(o.price(), 'f', 1), ifPrice) << o.price();
    // Compared with three decimals, as the price field shows them, so exactly one T2409 order
    // matches the price that was sent.
    atOwn += QString::number(o.price(), 'f', 3) == price ? 1 : 0;
  }
  EXPECT_EQ(atOwn, 1);

  // A click on a cell without a price leaves no price of another contract.
  ClickQuote("IF2406", 1);
  ASSERT_EQ(strip->m_cbContract->currentText(), QStringLiteral("IF2406"));
  // The no-price text switches the strip to T2409 but must leave the price field empty rather than
  // keep IF2406's price.
  strip->SetContractPrice(QStringLiteral("T2409"), QString::fromLatin1(kQuoteNoPriceText));
  EXPECT_EQ(strip->m_cbContract->currentText(), QStringLiteral("T2409"));
  EXPECT_TRUE(strip->m_editPrice->text().isEmpty()) << strip->m_editPrice->text().toStdString();
}

}  // namespace
