// One row model for the return views and the query window's pages: the same
// deal or order shows the same texts on the deal (order) view and on the
// query page, gets one row however its numbers are padded, stays two rows on
// two trading days, and a query page drawn before the contract list takes
// the contract's decimals when the list arrives.
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "CoreMessages.h"
#include "DealReturnDlg.h"
#include "QueryDealDlgItem.h"
#include "QueryIds.h"
#include "QueryInfoDlg.h"
#include "QueryOrderDlgItem.h"
#include "QueryRows.h"
#include "ReturnRows.h"
#include "ReturnViewsTestSupport.h"
#include "StoreKeys.h"
#include "StoreTestAccess.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const char kAccount[] = "M1";  // logged out: the deal view keeps every day's rows

CST::DealData Deal(const std::string& order, const std::string& match, const std::string& time, const std::string& bs,
                   double price, const std::string& contract, const std::string& day) {
  CST::DealData d;
  d.set_account_no(kAccount);
  d.set_exch("SHFE");
  d.set_sys_order(order);
  d.set_sys_match(match);
  d.set_match_time(time);
  d.set_trading_day(day);
  d.set_status("c");
  d.set_bs_flag(bs);
  d.set_eo_flag("0");
  d.set_sh_flag("0");
  d.set_cvol(1);
  d.set_cprice(price);
  d.set_contract(contract);
  d.set_local_no(3);
  return d;
}

class OneRowModelTest : public ReturnFrameTest {
 protected:
  void TearDown() override {
    CGlobleData& store = *CGlobleDataManager::instance();
    for (const DealKey& key : m_deals) StoreTestAccess(store).m_mapDeal.Erase(key);
    for (const OrderKey& key : m_orders) StoreTestAccess(store).m_mapOrder.Erase(key);
    for (const std::string& c : m_contracts) StoreTestAccess(store).m_mapContract.Erase(c);
    ReturnFrameTest::TearDown();
  }
  // A deal as a query answer files it in the store.
  void StoreDeal(const CST::DealData& d) {
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapDeal.Set(DealKeyOf(d), d);
    m_deals.push_back(DealKeyOf(d));
  }
  void StoreOrder(const CST::OrderData& o) {
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapOrder.Set(OrderKeyOf(o), o);
    m_orders.push_back(OrderKeyOf(o));
  }
  void Contract(const std::string& code, int decimals) {
    CST::ContractData c;
    c.set_contract(code);
    c.set_exch("SHFE");
    c.set_hands(10);
    c.set_decimal(decimals);
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapContract.Set(code, c);
    m_contracts.push_back(code);
  }
  // The query window on a page, its query button clicked.
  void Query(int tab) {
    CQueryInfoDlg* dlg = frame->m_pQueryInfoDlg;
    dlg->ShowPage(tab);
    Settle();
    QPushButton* button = dlg->findChild<QPushButton*>(QString::number(IDC_QUERY_BUTTON));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    Settle();
  }
  // Rows of the test's account.
  static int RowsOfAccount(const CCTComGridCtrl& grid, size_t accountColumn) {
    int n = 0;
    for (int i = 0; i < grid.GetRowCount(); ++i) n += Cell(grid, i, accountColumn) == QLatin1String(kAccount);
    return n;
  }
  static size_t ColumnOf(const std::vector<std::string>& captions, const char* caption) {
    for (size_t i = 0; i < captions.size(); ++i)
      if (captions[i] == caption) return i + 1;  // data column: the key cell comes first
    ADD_FAILURE() << caption;
    return 0;
  }

  std::vector<DealKey> m_deals;
  std::vector<OrderKey> m_orders;
  std::vector<std::string> m_contracts;
};

// One table of deals through the deal view and the query deal page: every
// column both grids show reads the same, and the texts are the one format.
TEST_F(OneRowModelTest, DealViewAndQueryPageShowOneDealAlike) {
  MakeFrame();
  Contract("zr2405", 3);  // tick 0.005
  const struct {
    CST::DealData deal;
    const char* time;
    const char* match;
    const char* order;
    const char* side;
    const char* price;
  } cases[] = {
      {Deal("   1201", "     77", "9:30:00", "0", 110.005, "zr2405", "20240605"), "09:30:00", "77", "1201", "买",
       "110.005"},
      {Deal("1202", "78", "21:15:00", "1", 110.5, "zr2405", "20240605"), "21:15:00", "78", "1202", "卖", "110.500"},
      {Deal("1203", "79", "10:00:00", "x", 3650, "zz2499", "20240605"), "10:00:00", "79", "1203", "", "3650"},
      // The same numbers on the next trading day: another deal.
      {Deal("1203", "79", "10:00:00", "0", 3651, "zz2499", "20240606"), "10:00:00", "79", "1203", "买", "3651"},
  };
  for (const auto& c : cases) {
    frame->m_pDealReturnView->AddDealRow(&c.deal);
    StoreDeal(c.deal);
  }
  Query(1);
  CCTComGridCtrl& view = frame->m_pDealReturnView->Grid();
  CCTComGridCtrl& page = frame->m_pQueryInfoDlg->DealPage()->Grid();
  const std::vector<std::string> viewCaptions = GridCaptions(returnrows::DealColumns());
  const std::vector<std::string> pageCaptions = GridCaptions(query::DealColumns());
  const size_t viewAccount = ColumnOf(viewCaptions, "客户号"), pageAccount = ColumnOf(pageCaptions, "客户号");
  EXPECT_EQ(RowsOfAccount(view, viewAccount), 4);
  EXPECT_EQ(RowsOfAccount(page, pageAccount), 4);
  for (const auto& c : cases) {
    const std::string key = returnrows::DealRowKey(c.deal);
    EXPECT_EQ(key, query::DealRowKey(c.deal));
    const int v = RowOf(view, key), p = RowOf(page, key);
    ASSERT_GE(v, 0) << c.match;
    ASSERT_GE(p, 0) << c.match;
    for (const std::string& caption : viewCaptions) {
      if (std::find(pageCaptions.begin(), pageCaptions.end(), caption) == pageCaptions.end()) continue;
      EXPECT_EQ(Cell(view, v, ColumnOf(viewCaptions, caption.c_str())),
                Cell(page, p, ColumnOf(pageCaptions, caption.c_str())))
          << caption << " of " << c.match;
    }
    const std::pair<const char*, const char*> shown[] = {
        {"成交时间", c.time}, {"成交号", c.match}, {"委托号", c.order}, {"买卖", c.side}, {"成交价", c.price}};
    for (const auto& [caption, text] : shown)
      EXPECT_EQ(Cell(page, p, ColumnOf(pageCaptions, caption)), QString::fromUtf8(text)) << caption << " " << c.match;
  }
  // A padded answer of a deal already returned is the same row on both.
  CST::DealData padded = cases[1].deal;
  padded.set_sys_order("      1202");
  padded.set_sys_match("   78");
  frame->m_pDealReturnView->AddDealRow(&padded);
  StoreDeal(padded);
  Query(1);
  EXPECT_EQ(RowsOfAccount(view, viewAccount), 4);
  EXPECT_EQ(RowsOfAccount(page, pageAccount), 4);
}

// One order through the order view's and the query order page's rows.
TEST_F(OneRowModelTest, OrderRowsOfBothGridsShowOneOrderAlike) {
  Contract("zr2405", 3);
  CST::OrderData o;
  o.set_account_no(kAccount);
  o.set_local_no(9);
  o.set_session_id(2);
  o.set_front_id(1);
  o.set_sys_order("    3001");
  o.set_status("p");
  o.set_contract("zr2405");
  o.set_bs_flag("1");
  o.set_eo_flag("1");
  o.set_sh_flag("0");
  o.set_price(110.005);
  o.set_cprice(110.0041);
  o.set_vol(3);
  o.set_cvol(2);
  o.set_nvol(1);
  o.set_order_time("9:01:00");
  o.set_exch("SHFE");
  GridRow view = returnrows::OrderCells(o, 3);
  query::COrderRows rows(query::COrderRows::Page::Orders);
  GridRow page = rows.Row(query::OrderRecord{o, 3}).cells;
  const std::vector<std::string> viewCaptions = GridCaptions(returnrows::OrderColumns());
  const std::vector<std::string> pageCaptions = GridCaptions(query::OrderColumns());
  int shared = 0;
  for (const std::string& caption : viewCaptions) {
    if (std::find(pageCaptions.begin(), pageCaptions.end(), caption) == pageCaptions.end()) continue;
    ++shared;
    EXPECT_EQ(GridCellText(view[ColumnOf(viewCaptions, caption.c_str()) - 1]),
              GridCellText(page[ColumnOf(pageCaptions, caption.c_str()) - 1]))
        << caption;
  }
  EXPECT_EQ(shared, 14);
  EXPECT_EQ(GridCellText(page[ColumnOf(pageCaptions, "委托号") - 1]), "3001");
  EXPECT_EQ(GridCellText(page[ColumnOf(pageCaptions, "委托价") - 1]), "110.005");
  EXPECT_EQ(GridCellText(page[ColumnOf(pageCaptions, "成交均价") - 1]), "110.004");
}

// After a restart the query pages may list deals and orders before the
// contract list arrives: their prices then take the contract's decimals.
TEST_F(OneRowModelTest, QueryPagesTakeTheContractsDecimalsWhenTheListArrives) {
  MakeFrame();
  CGlobleData& store = *CGlobleDataManager::instance();
  StoreTestAccess(store).m_mapContract.Erase("zf2406");
  CST::DealData d = Deal("4001", "91", "10:00:00", "0", 3500, "zf2406", "20240605");
  StoreDeal(d);
  CST::OrderData o;
  o.set_account_no(kAccount);
  o.set_local_no(41);
  o.set_session_id(4);
  o.set_front_id(1);
  o.set_sys_order("4001");
  o.set_status("c");
  o.set_contract("zf2406");
  o.set_bs_flag("0");
  o.set_eo_flag("0");
  o.set_sh_flag("0");
  o.set_price(3500);
  o.set_cprice(3500);
  o.set_vol(1);
  o.set_cvol(1);
  o.set_exch("SHFE");
  StoreOrder(o);
  Query(1);
  Query(0);
  CCTComGridCtrl& deals = frame->m_pQueryInfoDlg->DealPage()->Grid();
  CCTComGridCtrl& orders = frame->m_pQueryInfoDlg->OrderPage()->Grid();
  const size_t dealPrice = GridColumnOf(query::DealColumns(), "成交价") + 1;
  const size_t orderPrice = GridColumnOf(query::OrderColumns(), "委托价") + 1;
  const int dealRow = RowOf(deals, query::DealRowKey(d)), orderRow = RowOf(orders, query::OrderRowKey(o));
  ASSERT_GE(dealRow, 0);
  ASSERT_GE(orderRow, 0);
  EXPECT_EQ(Cell(deals, dealRow, dealPrice), QStringLiteral("3500"));
  EXPECT_EQ(Cell(orders, orderRow, orderPrice), QStringLiteral("3500"));
  Contract("zf2406", 1);  // tick 0.2
  SendWindowMessage<WM_CONTRACT_UPDATE>(frame->GetSafeHwnd(), nullptr);
  Settle();
  EXPECT_EQ(Cell(deals, RowOf(deals, query::DealRowKey(d)), dealPrice), QStringLiteral("3500.0"));
  EXPECT_EQ(Cell(orders, RowOf(orders, query::OrderRowKey(o)), orderPrice), QStringLiteral("3500.0"));
}

}  // namespace
