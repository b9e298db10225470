// The compact order panel against the embedded simulated exchange: checks,
// single and group orders, the key table, quotes, position-to-order, the
// figure and the checked colours.
#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <cfloat>
#include <cstring>
#include <memory>

#include "ClosePositionItem.h"
#include "Config.h"
#include "OrderEntryIds.h"
#include "OrderEntryTestSupport.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"
#include "TradingMessages.h"

using namespace ordertest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// Local copies of the simulated exchange's three account codes, so the cases can use them as
// std::string and turn them into QString.
const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2, kA3 = SimMarket::kA3;

// Fixture for the compact order panel: each test gets a panel that is shown, knows the three
// simulated accounts and has its contract list filled, while the fixture's boxes and logLines
// record what the panel reports.
class TaviOrderPanelTest : public EntryWindowTest {
 protected:
  // The base set-up comes first and its fatal failure ends this one, so no panel is shown over a
  // shell that failed to start; every test reaches the panel through panel only after this runs.
  void SetUp() override {
    EntryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(ShowCompactPanel(host, panel));
    for (const std::string& a : {kA1, kA2, kA3}) panel->AddAccount(QString::fromStdString(a));
    panel->RefreshContractList();
  }
  // Unhooks the panel from the order windows before the host goes, and drops the rb2410 and au2408
  // quotes that tests put into the store, so the next test starts with no stored quote of either.
  void TearDown() override {
    TestOrderWindows().SetPanel(nullptr);
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapMarket.Erase("rb2410");
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapMarket.Erase("au2408");
    host.reset();
    ShellTest::TearDown();
  }

  // Sets every field as a trader would, in a fixed order. The account gets focus before it is
  // typed into, so the later move to the volume field counts as leaving the account; the radio of
  // each pair is chosen by checking one of its two buttons.
  void Fill(const QString& account, const QString& contract, bool buy, bool open, const QString& price,
            const QString& volume) {
    panel->m_cbAccount->setFocus();
    panel->m_cbAccount->SetTypedText(account);
    panel->m_cbContract->SetTypedText(contract);
    (buy ? panel->m_rdBuy : panel->m_rdSell)->setChecked(true);
    (open ? panel->m_rdOpen : panel->m_rdClose)->setChecked(true);
    panel->m_editPrice->setText(price);
    // Leaving the account puts a volume first; the trader types over it.
    panel->m_editVolume->setFocus();
    panel->m_editVolume->setText(volume);
  }
  // A real mouse click, so the send goes through the button just as a trader's would.
  void Send() { QTest::mouseClick(panel->m_btnSend, Qt::LeftButton); }
  // The focused widget's name; the panel's widgets carry their control ids as object names, so
  // tests compare it with objectName() or with QString::number of an IDC_PANEL_ id.
  QString FocusName() const { return FocusNameOf(panel->m_cbAccount, panel->m_cbContract); }
  // Each quote has the same limits, 3869 and 3431, and volumes 12 and 34; the expected texts such
  // as "3869.00" and "/ 12" come from these numbers.
  static CST::MarketData Quote(const std::string& contract, double ask, double bid) {
    CST::MarketData q;
    q.set_instrumentid(contract);
    q.set_upperlimitprice(3869);
    q.set_lowerlimitprice(3431);
    q.set_askprice1(ask);
    q.set_askvolume1(12);
    q.set_bidprice1(bid);
    q.set_bidvolume1(34);
    return q;
  }

  // Set by ShowCompactPanel in SetUp; null until then.
  CTaviOrderPanelDlg* panel = nullptr;
};

// Each refused case must show exactly its own text and send nothing, which the count of settled
// inserts for kA1 proves at the end.
TEST_F(TaviOrderPanelTest, RefusedOrdersShowTheirTextAndSendNothing) {
  const int64_t before = market->SettledInserts(kA1);
  const struct {
    const char* what;
    const char* account;
    const char* contract;
    const char* price;
    const char* volume;
    const char* text;
  } cases[] = {
      {"no account", " ", "rb2410", "3500", "1", "客户号不能为空！"},
      {"no contract", "80010001", "", "3500", "1", "合约不能为空！"},
      {"no price", "80010001", "rb2410", "", "1", "价格不能为空！"},
      {"point", "80010001", "rb2410", ".", "1", "价格不能为空！"},
      {"dash", "80010001", "rb2410", "-", "1", "价格不能为空！"},
      {"no volume", "80010001", "rb2410", "3500", "", "手数不能为空！"},
      {"zero", "80010001", "rb2410", "3500", "0", "手数不能为0"},
      {"zeros", "80010001", "rb2410", "3500", "000", "手数不能为0"},
      {"beyond 32 bits", "80010001", "rb2410", "3500", "99999999999", "手数不能为0"},
  };
  // boxes is cleared per case so each case sees only the one message its send produced. A blank
  // account, a lone point or dash as price, "000", and a volume beyond 32 bits all count as
  // missing or zero.
  for (const auto& c : cases) {
    boxes.clear();
    Fill(QString::fromUtf8(c.account), c.contract, true, true, c.price, c.volume);
    Send();
    EXPECT_EQ(QStringList{QString::fromUtf8(c.text)}, BoxTexts()) << c.what;
  }
  // The down spin at zero leaves "0", so the spin cannot move the volume below zero, and the send
  // is still refused.
  boxes.clear();
  Fill("80010001", "rb2410", true, true, "3500", "0");
  QTest::mouseClick(panel->m_spinVolume->DownButton(), Qt::LeftButton);
  EXPECT_EQ("0", panel->m_editVolume->text());
  Send();
  EXPECT_EQ(QStringList{"手数不能为0"}, BoxTexts());
  EXPECT_EQ(before, market->SettledInserts(kA1));
}

// The fields are filled as a sell at 3900 and then changed to a buy at 3505 before the click, so
// the order proves that the values at the moment of sending are the ones used.
TEST_F(TaviOrderPanelTest, AnOrderGoesOutOnceAndTheStepsAfterFollowTheSettings) {
  const int64_t before = market->SettledInserts(kA2);
  Fill(QString::fromStdString(kA2), "rb2410", false, true, "3900", "2");
  panel->m_rdBuy->setChecked(true);
  panel->m_editPrice->setText("3505");
  Send();
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  EXPECT_EQ(before + 1, market->SettledInserts(kA2));
  // The simulated exchange is polled until an order of kA2 at 3505 for 2 lots appears with "0" as
  // both side and open flag, the codes of a buy that opens.
  ASSERT_TRUE(Until([&] {
    for (const CST::OrderData& o : SimMarket::OrdersOf(kA2)) {
      if (o.price() == 3505 && o.vol() == 2 && o.algo_no() == 0 && o.bs_flag() == "0" && o.eo_flag() == "0")
        return true;
    }
    return false;
  }));
  EXPECT_EQ("2", panel->m_editVolume->text());  // no reset

  // positionafterorder picks where focus goes after a send: 0 the account, 2 the price, 3 the
  // volume, 1 and 4 the send button. 80019999 is not logged in, so each send fails, yet focus
  // still moves as set.
  ConfigPb::ConfigInterFaceSet& set = CConfigManager::instance()->m_InterFaceSet;
  const struct {
    int position;
    int focus;
  } focuses[] = {
      {0, IDC_PANEL_ACCOUNT}, {2, IDC_PANEL_PRICE}, {3, IDC_PANEL_VOLUME}, {1, IDC_PANEL_SEND}, {4, IDC_PANEL_SEND}};
  for (const auto& f : focuses) {
    boxes.clear();
    set.set_positionafterorder(f.position);
    Fill("80019999", "rb2410", true, true, "3500", "4");
    Send();
    EXPECT_EQ(QStringList{"下单失败，错误原因:客户未登录!"}, BoxTexts());
    EXPECT_EQ(QString::number(f.focus), FocusName()) << f.position;
  }
  // After five failed sends the typed account sits first in the list and appears only once.
  EXPECT_EQ("80019999", panel->m_cbAccount->itemText(0));
  EXPECT_EQ(1, panel->m_cbAccount->Items().count("80019999"));

  // With -1 focus is not moved, and the enable flags ask that the fields be emptied after the
  // send; a failed send to an unknown contract still empties the four text fields while the sell
  // and close radios stay checked.
  set.set_positionafterorder(-1);
  set.set_enableclient(1);
  set.set_enablecontract(1);
  set.set_enableprice(1);
  set.set_enablehands(1);
  // Side and open/close have no clearing here.
  set.set_enableoc(1);
  set.set_enablebs(1);
  Fill("80019999", "zz9999", false, false, "3500", "4");
  Send();
  EXPECT_EQ("下单失败，错误原因:合约信息不存在!", BoxTexts().last());
  EXPECT_EQ("", panel->m_cbAccount->currentText());
  EXPECT_EQ("", panel->m_cbContract->currentText());
  EXPECT_EQ("", panel->m_editPrice->text());
  EXPECT_EQ("", panel->m_editVolume->text());
  EXPECT_TRUE(panel->m_rdSell->isChecked());
  EXPECT_TRUE(panel->m_rdClose->isChecked());
}

// An account text starting with "*" names a batch group. Group g holds kA1 with 1 and kA2 with 2,
// a total of 3; group zero totals 0.
TEST_F(TaviOrderPanelTest, GroupOrdersWithThePanelsOwnTexts) {
  CConfig& cfg = *CConfigManager::instance();
  cfg.m_mapBatchGroup["g"] = {Member(kA1, 1), Member(kA2, 2)};
  cfg.m_mapBatchGroup["zero"] = {Member(kA1, 0)};
  CGlobleData& store = *CGlobleDataManager::instance();
  const int32_t start = store.m_nMaxBatchNo.load();
  const int64_t b1 = market->SettledInserts(kA1), b2 = market->SettledInserts(kA2);
  const struct {
    const char* account;
    const char* volume;
    const char* box;
  } refusals[] = {{"*g", "5", "委托手数不为组客户手数总和的整数倍！"}, {"*zero", "5", "组客户委托手数总和不能为0！"}};
  // 5 lots is no multiple of 3 for g and cannot be split at all for zero; both are refused before
  // a batch number is taken, so m_nMaxBatchNo stays at start.
  for (const auto& r : refusals) {
    boxes.clear();
    Fill(r.account, "rb2410", true, true, "3506", r.volume);
    Send();
    EXPECT_EQ(QStringList{QString::fromUtf8(r.box)}, BoxTexts()) << r.account;
  }
  EXPECT_EQ(start, store.m_nMaxBatchNo.load());
  boxes.clear();
  // 6 lots over a total of 3 gives each member its share times 2: kA1 gets 1 x 2 = 2 and kA2 gets
  // 2 x 2 = 4, both under one new batch number, start + 1.
  Fill("*g", "rb2410", true, true, "3506", "6");
  Send();
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  EXPECT_EQ(start + 1, store.m_nMaxBatchNo.load());
  EXPECT_EQ(b1 + 1, market->SettledInserts(kA1));
  EXPECT_EQ(b2 + 1, market->SettledInserts(kA2));
  ASSERT_TRUE(
      Until([&] { return BatchOrders(kA1, start + 1).size() == 1 && BatchOrders(kA2, start + 1).size() == 1; }));
  EXPECT_EQ(2, BatchOrders(kA1, start + 1)[0].vol());
  EXPECT_EQ(4, BatchOrders(kA2, start + 1)[0].vol());
  EXPECT_EQ(2, logLines.size());
}

// Each member's share is cut to what the panel would allow it. S1 can open 100 lots at 1000 and
// holds 2 shorts; S2 has no money and no position.
TEST_F(TaviOrderPanelTest, GroupMembersAreCappedAsThePanelCaps) {
  StubTrading stub;
  stub.Account("S1", 100000);  // 100 lots of 1000 at price 1000
  stub.Account("S2", 0);       // opens nothing
  stub.Contract("stub01");
  stub.Position("S1", "stub01", "1", 2);
  CConfigManager::instance()->m_mapBatchGroup["s"] = {Member("S1", 1), Member("S2", 1)};
  const struct {
    const char* what;
    bool open;
    const char* volume;
    int s1, s2;
  } cases[] = {
      {"open capped, nothing to open skipped", true, "400", 100, 0},
      {"close capped, nothing to close skipped", false, "6", 2, 0},
  };
  // Opening 400 gives each member 200, which is cut to 100 for S1 and to 0 for S2; closing 6 gives
  // each 3, cut to S1's 2 shorts, which a buy closes. S2 is left out both times and named in the
  // box.
  for (const auto& c : cases) {
    stub.link.orders.clear();
    boxes.clear();
    Fill("*s", "stub01", true, c.open, "1000", c.volume);
    Send();
    std::map<std::string, int> sent;
    for (const CST::OrderData& o : stub.link.orders) sent[o.account_no()] += o.vol();
    EXPECT_EQ(c.s1, sent["S1"]) << c.what;
    EXPECT_EQ(c.s2, sent["S2"]) << c.what;
    EXPECT_EQ(QStringList{"批量下单：以下客户可下单手数为0，未发送：S2"}, BoxTexts()) << c.what;
  }
}

// The figure shows what the checked radios allow: a buy that opens at 1000 with 100000 of funds
// gives 100, a price of 0 gives nothing, and a buy that closes gives the 2 shorts S1 holds.
TEST_F(TaviOrderPanelTest, FigureFollowsTheRadioRule) {
  StubTrading stub;
  stub.Account("S1", 100000);
  stub.Contract("stub01");
  stub.Position("S1", "stub01", "1", 2);
  panel->AddAccount("S1");
  panel->RefreshContractList();
  panel->m_cbAccount->SelectItem(panel->m_cbAccount->findText("S1"));
  panel->SetContract("stub01");
  panel->m_rdBuy->setChecked(true);
  QTest::mouseClick(panel->m_rdOpen, Qt::LeftButton, {}, QPoint(5, 10));
  panel->m_editPrice->setText("1000");
  EXPECT_EQ("100", panel->m_stFigure->text());
  panel->m_editPrice->setText("0");
  EXPECT_EQ("", panel->m_stFigure->text());
  QTest::mouseClick(panel->m_rdClose, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ("2", panel->m_stFigure->text());
  // A group calls per member and shows nothing.
  panel->m_cbAccount->SetTypedText("*s");
  panel->RefreshFigures();
  EXPECT_EQ("", panel->m_stFigure->text());
}

// Each row checks the given radios, puts focus on from, presses one key, then checks where focus
// went and which radios are checked. Enter on a radio moves to the next one and checks it; Down
// and Up go to the checked radio of the pair below or above.
TEST_F(TaviOrderPanelTest, KeyTableRowByRow) {
  panel->m_editPrice->setText("3650");
  struct Row {
    QWidget* from;
    Qt::Key key;
    bool buy, open;  // checked before the key
    QWidget* to;
    bool buyAfter, openAfter;
  };
  CTaviOrderPanelDlg* p = panel;
  const Row rows[] = {
      {p->m_cbAccount, Qt::Key_Return, true, true, p->m_cbContract, true, true},
      {p->m_cbContract, Qt::Key_Return, false, true, p->m_rdBuy, true, true},
      {p->m_rdBuy, Qt::Key_Return, true, true, p->m_rdSell, false, true},
      {p->m_rdBuy, Qt::Key_Down, true, false, p->m_rdClose, true, false},
      {p->m_rdBuy, Qt::Key_Up, true, true, p->m_cbContract, true, true},
      {p->m_rdSell, Qt::Key_Return, false, false, p->m_rdOpen, false, true},
      {p->m_rdSell, Qt::Key_Down, false, true, p->m_rdOpen, false, true},
      {p->m_rdSell, Qt::Key_Up, false, true, p->m_cbContract, false, true},
      {p->m_rdOpen, Qt::Key_Return, true, true, p->m_rdClose, true, false},
      {p->m_rdOpen, Qt::Key_Down, true, true, p->m_editVolume, true, true},
      {p->m_rdOpen, Qt::Key_Up, false, true, p->m_rdSell, false, true},
      {p->m_rdClose, Qt::Key_Return, true, false, p->m_editVolume, true, false},
      {p->m_rdClose, Qt::Key_Down, true, false, p->m_editVolume, true, false},
      {p->m_rdClose, Qt::Key_Up, true, false, p->m_rdBuy, true, false},
      {p->m_editVolume, Qt::Key_Return, true, true, p->m_editPrice, true, true},
      {p->m_editVolume, Qt::Key_Down, true, true, p->m_editPrice, true, true},
      {p->m_editVolume, Qt::Key_Up, true, false, p->m_rdClose, true, false},
      {p->m_editPrice, Qt::Key_Return, true, true, p->m_btnSend, true, true},
      {p->m_editPrice, Qt::Key_Down, true, true, p->m_btnSend, true, true},
      {p->m_editPrice, Qt::Key_Up, true, true, p->m_editVolume, true, true},
      {p->m_btnSend, Qt::Key_Return, true, true, p->m_btnRefresh, true, true},
      {p->m_btnSend, Qt::Key_Down, true, true, p->m_btnRefresh, true, true},
      {p->m_btnSend, Qt::Key_Up, true, true, p->m_editPrice, true, true},
      {p->m_btnRefresh, Qt::Key_Return, true, true, p->m_cbAccount, true, true},
      {p->m_btnRefresh, Qt::Key_Down, true, true, p->m_cbAccount, true, true},
      {p->m_btnRefresh, Qt::Key_Up, true, true, p->m_editPrice, true, true},
      {p->m_chkHedge, Qt::Key_Return, true, true, p->m_chkHedge, true, true},
      {p->m_chkHedge, Qt::Key_Down, true, true, p->m_chkHedge, true, true},
      // Left and Right move the check within a pair.
      {p->m_rdSell, Qt::Key_Left, false, true, p->m_rdBuy, true, true},
      {p->m_rdOpen, Qt::Key_Right, true, true, p->m_rdClose, true, false},
      // The lists keep Up and Down.
      {p->m_cbAccount, Qt::Key_Down, true, true, p->m_cbAccount, true, true},
      {p->m_cbContract, Qt::Key_Up, true, true, p->m_cbContract, true, true},
  };
  // No key of the table may send an order; the total is compared after all rows.
  const int sends = static_cast<int>(market->TotalInserts());
  for (const Row& r : rows) {
    (r.buy ? p->m_rdBuy : p->m_rdSell)->setChecked(true);
    (r.open ? p->m_rdOpen : p->m_rdClose)->setChecked(true);
    r.from->setFocus();
    QTest::keyClick(r.from, r.key);
    const QString where = r.from->objectName() + " key " + QString::number(r.key, 16);
    EXPECT_EQ(r.to->objectName(), FocusName()) << where.toStdString();
    EXPECT_EQ(r.buyAfter, p->m_rdBuy->isChecked()) << where.toStdString();
    EXPECT_EQ(r.openAfter, p->m_rdOpen->isChecked()) << where.toStdString();
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(sends, market->TotalInserts());

  // Four Enters from the contract list.
  p->m_rdBuy->setChecked(true);
  p->m_rdOpen->setChecked(true);
  p->m_cbContract->setFocus();
  // Starting from buy and open: Enter one moves to buy, Enter two to sell and checks it, Enter
  // three to open, which stays checked, and Enter four to close and checks it, leaving sell and
  // close with focus on close.
  for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QString::number(IDC_PANEL_CLOSE), FocusName());
  EXPECT_TRUE(p->m_rdSell->isChecked());
  EXPECT_TRUE(p->m_rdClose->isChecked());
}

// Escape in the price field leaves the panel open. In "36x5.0." the letter and the second point
// are refused, leaving "365.0".
TEST_F(TaviOrderPanelTest, EscapeWheelAndPriceCharacters) {
  panel->m_editPrice->setFocus();
  QTest::keyClick(panel->m_editPrice, Qt::Key_Escape);
  EXPECT_TRUE(panel->isVisible());
  QTest::keyClicks(panel->m_editPrice, "36x5.0.");
  EXPECT_EQ("365.0", panel->m_editPrice->text());
  panel->m_cbContract->SelectItem(0);
  // One wheel notch down over the contract list leaves index 0, so the wheel cannot change the
  // contract.
  QWheelEvent wheel(QPointF(5, 5), panel->m_cbContract->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(panel->m_cbContract, &wheel);
  EXPECT_EQ(0, panel->m_cbContract->currentIndex());
}

// A contract the panel does not know has no format, so each price keeps its own decimals: 3651
// shows as "3651".
TEST_F(TaviOrderPanelTest, QuotesOfTheExactContractWithTheContractsDecimals) {
  // No known contract chosen yet: each price with its own decimals.
  panel->m_cbContract->SetTypedText("zz9999");
  panel->UpdateQuote(Quote("zz9999", 3651, 3650));
  EXPECT_EQ("3651", panel->m_stAsk->text());
  EXPECT_EQ("/ 12", panel->m_stAskVolume->text());

  // au2408 prices take two decimals, so the limits 3869 and 3431 show as "3869.00" and "3431.00".
  panel->SetContract("au2408");
  EXPECT_EQ("%0.2f", panel->m_strPriceFormat);
  panel->UpdateQuote(Quote("au2408", 560.04, 560.02));
  EXPECT_EQ("560.04", panel->m_stAsk->text());
  EXPECT_EQ("560.02", panel->m_stBid->text());
  EXPECT_EQ("3869.00", panel->m_stUpper->text());
  EXPECT_EQ("3431.00", panel->m_stLower->text());
  EXPECT_EQ("/ 34", panel->m_stBidVolume->text());
  // Another contract, or one that only begins alike, changes nothing.
  panel->UpdateQuote(Quote("au2412", 1, 1));
  panel->UpdateQuote(Quote("au240", 1, 1));
  EXPECT_EQ("560.04", panel->m_stAsk->text());
  // A missing price shows empty.
  panel->UpdateQuote(Quote("au2408", DBL_MAX, 560.02));
  EXPECT_EQ("", panel->m_stAsk->text());
  EXPECT_EQ("560.02", panel->m_stBid->text());

  // A click on a quote field copies it. A quote click makes its contract the
  // panel's, with its decimals and quote fields; no price leaves the field.
  QTest::mouseClick(panel->m_stBid, Qt::LeftButton);
  EXPECT_EQ("560.02", panel->m_editPrice->text());
  // The text of DBL_MAX counts as no price, so the price field keeps 560.02.
  panel->SetPrice("au2408", QString::number(DBL_MAX, 'f', 2));
  EXPECT_EQ("560.02", panel->m_editPrice->text());
  // SetPrice for another contract switches the panel to it with rb2410's whole-number format, and
  // its quote fields come from the store, which holds no rb2410 quote.
  panel->SetPrice("rb2410", "3650");
  EXPECT_EQ("3650", panel->m_editPrice->text());
  EXPECT_EQ("rb2410", panel->m_cbContract->currentText());
  EXPECT_EQ("%0.0f", panel->m_strPriceFormat);
  EXPECT_EQ("", panel->m_stAsk->text());  // no quote of rb2410 stored
  panel->SetPrice("rb2410", QString::number(DBL_MAX, 'f', 2));
  EXPECT_EQ("3650", panel->m_editPrice->text());
  // 1 checks sell and 0 checks buy.
  panel->SetDirection(1);
  EXPECT_TRUE(panel->m_rdSell->isChecked());
  panel->SetDirection(0);
  EXPECT_TRUE(panel->m_rdBuy->isChecked());

  // Choosing a contract empties the price and takes its decimals.
  SetComboText(panel->m_cbContract, "rb2410");
  EXPECT_EQ("", panel->m_editPrice->text());
  EXPECT_EQ("%0.0f", panel->m_strPriceFormat);
}

// The quote fields belong to the contract in 合约 from the moment it is
// typed or chosen, from the store's latest quote even while the feed sends
// nothing; without a quote of it they are empty.
TEST_F(TaviOrderPanelTest, TypingAContractShowsItsOwnFiguresAtOnce) {
  // Only rb2410 is given a stored quote; TearDown removes it again.
  StoreTestAccess store(*CGlobleDataManager::instance());
  store.m_mapMarket.Set("rb2410", Quote("rb2410", 3651, 3650));
  // The last listed contract that is neither rb2410 nor au2408 and has no stored quote; the test
  // needs one, hence the assertion.
  QString noQuote;  // a listed contract of which the store holds no quote
  for (const QString& item : panel->m_cbContract->Items())
    if (item != "rb2410" && item != "au2408" && !store.m_mapMarket.Contains(ToGbk(item))) noQuote = item;
  ASSERT_FALSE(noQuote.isEmpty());
  // The six quote fields in the order upper, ask, bid, lower, ask volume, bid volume.
  auto fields = [&] {
    return QStringList{panel->m_stUpper->text(), panel->m_stAsk->text(),       panel->m_stBid->text(),
                       panel->m_stLower->text(), panel->m_stAskVolume->text(), panel->m_stBidVolume->text()};
  };
  const QStringList none{"", "", "", "", "", ""};
  const QStringList rb{"3869", "3651", "3650", "3431", "/ 12", "/ 34"};

  // au2408 shows its own quote, as the feed brought it.
  panel->SetContract("au2408");
  panel->UpdateQuote(Quote("au2408", 560.04, 560.02));
  ASSERT_EQ(QStringList({"3869.00", "560.04", "560.02", "3431.00", "/ 12", "/ 34"}), fields());

  const struct {
    const char* what;
    QString typed;
    QStringList shown;
    const char* format;
  } cases[] = {
      {"a contract with a quote", "rb2410", rb, "%0.0f"}, {"the start of a code", "rb24", none, ""},
      {"no such contract", "zz9999", none, ""},           {"a contract without a quote", noQuote, none, nullptr},
      {"back to the first", "rb2410", rb, "%0.0f"},
  };
  // A prefix such as rb24 or an unknown code empties all six fields and the price format; the
  // format of the contract without a quote is left unchecked.
  for (const auto& c : cases) {
    SetComboText(panel->m_cbContract, c.typed);
    EXPECT_EQ(c.typed, panel->m_cbContract->currentText()) << c.what;
    EXPECT_EQ(c.shown, fields()) << c.what;
    if (c.format != nullptr) EXPECT_EQ(c.format, panel->m_strPriceFormat) << c.what;
  }
  // Each key of the typing shows the figures of the text so far.
  SetComboText(panel->m_cbContract, "au240");
  EXPECT_EQ(none, fields());
  QTest::keyClicks(panel->m_cbContract->lineEdit(), "8");
  EXPECT_EQ(QStringList({"", "", "", "", "", ""}), fields());  // no quote of au2408 is stored
  store.m_mapMarket.Set("au2408", Quote("au2408", 560.04, 560.02));
  QTest::keyClick(panel->m_cbContract->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(panel->m_cbContract->lineEdit(), "8");
  EXPECT_EQ(QStringList({"3869.00", "560.04", "560.02", "3431.00", "/ 12", "/ 34"}), fields());
  // Removed again so the later steps of the test see no au2408 quote.
  store.m_mapMarket.Erase("au2408");

  // Choosing an item of the list.
  panel->m_cbContract->setFocus(Qt::OtherFocusReason);
  const int rbItem = panel->m_cbContract->findText("rb2410");
  ASSERT_GE(rbItem, 0);
  panel->m_cbContract->setCurrentIndex(rbItem);
  emit panel->m_cbContract->activated(rbItem);
  EXPECT_EQ(rb, fields());
  // The field emptied after a send empties them too.
  panel->m_cbContract->lineEdit()->clear();
  EXPECT_EQ(none, fields());
}

// A double-clicked position fills the panel with a closing order but never sends it; the total of
// inserts is the same at the end.
TEST_F(TaviOrderPanelTest, APositionBecomesAClosingOrderThatIsNotSent) {
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapMarket.Set("rb2410", Quote("rb2410", 3651, 3650));
  const int64_t sends = market->TotalInserts();
  auto item = [](const char* account, const char* bs, int vol) {
    Close_Position_Item_tag t{};
    std::strcpy(t.account_no, account);
    std::strcpy(t.contract, "rb2410");
    std::strcpy(t.bs_flag, bs);
    t.vol = vol;
    return t;
  };
  // A long position ("0") of 3 becomes a sell that closes 3, priced at the stored ask of 3651.
  Close_Position_Item_tag longs = item("80010002", "0", 3);
  SendWindowMessage<WM_POSITION_TO_ORDER>(panel->GetSafeHwnd(), longs);
  EXPECT_EQ("80010002", panel->m_cbAccount->currentText());
  EXPECT_EQ("rb2410", panel->m_cbContract->SelectedText());
  EXPECT_EQ("3", panel->m_editVolume->text());
  EXPECT_EQ("3651", panel->m_editPrice->text());
  EXPECT_TRUE(panel->m_rdSell->isChecked());
  EXPECT_TRUE(panel->m_rdClose->isChecked());
  EXPECT_EQ("3651", panel->m_stAsk->text());

  // A short position ("1") becomes a buy priced at the bid, 3650; 80019999 is not in the account
  // list, so the account field keeps 80010002.
  Close_Position_Item_tag shorts = item("80019999", "1", 5);
  SendWindowMessage<WM_POSITION_TO_ORDER>(panel->GetSafeHwnd(), shorts);
  EXPECT_EQ("80010002", panel->m_cbAccount->currentText());  // an unlisted account leaves the field
  EXPECT_EQ("3650", panel->m_editPrice->text());
  EXPECT_TRUE(panel->m_rdBuy->isChecked());

  // A missing ask leaves the price as it was.
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapMarket.Set("rb2410", Quote("rb2410", DBL_MAX, 3650));
  panel->m_editPrice->setText("3600");
  SendWindowMessage<WM_POSITION_TO_ORDER>(panel->GetSafeHwnd(), longs);
  EXPECT_EQ("3600", panel->m_editPrice->text());
  EXPECT_EQ("", panel->m_stAsk->text());
  // A null item changes nothing and sends nothing.
  SendWindowMessage<WM_POSITION_TO_ORDER>(panel->GetSafeHwnd(), nullptr);
  EXPECT_EQ(sends, market->TotalInserts());
}

// AddAccount skips the market-data login, an account already listed and an empty name, and keeps
// the list sorted without regard to case.
TEST_F(TaviOrderPanelTest, ListsAndLeavingTheAccount) {
  const int accounts = panel->m_cbAccount->count();
  // The market-data login's account is no client account.
  panel->AddAccount(kMarketDataUser);
  panel->AddAccount(QString::fromStdString(kA1));
  panel->AddAccount(QString());
  EXPECT_EQ(accounts, panel->m_cbAccount->count());
  EXPECT_FALSE(panel->m_cbAccount->HasItem(kMarketDataUser));
  panel->AddAccount("80010009");
  EXPECT_EQ(accounts + 1, panel->m_cbAccount->count());
  const QStringList items = panel->m_cbAccount->Items();
  QStringList sorted = items;
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(sorted, items);

  // The contract list holds one item per instrument of the simulated exchange; five refreshes add
  // no duplicates and keep the text typed into it.
  const int contracts = panel->m_cbContract->count();
  EXPECT_EQ(static_cast<int>(market->server->Exchange().Instruments().size()), contracts);
  SetComboText(panel->m_cbContract, "rb24");
  for (int i = 0; i < 5; ++i) panel->RefreshContractList();
  EXPECT_EQ(contracts, panel->m_cbContract->count());
  QStringList listed = panel->m_cbContract->Items();
  EXPECT_EQ(0, listed.removeDuplicates());
  EXPECT_EQ("rb24", panel->m_cbContract->currentText());

  // Leaving the account with Tab sets the volume: group g totals 3, so 7 becomes 3; an unknown
  // group gives 0; a single account turns 0 into 1 and keeps 5; a blank account keeps 5.
  CConfigManager::instance()->m_mapBatchGroup["g"] = {Member(kA1, 1), Member(kA2, 2)};
  const struct {
    const char* account;
    const char* volume;
    const char* expected;
  } cases[] = {
      {"*g", "7", "3"}, {"*nobody", "7", "0"}, {"80010001", "0", "1"}, {"80010001", "5", "5"}, {" ", "5", "5"}};
  for (const auto& c : cases) {
    panel->m_editVolume->setText(c.volume);
    panel->m_cbAccount->setFocus();
    panel->m_cbAccount->SetTypedText(c.account);
    QTest::keyClick(panel->m_cbAccount, Qt::Key_Tab);
    EXPECT_EQ(c.expected, panel->m_editVolume->text()) << c.account;
  }
}

// For au2408 the up spin moves 560.00 to 560.02, and three down spins from 1 stop at 0.
TEST_F(TaviOrderPanelTest, SpinsAndTheCheckedColours) {
  panel->SetContract("au2408");
  panel->m_editPrice->setText("560.00");
  QTest::mouseClick(panel->m_spinPrice->UpButton(), Qt::LeftButton);
  EXPECT_EQ("560.02", panel->m_editPrice->text());
  panel->m_editVolume->setText("1");
  for (int i = 0; i < 3; ++i) QTest::mouseClick(panel->m_spinVolume->DownButton(), Qt::LeftButton);
  EXPECT_EQ("0", panel->m_editVolume->text());

  panel->m_cbAccount->SelectItem(0);
  panel->m_editVolume->setText("3");
  panel->m_editPrice->setText("560.00");
  panel->UpdateQuote(Quote("au2408", 560.04, 560.02));
  const struct {
    bool buy, open;
    const char* name;
  } states[] = {{true, true, "order-panel-buy-open"}, {false, false, "order-panel-sell-close"}};
  // The checked side is red for buy and green for sell, the checked open or close radio yellow,
  // and the two sides never share a colour; each state's picture is saved by its name.
  for (const auto& s : states) {
    (s.buy ? panel->m_rdBuy : panel->m_rdSell)->setChecked(true);
    (s.open ? panel->m_rdOpen : panel->m_rdClose)->setChecked(true);
    QRadioButton* side = s.buy ? panel->m_rdBuy : panel->m_rdSell;
    QRadioButton* other = s.buy ? panel->m_rdSell : panel->m_rdBuy;
    QRadioButton* oc = s.open ? panel->m_rdOpen : panel->m_rdClose;
    const QImage grab = panel->grab().toImage();
    // A point of the button's background beside its text.
    auto colourAt = [&](QRadioButton* b) { return grab.pixelColor(b->geometry().topRight() + QPoint(-2, 2)); };
    EXPECT_EQ(s.buy ? QColor(254, 94, 109) : QColor(109, 255, 112), colourAt(side)) << s.name;
    EXPECT_EQ(QColor(255, 222, 1), colourAt(oc)) << s.name;
    EXPECT_NE(colourAt(side), colourAt(other)) << s.name;
    EXPECT_TRUE(SaveGrab(panel, s.name));
  }
}

// Refresh asks for funds of the trimmed account, " S1 " becoming S1, and leaves the figure at its
// old 7.
TEST_F(TaviOrderPanelTest, RefreshAsksForFundsWithoutTouchingTheFigure) {
  StubTrading stub;
  stub.Account("S1", 100000);
  stub.Account("S2", 100000);
  CConfigManager::instance()->m_mapBatchGroup["s"] = {Member("S1", 1), Member("S2", 1)};
  panel->m_stFigure->setText("7");
  panel->m_cbAccount->SetTypedText(" S1 ");
  QTest::mouseClick(panel->m_btnRefresh, Qt::LeftButton);
  EXPECT_EQ(std::vector<std::string>{"S1"}, stub.link.fundQueries);
  EXPECT_EQ("7", panel->m_stFigure->text());
  // For a group each member is asked in turn, S1 then S2, and a failed answer shows no box; a
  // single account that is not logged in shows the failure.
  panel->m_cbAccount->SetTypedText("*s");
  stub.link.fundResult = false;
  QTest::mouseClick(panel->m_btnRefresh, Qt::LeftButton);
  EXPECT_EQ((std::vector<std::string>{"S1", "S1", "S2"}), stub.link.fundQueries);
  EXPECT_TRUE(boxes.empty());
  panel->m_cbAccount->SetTypedText("80019999");
  QTest::mouseClick(panel->m_btnRefresh, Qt::LeftButton);
  EXPECT_EQ(QStringList{"查询资金失败，错误原因：客户未登录!"}, BoxTexts());
}

// The figure is worked out again after each change the panel makes itself, with no typing: S1 can
// open 100 at 1000, a sell closes the 3 longs, a buy closes the 2 shorts of stub01 or the 7 of
// stub02.
TEST_F(TaviOrderPanelTest, FigureFollowsEveryChangeThePanelMakesItself) {
  StubTrading stub;
  stub.Account("S1", 100000);  // 100 lots of 1000 at price 1000
  stub.Contract("stub01");
  stub.Contract("stub02");
  stub.Position("S1", "stub01", "0", 3);  // longs: a sell closes 3
  stub.Position("S1", "stub01", "1", 2);  // shorts: a buy closes 2
  stub.Position("S1", "stub02", "1", 7);
  panel->AddAccount("S1");
  panel->RefreshContractList();
  panel->m_cbAccount->SelectItem(panel->m_cbAccount->findText("S1"));
  panel->SetContract("stub01");
  panel->m_rdBuy->setChecked(true);
  panel->m_rdOpen->setChecked(true);
  panel->m_editPrice->setText("1000");
  ASSERT_EQ("100", panel->m_stFigure->text());

  // A double click on the long position: a closing sell.
  Close_Position_Item_tag longs{};
  std::strcpy(longs.account_no, "S1");
  std::strcpy(longs.contract, "stub01");
  std::strcpy(longs.bs_flag, "0");
  longs.vol = 3;
  SendWindowMessage<WM_POSITION_TO_ORDER>(panel->GetSafeHwnd(), longs);
  ASSERT_TRUE(panel->m_rdSell->isChecked());
  ASSERT_TRUE(panel->m_rdClose->isChecked());
  EXPECT_EQ("3", panel->m_stFigure->text());

  // A quote click on the other side, handed over as the frame does.
  panel->SetPrice("stub01", "1001");
  panel->SetDirection(0);
  ASSERT_TRUE(panel->m_rdBuy->isChecked());
  EXPECT_EQ("2", panel->m_stFigure->text());

  // The next contract chosen from the list while the price field is empty.
  panel->m_editPrice->clear();
  ASSERT_EQ("2", panel->m_stFigure->text());
  panel->m_cbContract->setFocus(Qt::OtherFocusReason);
  // Down in the contract field picks the next item, stub02, and the figure follows it with no
  // price set.
  QTest::keyClick(panel->m_cbContract->lineEdit(), Qt::Key_Down);
  ASSERT_EQ("stub02", panel->m_cbContract->SelectedText());
  EXPECT_EQ("7", panel->m_stFigure->text());
}

TEST_F(TaviOrderPanelTest, FigureWaitsForTheAccountsRatesAndFillsWhenTheyArrive) {
  CGlobleData& store = *CGlobleDataManager::instance();
  panel->SetContract("rb2410");
  panel->m_rdBuy->setChecked(true);
  panel->m_rdOpen->setChecked(true);
  panel->m_editPrice->setText("3650");
  // As after a login whose start-up has not asked for the rates yet: the
  // store asks the exchange when the figure needs them.
  ASSERT_TRUE(Until([&] { return StoreTestAccess(store).m_mapFund.Contains(kA1); }));
  StoreTestAccess(store).m_mapMarginRate.Erase(AccountCodeKey(kA1, "rb2410", "11"));
  const int index = panel->m_cbAccount->findText(QString::fromStdString(kA1));
  ASSERT_GE(index, 0);
  panel->m_cbAccount->setCurrentIndex(index);
  emit panel->m_cbAccount->activated(index);
  // Without the rate the figure stays empty instead of showing a wrong number.
  EXPECT_EQ("", panel->m_stFigure->text());
  // No fund update comes: the panel fills the figure when the rates are in.
  ASSERT_TRUE(Until([&] { return !panel->m_stFigure->text().isEmpty(); }));
  // The expected figure is worked out by the entry store from the same inputs, a buy at 3650 for
  // kA1 on rb2410, and must be filled and above zero.
  const orderentry::CEntryStore entry(TestStore(), TestConfig());
  const OrderVolumeInfo info = entry.CalcVolumes(QString::fromStdString(kA1), "rb2410", "0", false, 3650);
  ASSERT_TRUE(info.open_filled);
  EXPECT_GT(info.can_open(), 0);
  EXPECT_EQ(QString::number(info.can_open()), panel->m_stFigure->text());
}

// A member that is not logged in is refused with a box that names it, for opening and closing
// alike, and no order reaches the exchange.
TEST_F(TaviOrderPanelTest, GroupMembersNotLoggedInAreNamedAsSuch) {
  CConfigManager::instance()->m_mapBatchGroup["out"] = {Member("80019999", 1)};
  const int64_t before = market->TotalInserts();
  for (bool open : {true, false}) {
    boxes.clear();
    Fill("*out", "rb2410", true, open, "3506", "1");
    Send();
    EXPECT_EQ(QStringList{"批量下单失败,客户号= 80019999 原因=客户未登录!"}, BoxTexts()) << open;
  }
  EXPECT_EQ(before, market->TotalInserts());
}

// Twelve members with no money, 80090011 to 80090022, each get one of the 12 lots, and all are
// skipped.
TEST_F(TaviOrderPanelTest, ManySkippedMembersWrapInTheBox) {
  StubTrading stub;
  std::vector<GroupCustInfo> members;
  QStringList accounts;
  for (int i = 1; i <= 12; ++i) {
    const std::string account = "800900" + std::to_string(10 + i);
    stub.Account(account, 0);  // opens nothing
    members.push_back(Member(account, 1));
    accounts << QString::fromStdString(account);
  }
  stub.Contract("stub01");
  CConfigManager::instance()->m_mapBatchGroup["poor"] = members;
  Fill("*poor", "stub01", true, true, "1000", "12");
  Send();
  EXPECT_TRUE(stub.link.orders.empty());
  ASSERT_EQ(1u, boxes.size());
  const QString text = boxes[0].text;
  // The box wraps the names five to a line, each line but the last ending in a comma: five, five,
  // then the last two.
  EXPECT_EQ(QStringLiteral("批量下单：以下客户可下单手数为0，未发送：\n") + accounts.mid(0, 5).join("，") + "，\n" +
                accounts.mid(5, 5).join("，") + "，\n" + accounts.mid(10).join("，"),
            text);
}

}  // namespace
