// The quote board's prices as the trader reads them, in a still market (the
// simulated exchange frozen, its books set by hand): the quotes arrive before
// the contract list, as after a login or a restart of the terminal in the
// lunch break, and nothing moves after it. Every price shows as it is in the
// book from the first row on, with its contract's decimals once the list is
// there, in every price column; a click puts into the order entry the price
// the board shows.
#include <QApplication>
#include <memory>

#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTVirtualRecord.h"
#include "MainFrame.h"
#include "MainOrderDlg.h"
#include "OrderEntryTestSupport.h"
#include "OrderWindows.h"
#include "QuoteFormView.h"
#include "QuoteParentDlg.h"
#include "QuoteViewLogic.h"

using namespace ordertest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const char* const kCodes[] = {"T2409", "TS2409", "au2408", "rb2410"};
// The price columns of a quote row (data cells; 0 is the code).
const int kPriceColumns[] = {1, 2, 3, 6, 7, 10, 11, 12, 13, 17, 18};

class QuoteBoardDecimalsTest : public EntryWindowTest {
 protected:
  void SetUp() override {
    EntryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    CConfig& cfg = TestConfig();
    cfg.m_InterFaceSet.set_taviorderstype(0);
    cfg.SetQuoteTabs({{ToGbk(QStringLiteral("中金所")), {kCodes[0], kCodes[1], kCodes[2], kCodes[3]}}});
    exchange = &market->server->Exchange();
    exchange->SetFrozen(true);
    // The contract list has not come yet.
    for (const char* code : kCodes) {
      CST::ContractData contract;
      ASSERT_TRUE(StoreTestAccess(TestStore()).m_mapContract.Get(code, contract)) << code;
      contracts.push_back(contract);
      StoreTestAccess(TestStore()).m_mapContract.Erase(code);
    }
  }
  void TearDown() override {
    for (const CST::ContractData& c : contracts) StoreTestAccess(TestStore()).m_mapContract.Set(c.contract(), c);
    UninstallWindowHandler();
    frame.reset();
    InstallHub();
    TestConfig().SetQuoteTabs({});
    exchange->SetFrozen(false);
  }
  void MakeFrame() {
    UninstallWindowHandler();
    frame.reset();
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    frame->resize(1400, 800);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    int tab = 0;
    for (int i = 0; i < CQuoteFormView::kTabs; ++i)
      if (frame->m_pQuoteView->TabCtrl()->tabText(i) == QStringLiteral("中金所")) tab = i;
    grid = &frame->m_pQuoteView->Page(tab)->Grid();
    frame->m_pQuoteView->TabCtrl()->setCurrentIndex(tab);
  }
  // The contract list arrives.
  void ContractList() {
    for (const CST::ContractData& c : contracts) StoreTestAccess(TestStore()).m_mapContract.Set(c.contract(), c);
    SendWindowMessage<WM_CONTRACT_UPDATE>(frame->GetSafeHwnd(), nullptr);
    Settle();
  }
  int Row(const char* code) const { return grid->Rows().IndexOf(code); }
  QString Cell(const char* code, int column) const {
    grid->Refresh(1);
    CCTQoTVirtualRecord* model = grid->GetRecord();
    return model->data(model->index(Row(code), column)).toString();
  }
  // What each price cell of code should read: the price as in the store's
  // quote, with the contract's decimals when known, else its own.
  void ExpectPrices(const char* code, bool listed) {
    SCOPED_TRACE(code);
    CST::MarketData quote;
    ASSERT_TRUE(TestStore().FindQuote(code, &quote));
    const CST::ContractData* contract = nullptr;
    for (const CST::ContractData& c : contracts)
      if (c.contract() == code) contract = &c;
    ASSERT_NE(contract, nullptr);
    const Quote_Item_tag item = FillQuoteItem(quote, contract);
    const double prices[] = {item.LastPrice,       item.BidPrice1,          item.AskPrice1, item.UpperLimitPrice,
                             item.LowerLimitPrice, item.PreClosePrice,      item.OpenPrice, item.HighestPrice,
                             item.LowestPrice,     item.PreSettlementPrice, item.ClosePrice};
    for (size_t i = 0; i < std::size(kPriceColumns); ++i) {
      const double v = prices[i];
      const QString expected =
          !IsQuoteValue(v) || v == kGridMissingValue
              ? QString()
              : QString::number(v, 'f',
                                listed ? contract->decimal() : CST::PriceDigits(GridQuotedPrice(v, std::nullopt)));
      EXPECT_EQ(Cell(code, kPriceColumns[i]), expected) << "column " << kPriceColumns[i];
    }
  }
  static sim::Book Book(double bid, double ask) {
    sim::Book book;
    book.bids[0] = {bid, 30};
    book.asks[0] = {ask, 20};
    return book;
  }
  // A real click on a cell of the board.
  void ClickQuote(const char* code, int column) {
    CCTQoTReportControl* report = grid->GetReportCtrl();
    QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                      report->visualRect(report->model()->index(Row(code), column)).center());
    Settle();
  }

  sim::SimExchange* exchange = nullptr;
  std::vector<CST::ContractData> contracts;
  std::unique_ptr<CMainFrame> frame;
  CCTQoTGridCtrl* grid = nullptr;
};

TEST_F(QuoteBoardDecimalsTest, PricesAsInTheBookBeforeAndAfterTheContractListAndAfterARestart) {
  MakeFrame();
  std::string text;
  ASSERT_TRUE(TestStore().LoginMarket(market->server.MarketLogin(), text)) << text;
  // The market's quotes, before the contract list (after a login, and again
  // after the restart below).
  auto quotes = [&] {
    ASSERT_TRUE(exchange->SetBook("T2409", Book(104.475, 104.485)));
    ASSERT_TRUE(exchange->SetBook("TS2409", Book(101.594, 101.596)));
    ASSERT_TRUE(exchange->SetBook("au2408", Book(560.06, 560.12)));
    ASSERT_TRUE(exchange->SetBook("rb2410", Book(3646, 3647)));
    ASSERT_TRUE(Until([&] {
      return Row("rb2410") >= 0 && Row("T2409") >= 0 && Cell("T2409", 2) != QString() &&
             Cell("rb2410", 3) == QStringLiteral("3647") && Cell("au2408", 3) == QStringLiteral("560.12");
    })) << Row("rb2410")
        << " " << Row("T2409") << " [" << Cell("rb2410", 3).toStdString() << "] [" << Cell("T2409", 2).toStdString()
        << "]";
  };
  quotes();
  if (HasFatalFailure()) return;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "after the login" : "after a restart");
    // Before the list: each price as in the book.
    EXPECT_EQ(Cell("T2409", 2), QStringLiteral("104.475"));
    EXPECT_EQ(Cell("T2409", 3), QStringLiteral("104.485"));
    for (const char* code : kCodes) ExpectPrices(code, false);
    // The list comes; the market stays still.
    ContractList();
    EXPECT_EQ(Cell("T2409", 2), QStringLiteral("104.475"));
    EXPECT_EQ(Cell("rb2410", 3), QStringLiteral("3647"));
    for (const char* code : kCodes) ExpectPrices(code, true);
    // The bid a click hands to the order entry is the bid shown.
    ClickQuote("T2409", 2);
    CMainOrderDlg* strip = frame->OrderWindows().MainOrderDlg();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->m_editPrice->text(), Cell("T2409", 2));
    SaveGrab(frame.get(), QStringLiteral("quote-board-decimals-%1").arg(round));
    if (round == 1) break;
    // The terminal starts again mid-day: quotes in the store, no list yet.
    for (const char* code : kCodes) StoreTestAccess(TestStore()).m_mapContract.Erase(code);
    MakeFrame();
    quotes();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
