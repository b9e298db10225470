// The compact fund and position pages in the compact main frame, over the
// simulated exchange: the account box, the queries and their answers, the
// position figures, the closing order of a double click, and the keys.
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "ClosePositionItem.h"
#include "Config.h"
#include "CoreMessages.h"
#include "PriceCases.h"
#include "PriceDigits.h"
#include "ReturnViewsTestSupport.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"
#include "TaviQueryFormView.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// The two client accounts of the simulated market, held as std::string so the helpers and
// comparisons below can take them directly.
const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2;

// Records the keys that reach a widget.
class KeyProbe : public QObject {
 public:
  // Records every key press that reaches the watched object and returns false, so the probe only
  // observes: the event still goes on to the view as if no filter were installed.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
  // Key codes in order of arrival; a test compares this against an exact sequence, so both
  // duplicates and order matter.
  std::vector<int> keys;
};

class TaviQueryFormViewTest : public ReturnFrameTest {
 protected:
  // Contract() writes zt01 and zt02 into the process-wide store, so they are erased here before
  // the base teardown; without this, a later test would see this test's sizes, decimals or last
  // prices.
  void TearDown() override {
    CGlobleData& store = *CGlobleDataManager::instance();
    for (const char* c : {"zt01", "zt02"}) {
      StoreTestAccess(store).m_mapContract.Erase(c);
      StoreTestAccess(store).m_mapMarket.Erase(c);
    }
    ReturnFrameTest::TearDown();
  }
  // These accessors dereference the frame's compact query view, so they are valid only after
  // MakeFrame has built it.
  CTaviQueryFormView& View() { return *frame->m_pTaviQueryView; }
  CTaviQueryFundDlg& FundPage() { return *View().FundPage(); }
  CTaviQueryPositionDlg& PositionPage() { return *View().PositionPage(); }

  // Builds a connected, logged-in account state and sends it to the frame as a login-result
  // message; isMarket 1 marks the market data login, which the tests expect to stay out of every
  // account list.
  void LoginResult(const std::string& account, int isMarket = 0) {
    AccountState state;
    state.login.set_account_no(account);
    state.logged_in = state.connected = true;
    state.is_market = isMarket;
    SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(frame->GetSafeHwnd(), state);
  }
  // findText gives -1 for text that is not in the box, which clears the choice; the assertion then
  // checks that a box change reaches the fund page before this call returns.
  void Choose(const std::string& account) {
    QComboBox* box = View().AccountBox();
    box->setCurrentIndex(box->findText(QString::fromStdString(account)));
    ASSERT_EQ(account, FundPage().m_strAccount);
  }
  // Delivers one position to the frame by the same window message that exchange answers use, so
  // the page handles it as it would a real answer.
  void PositionUpdate(const CST::PositionData& p) {
    SendWindowMessage<WM_POSITION_UPDATE>(frame->GetSafeHwnd(), true, p);
  }
  // The open cost is a total amount (price × contract size × lots): for example, 2 lots of a
  // size-10 contract at 30 give 600, so the page shows an average of 600 / (2 × 10) = 30. Total,
  // today and closable counts all equal total, and nothing is closable today.
  static CST::PositionData Position(const std::string& account, const std::string& contract, const std::string& bs,
                                    int total, double openCost) {
    CST::PositionData p;
    p.set_account_no(account);
    p.set_contract(contract);
    p.set_bs_flag(bs);
    p.set_sh_flag("0");
    p.set_total_position(total);
    p.set_today_position(total);
    p.set_total_can_offset(total);
    p.set_today_can_offset(0);
    p.set_open_cost(openCost);
    p.set_position_cost(openCost);
    return p;
  }
  // With no last price, only the contract is stored, which is how the tests build a no-quote case.
  // The early return leaves any quote already stored for the code untouched.
  static void Contract(const std::string& code, int hands, std::optional<double> last, int decimals = 0) {
    CGlobleData& store = *CGlobleDataManager::instance();
    CST::ContractData c;
    c.set_contract(code);
    c.set_exch("SHFE");
    c.set_hands(hands);
    c.set_decimal(decimals);
    StoreTestAccess(store).m_mapContract.Set(code, c);
    if (!last) return;
    CST::MarketData q;
    q.set_instrumentid(code);
    q.set_lastprice(*last);
    StoreTestAccess(store).m_mapMarket.Set(code, q);
  }
};

TEST_F(TaviQueryFormViewTest, TabsAndTheAccountBoxInTheHeader) {
  MakeFrame(1);
  ASSERT_NE(nullptr, frame->m_pTaviQueryView);
  CTaviQueryFormView& view = View();
  QTabWidget* tab = view.TabControl();
  EXPECT_EQ(QString::number(IDC_TAVI_TAB), tab->objectName());
  EXPECT_EQ(view.rect(), tab->geometry());
  ASSERT_EQ(2, tab->count());
  EXPECT_EQ(QStringLiteral("客户资金"), tab->tabText(0));
  EXPECT_EQ(QStringLiteral("客户持仓"), tab->tabText(1));
  EXPECT_EQ(&FundPage(), tab->widget(0));
  EXPECT_EQ(&PositionPage(), tab->widget(1));
  QComboBox* box = view.AccountBox();
  EXPECT_EQ(QString::number(IDC_TAVI_ACCOUNT), box->objectName());
  EXPECT_EQ(tab, box->parentWidget());
  EXPECT_EQ(QRect(180, 1, 120, 19), box->geometry());
  EXPECT_EQ(15, box->font().pixelSize());
  EXPECT_TRUE(box->font().bold());
  // The tab bar must end to the left of x = 180, where the account box starts, so the box never
  // covers a tab.
  EXPECT_GT(180, tab->tabBar()->geometry().right() - 1);
  for (CTaviQueryPage* page :
       {static_cast<CTaviQueryPage*>(&FundPage()), static_cast<CTaviQueryPage*>(&PositionPage())}) {
    QPushButton* button = page->QueryButton();
    EXPECT_EQ(QStringLiteral("查  询"), button->text());
    EXPECT_EQ(QString::number(IDC_TAVI_QUERY), button->objectName());
    EXPECT_EQ(12, button->font().pixelSize());
    EXPECT_TRUE(button->font().bold());
    // Each page has a 20-pixel query button down its left edge, and its grid fills the rest of the
    // width.
    EXPECT_EQ(QRect(0, 0, 20, page->height()), button->geometry());
    EXPECT_EQ(QRect(20, 0, page->width() - 20, page->height()), page->Grid().GetReportCtrl()->geometry());
    EXPECT_EQ(0, page->Grid().GetRefreshPeriod());
  }
  EXPECT_EQ("tavifundgrid", FundPage().Grid().GetGridName());
  EXPECT_EQ("tavipositionpanel", PositionPage().Grid().GetGridName());
  EXPECT_EQ(QString::number(IDC_TAVI_FUND_GRID), FundPage().Grid().GetReportCtrl()->objectName());
  EXPECT_EQ(QString::number(IDC_TAVI_POSITION_GRID), PositionPage().Grid().GetReportCtrl()->objectName());

  // Login results list each client account once, sorted; the first is
  // chosen.
  LoginResult(kA2);
  // kA2 is sent twice and the market data user once; a count of two shows that the duplicate and
  // the market login were both left out.
  LoginResult(kA1);
  LoginResult(kA2);
  LoginResult(kMarketDataUser, 1);
  ASSERT_EQ(2, box->count());
  EXPECT_EQ(QString::fromStdString(kA1), box->itemText(0));
  EXPECT_EQ(QString::fromStdString(kA2), box->itemText(1));
  // kA2, the first account to log in, stays chosen even though kA1 is sorted ahead of it.
  EXPECT_EQ(QString::fromStdString(kA2), box->currentText());
  EXPECT_EQ(kA2, FundPage().m_strAccount);
  EXPECT_EQ(kA2, PositionPage().m_strAccount);
  Choose(kA1);
  // Choose already checked the fund page; this checks that the position page follows the box too.
  EXPECT_EQ(kA1, PositionPage().m_strAccount);
}

// The market data logs in first, as at a start: the compact layout's
// account lists (the order panel's and the pages') hold the client accounts
// only, and the pages' default choice queries without a refusal.
TEST_F(TaviQueryFormViewTest, TheCompactListsHoldClientAccountsOnly) {
  MakeFrame(1);
  CTaviOrderPanelDlg* panel = frame->OrderWindows().Panel();
  ASSERT_NE(nullptr, panel);
  LoginResult(kMarketDataUser, 1);
  LoginResult(kMarketDataUser, 1);
  LoginResult(kA2);
  LoginResult(kA1);
  const QStringList clients{QString::fromStdString(kA1), QString::fromStdString(kA2)};
  QComboBox* box = View().AccountBox();
  QStringList listed;
  for (int i = 0; i < box->count(); ++i) listed << box->itemText(i);
  EXPECT_EQ(clients, listed);
  // The order panel's account list must match the pages' list exactly, including its order.
  EXPECT_EQ(clients, panel->m_cbAccount->Items());
  EXPECT_EQ(QString::fromStdString(kA2), box->currentText());
  EXPECT_EQ(kA2, FundPage().m_strAccount);
  EXPECT_EQ(kA2, PositionPage().m_strAccount);

  // Querying with the default account must raise no message box; Until then waits for the
  // simulated exchange to answer with one fund row.
  QTest::mouseClick(FundPage().QueryButton(), Qt::LeftButton);
  QTest::mouseClick(PositionPage().QueryButton(), Qt::LeftButton);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  ASSERT_TRUE(Until([&] { return FundPage().Grid().GetRowCount() == 1; }));
}

TEST_F(TaviQueryFormViewTest, FundQueryShowsTheAccountsFunds) {
  MakeFrame(1);
  LoginResult(kA1);
  LoginResult(kA2);
  Choose(kA1);
  QTest::mouseClick(FundPage().QueryButton(), Qt::LeftButton);
  CCTComGridCtrl& grid = FundPage().Grid();
  ASSERT_TRUE(Until([&] { return grid.GetRowCount() == 1; }));
  CST::FundData fund;
  // The answer is also kept in the store's fund map under the account, so the expected cells can
  // be built from the same record.
  ASSERT_TRUE(StoreTestAccess(*CGlobleDataManager::instance()).m_mapFund.Get(kA1, fund));
  EXPECT_EQ(1000000.0, fund.last_remain());
  returnrows::Cells expected = returnrows::FundCells(fund);
  // Grid columns from 1 onward follow the FundCells order, and the expected text is converted from
  // GBK before comparison; column 0 is not checked here.
  for (size_t c = 1; c <= expected.size(); ++c)
    EXPECT_EQ(FromGbk(GridCellText(expected[c - 1])), Cell(grid, 0, c)) << c;
  // Column 7 shows the 1000000 figure with two decimals.
  EXPECT_EQ("1000000.00", Cell(grid, 0, 7));

  // Another account's funds are not shown; the account's own replace its row.
  CST::FundData other = fund;
  other.set_account_no(kA2);
  // The kA2 update is ignored because kA1 is chosen. The kA1 update replaces the existing row
  // instead of adding one, so the count stays 1 and column 2 becomes 12.50.
  SendWindowMessage<WM_FUND_UPDATE>(frame->GetSafeHwnd(), other);
  fund.set_avail_fund(12.5);
  SendWindowMessage<WM_FUND_UPDATE>(frame->GetSafeHwnd(), fund);
  Settle();
  ASSERT_EQ(1, grid.GetRowCount());
  EXPECT_EQ("12.50", Cell(grid, 0, 2));

  // An account that is not logged in is refused.
  View().AddAccount(QStringLiteral("80010009"));
  Choose("80010009");
  QTest::mouseClick(FundPage().QueryButton(), Qt::LeftButton);
  QTest::mouseClick(PositionPage().QueryButton(), Qt::LeftButton);
  EXPECT_EQ(
      (QStringList{QStringLiteral("查询资金失败，原因:客户未登录!"), QStringLiteral("查询持仓失败，原因:客户未登录!")}),
      BoxTexts());
  // The fund query emptied its grid before it was refused.
  EXPECT_EQ(0, grid.GetRowCount());
}

TEST_F(TaviQueryFormViewTest, QueriesWithoutAnAccount) {
  MakeFrame(1);
  CTaviQueryPositionDlg& positions = PositionPage();
  CTaviQueryFundDlg& funds = FundPage();
  ASSERT_TRUE(positions.m_strAccount.empty());
  // The pages are filled by hand under R1, so that clicking Query with an empty account can show
  // what each page does to rows it already holds.
  positions.m_strAccount = "R1";
  funds.m_strAccount = "R1";
  positions.AddPositionRow(nullptr);
  PositionUpdate(Position("R1", "zt01", "0", 2, 600));
  CST::FundData fund;
  fund.set_account_no("R1");
  funds.ShowFund(&fund);
  funds.ShowFund(nullptr);
  positions.Grid().Rebuild(1);
  ASSERT_EQ(1, positions.Grid().GetRowCount());
  ASSERT_EQ(1, funds.Grid().GetRowCount());
  positions.m_strAccount.clear();
  funds.m_strAccount.clear();
  QTest::mouseClick(positions.QueryButton(), Qt::LeftButton);
  QTest::mouseClick(funds.QueryButton(), Qt::LeftButton);
  // With no account chosen, the position query empties its grid but the fund query keeps its row,
  // and neither raises a message box.
  EXPECT_EQ(0, positions.Grid().GetRowCount());
  EXPECT_EQ(1, funds.Grid().GetRowCount());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TaviQueryFormViewTest, PositionFigures) {
  MakeFrame(1);
  Contract("zt01", 10, 35.0);
  Contract("zt02", 10, std::nullopt);
  CTaviQueryPositionDlg& page = PositionPage();
  page.m_strAccount = "R1";
  struct Case {
    const char* name;
    CST::PositionData position;
    const char* average;
    const char* floating;
  } cases[] = {
      // Averages with the contract's decimals (0 here), two while it is unknown.
      {"long", Position("R1", "zt01", "0", 2, 600), "30", "100.00"},
      {"short", Position("R1", "zt01", "1", 2, 600), "30", "-100.00"},
      {"unknown contract, size 1", Position("R1", "zt99", "0", 2, 60), "30.00", "0.00"},
      {"no quote", Position("R1", "zt02", "1", 2, 600), "30", "0.00"},
      {"closed today",
       [] {
         // A total of 0 shows an average of 0. Sh flag "1" gives this row its own key instead of
         // replacing the long zt01 row, which is why the count below reaches 5.
         CST::PositionData p = Position("R1", "zt01", "0", 0, 600);
         p.set_sh_flag("1");
         return p;
       }(),
       "0", "0.00"},
  };
  for (const Case& c : cases) {
    PositionUpdate(c.position);
    const int row = RowOf(page.Grid(), returnrows::PositionRowKey(c.position));
    ASSERT_GE(row, 0) << c.name;
    EXPECT_EQ(QString::fromUtf8(c.average), Cell(page.Grid(), row, 8)) << c.name;
    EXPECT_EQ(QString::fromUtf8(c.average), Cell(page.Grid(), row, 9)) << c.name;
    EXPECT_EQ(QString::fromUtf8(c.floating), Cell(page.Grid(), row, 11)) << c.name;
  }
  // The unknown contract has no quote either; with one its size is 1.
  CST::MarketData q;
  q.set_instrumentid("zt99");
  q.set_lastprice(35);
  // With a quote of 35, (35 − 30) × 2 lots × size 1 = 10.00, which confirms that size 1 is used
  // for an unknown contract. The quote is erased right away because TearDown clears only zt01 and
  // zt02.
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapMarket.Set("zt99", q);
  PositionUpdate(Position("R1", "zt99", "0", 2, 60));
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapMarket.Erase("zt99");
  EXPECT_EQ("10.00",
            Cell(page.Grid(), RowOf(page.Grid(), returnrows::PositionRowKey(Position("R1", "zt99", "0", 2, 60))), 11));
  EXPECT_EQ(5, page.Grid().GetRowCount());
  // Positions of other accounts are not shown.
  PositionUpdate(Position("R2", "zt01", "0", 2, 600));
  EXPECT_EQ(5, page.Grid().GetRowCount());
}

// 浮动盈亏 from the open cost, not from an average cut to the tick, against
// the latest price as the market engine stores it (0.0000001 above the
// exchange's): 8 lots of a 10000 contract opened at 104.505 x 3, 104.510 and
// 104.515 x 4 (average 104.510625) are worth exactly 350.00 at 104.515, 5
// opened at 104.540 lose 1250.00 there, 4 lots of a 20000 contract at
// 101.590 gain 160.00 at 101.592.
TEST_F(TaviQueryFormViewTest, FloatingProfitOfOffTickAverages) {
  MakeFrame(1);
  // Each last price sits 0.0000001 above the exchange price, as the market engine stores it. The
  // contracts use 3 decimals.
  Contract("zt01", 10000, 104.515 + 0.0000001, 3);
  Contract("zt02", 20000, 101.592 + 0.0000001, 3);
  CTaviQueryPositionDlg& page = PositionPage();
  page.m_strAccount = "R1";
  // The opens are summed one by one in floating point, giving 10000 × 836.085 = 8360850; 8 ×
  // 104.515 × 10000 = 8361200 leaves a floating figure of 350.00.
  double eight = 0;
  for (double price : {104.505, 104.505, 104.505, 104.510, 104.515, 104.515, 104.515, 104.515})
    eight += price * 10000;  // as the exchange adds up the opens
  const struct {
    CST::PositionData position;
    const char* floating;
  } cases[] = {
      {Position("R1", "zt01", "0", 8, eight), "350.00"},
      {Position("R1", "zt01", "1", 5, 104.54 * 10000 * 5), "1250.00"},
      {Position("R1", "zt02", "0", 4, 101.59 * 20000 * 4), "160.00"},
  };
  for (const auto& c : cases) {
    PositionUpdate(c.position);
    const int row = RowOf(page.Grid(), returnrows::PositionRowKey(c.position));
    ASSERT_GE(row, 0) << c.floating;
    EXPECT_EQ(QString::fromUtf8(c.floating), Cell(page.Grid(), row, 11));
  }
}

TEST_F(TaviQueryFormViewTest, AveragePricesTakeTheContractsDecimals) {
  MakeFrame(1);
  CTaviQueryPositionDlg& page = PositionPage();
  page.m_strAccount = "R1";
  for (const ContractPriceCase& c : ContractPriceCases()) {
    // Each case redefines zt01 with the decimals for its tick size, and the position always has
    // the same key, so each update replaces the one row. A cost of price × 30 is 3 lots of size
    // 10, so the average equals the price.
    Contract("zt01", 10, std::nullopt, CST::PriceDigits(c.tick));
    // Three lots bought at the price.
    const CST::PositionData p = Position("R1", "zt01", "0", 3, c.price * 30);
    PositionUpdate(p);
    const int row = RowOf(page.Grid(), returnrows::PositionRowKey(p));
    ASSERT_GE(row, 0) << c.what;
    EXPECT_EQ(QString::fromUtf8(c.text), Cell(page.Grid(), row, 8)) << c.what;
    EXPECT_EQ(QString::fromUtf8(c.text), Cell(page.Grid(), row, 9)) << c.what;
  }
}

// After a restart positions may be answered before the contract list: their
// averages show two decimals until it arrives, then the contract's.
TEST_F(TaviQueryFormViewTest, AveragesShownBeforeTheContractListTakeItsDecimals) {
  MakeFrame(1);
  CTaviQueryPositionDlg& page = PositionPage();
  page.m_strAccount = "R1";
  CGlobleData& store = *CGlobleDataManager::instance();
  // Erasing zt01 leaves the contract unknown, so the page uses size 1 and two decimals: 3500.2 × 3
  // / 3 shows as 3500.20.
  StoreTestAccess(store).m_mapContract.Erase("zt01");
  // A contract of size 1: the size the page takes while it is unknown.
  const CST::PositionData p = Position("R1", "zt01", "0", 3, 3500.2 * 3);
  PositionUpdate(p);
  const int row = RowOf(page.Grid(), returnrows::PositionRowKey(p));
  ASSERT_GE(row, 0);
  EXPECT_EQ("3500.20", Cell(page.Grid(), row, 8));
  Contract("zt01", 1, std::nullopt, 1);
  // The contract-update message makes the page redraw its existing rows with the one decimal just
  // stored. The row is looked up again in case the redraw moved it.
  SendWindowMessage<WM_CONTRACT_UPDATE>(frame->GetSafeHwnd(), nullptr);
  Settle();
  EXPECT_EQ("3500.2", Cell(page.Grid(), RowOf(page.Grid(), returnrows::PositionRowKey(p)), 8));
  EXPECT_EQ("3500.2", Cell(page.Grid(), RowOf(page.Grid(), returnrows::PositionRowKey(p)), 9));
}

TEST_F(TaviQueryFormViewTest, PositionQueryAndTheClosingOrderOfADoubleClick) {
  MakeFrame(1);
  LoginResult(kA1);
  Choose(kA1);
  CTaviOrderPanelDlg* panel = frame->OrderWindows().Panel();
  ASSERT_NE(nullptr, panel);
  View().TabControl()->setCurrentIndex(1);
  CTaviQueryPositionDlg& page = PositionPage();
  QTest::mouseClick(page.QueryButton(), Qt::LeftButton);
  // The sample market: 10 long and 2 short rb2410, 5 short m2409, 1 long IF2406.
  const std::string longKey = recordrows::RowKey({kA1, "rb2410", "0", "0"}),
                    shortKey = recordrows::RowKey({kA1, "rb2410", "1", "0"});
  // Until waits for both rb2410 rows of the sample answer. Column 4 holds the lot count and column
  // 3 the direction text.
  ASSERT_TRUE(Until([&] { return RowOf(page.Grid(), longKey) >= 0 && RowOf(page.Grid(), shortKey) >= 0; }));
  Drain();
  EXPECT_EQ("10", Cell(page.Grid(), RowOf(page.Grid(), longKey), 4));
  EXPECT_EQ(QStringLiteral("买"), Cell(page.Grid(), RowOf(page.Grid(), longKey), 3));
  EXPECT_EQ(QStringLiteral("卖"), Cell(page.Grid(), RowOf(page.Grid(), shortKey), 3));

  // The funds too, for the picture.
  View().TabControl()->setCurrentIndex(0);
  QTest::mouseClick(FundPage().QueryButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return FundPage().Grid().GetRowCount() == 1; }));
  View().TabControl()->setCurrentIndex(1);
  Settle();
  // The fund tab is filled first so the saved picture shows both pages answered, and the picture
  // is taken with the position tab on top.
  EXPECT_TRUE(SaveGrab(&View(), QStringLiteral("compact_query_view")));

  // A long position of 2 closable lots: the panel sells 2 to close.
  PositionUpdate(Position(kA1, "rb2410", "0", 2, 72000));
  DoubleClickCell(page.Grid(), RowOf(page.Grid(), longKey), 0);
  EXPECT_EQ("2", panel->m_editVolume->text());
  EXPECT_TRUE(panel->m_rdSell->isChecked());
  EXPECT_TRUE(panel->m_rdClose->isChecked());
  EXPECT_EQ(QString::fromStdString(kA1), panel->AccountText());
  // A short position: the panel buys.
  DoubleClickCell(page.Grid(), RowOf(page.Grid(), shortKey), 0);
  EXPECT_EQ("2", panel->m_editVolume->text());
  EXPECT_TRUE(panel->m_rdBuy->isChecked());

  // Without a panel window nothing is sent.
  frame->OrderWindows().SetPanel(nullptr);
  panel->m_editVolume->clear();
  DoubleClickCell(page.Grid(), RowOf(page.Grid(), longKey), 0);
  EXPECT_EQ("", panel->m_editVolume->text());
  frame->OrderWindows().SetPanel(panel);
}

TEST_F(TaviQueryFormViewTest, EnterAndEscStayOnThePages) {
  MakeFrame(1);
  KeyProbe probe;
  View().installEventFilter(&probe);
  for (CTaviQueryPage* page :
       {static_cast<CTaviQueryPage*>(&FundPage()), static_cast<CTaviQueryPage*>(&PositionPage())}) {
    View().TabControl()->setCurrentWidget(page);
    page->QueryButton()->setFocus(Qt::OtherFocusReason);
    // Return, Enter and Escape are handled on each page and never reach the view; F5 goes on to
    // it, so the probe records one F5 per page.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_F5})
      QTest::keyClick(page->QueryButton(), key);
  }
  // Only the other key went on to the view.
  EXPECT_EQ((std::vector<int>{Qt::Key_F5, Qt::Key_F5}), probe.keys);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
