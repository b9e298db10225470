// A quote tab on screen (offscreen): its saved contracts, the quotes it takes
// and drops, the price text of a click on each kind of column, the keys it
// swallows, and contracts added from the add-contract box and the picker.
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include "CTQoTAddContractDlg.h"
#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTVirtualRecord.h"
#include "GbkText.h"
#include "HLAddContractEdit.h"
#include "QuoteParentDlg.h"
#include "QuoteViewTestSupport.h"

using namespace quotetest;

namespace {

class QuoteParentDlgTest : public QuoteViewTest {
 protected:
  // A page inside a window of its own, which owns it.
  CQuoteParentDlg* MakePage(const char* title = "上期所", const char* grid = "SFEMarketGrid") {
    hosts.push_back(std::make_unique<QWidget>());
    QWidget* host = hosts.back().get();
    host->resize(900, 300);
    auto* page = new CQuoteParentDlg;
    page->m_strGridName = QString::fromUtf8(grid);
    page->m_strTabName = QString::fromUtf8(title);
    page->Create(host);
    page->setGeometry(0, 0, 900, 300);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host));
    Settle();
    return page;
  }
  static std::string Order(CQuoteParentDlg& page) {
    std::string out;
    for (int i = 0; i < page.Grid().GetRowCount(); ++i) {
      std::vector<Quote_Cell_tag> row;
      page.Grid().GetRow(static_cast<unsigned>(i), row);
      out += (out.empty() ? "" : ",") + row.at(0).strText;
    }
    return out;
  }
  static QString Text(CQuoteParentDlg& page, int row, int column) {
    page.Grid().Refresh(0);
    CCTQoTVirtualRecord* model = page.Grid().GetRecord();
    return model->data(model->index(row, column)).toString();
  }
  static void ClickCell(CQuoteParentDlg& page, int row, int column) {
    CCTQoTReportControl* report = page.Grid().GetReportCtrl();
    report->scrollTo(report->model()->index(row, column));
    page.Grid().SyncScrollBar(report->GetHorzOffset());
    QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                      report->visualRect(report->model()->index(row, column)).center());
  }
  std::vector<std::unique_ptr<QWidget>> hosts;
};

}  // namespace

TEST_F(QuoteParentDlgTest, SavedContractsShowInTheirOrderAndUnknownTitlesShowNone) {
  Cfg().SetQuoteTabs({{G("上期所"), {"A", "B", "C"}}, {G("自定义"), {"Z"}}});
  auto page = MakePage();
  EXPECT_EQ(page->objectName(), QStringLiteral("121"));
  EXPECT_EQ(Order(*page), "A,B,C");
  EXPECT_EQ(page->Grid().GetContractGroupName(), QStringLiteral("上期所"));
  EXPECT_EQ(page->m_nBidColumn, 2);
  EXPECT_EQ(page->m_nAskColumn, 3);
  // The report down to 20 pixels above the bottom, the bar in that strip after the box.
  CCTQoTReportControl* report = page->Grid().GetReportCtrl();
  EXPECT_EQ(report->geometry(), QRect(0, 0, 900, 280));
  EXPECT_EQ(page->ScrollBar()->geometry(), QRect(108, 280, 792, 20));
  EXPECT_EQ(page->Grid().GetAddContractDlg()->geometry().topLeft(), QPoint(0, 280));

  auto empty = MakePage("中金所", "CFFEXMarketGrid");
  EXPECT_EQ(empty->Grid().GetRowCount(), 0);
}

TEST_F(QuoteParentDlgTest, QuotesOfShownContractsOnlyWithMissingPricesAsZero) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "xx1"}}});
  Store().m_mapContract.Set("rb2410", Contract("rb2410", 1));
  auto page = MakePage();
  CST::MarketData rb = Quote("rb2410", 3655);
  rb.set_askprice1(1.7976931348623157e308);
  rb.set_turnover(1.7976931348623157e308);
  page->OnQuote(rb);
  page->OnQuote(Quote("cu2407", 80000));  // not shown: dropped
  page->OnQuote(Quote("xx1", 12.345));    // unknown to the store: two decimals
  EXPECT_EQ(Order(*page), "rb2410,xx1");
  EXPECT_EQ(Text(*page, 0, 1), QStringLiteral("3655.0"));
  EXPECT_EQ(Text(*page, 0, 3), QStringLiteral("0.0"));
  EXPECT_EQ(Text(*page, 0, 16), QStringLiteral("0"));
  EXPECT_EQ(Text(*page, 1, 1), QStringLiteral("12.35"));
}

TEST_F(QuoteParentDlgTest, ClickHandsPriceAndColumnToTheMainWindow) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "au2408", "zz9"}}});
  Store().m_mapContract.Set("rb2410", Contract("rb2410", 1));
  Store().m_mapContract.Set("au2408", Contract("au2408", 2));
  CST::MarketData rb = Quote("rb2410", 3551);
  rb.set_bidprice1(3550);
  rb.set_askprice1(3552);
  Store().m_mapMarket.Set("rb2410", rb);
  auto page = MakePage();
  page->OnQuote(rb);
  const struct {
    int row;
    int column;
    const char* contract;
    const char* text;
  } cases[] = {
      {0, 2, "rb2410", "3550.0|2"},  // bid: sell side
      {0, 3, "rb2410", "3552.0|3"},  // ask
      {0, 1, "rb2410", "3551.0|1"},  // last price on any other column
      {0, 0, "rb2410", "3551.0|0"},
      {1, 3, "au2408", "inf|3"},     // no quote yet: no price, never 0
      {2, 3, "zz9", "inf|3"},        // unknown to the store
  };
  for (const auto& c : cases) {
    hub.got.clear();
    // Past the icon box of the first column.
    if (c.column == 0) {
      CCTQoTReportControl* report = page->Grid().GetReportCtrl();
      const QRect r = report->visualRect(report->model()->index(c.row, 0));
      QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 40, r.center().y()));
    } else {
      ClickCell(*page, c.row, c.column);
    }
    const auto sent = hub.Of(WM_QUOTE_PRICE_TO_ORDER);
    ASSERT_EQ(sent.size(), 1u) << c.text;
    EXPECT_EQ(sent[0].w, QString::fromLatin1(c.contract));
    EXPECT_EQ(sent[0].l, QString::fromLatin1(c.text));
  }
  // Without a main window nothing is sent.
  UninstallWindowHandler();
  hub.got.clear();
  ClickCell(*page, 0, 2);
  EXPECT_TRUE(hub.got.empty());
}

TEST_F(QuoteParentDlgTest, EnterAndEscapeDoNotCloseThePage) {
  auto page = MakePage();
  QWidget* host = page->parentWidget();
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    for (QWidget* target : {static_cast<QWidget*>(page), static_cast<QWidget*>(page->Grid().GetReportCtrl())}) {
      // Consumed: a key the page lets through goes on to the tab control,
      // the quote view and the frame.
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      EXPECT_TRUE(press.isAccepted()) << key;
      QTest::keyClick(target, static_cast<Qt::Key>(key));
      Settle();
      EXPECT_TRUE(page->isVisible()) << key;
      EXPECT_TRUE(page->isVisibleTo(host)) << key;
      EXPECT_EQ(page->parentWidget(), host) << key;
      EXPECT_EQ(page->result(), 0) << key;
    }
  }
}

TEST_F(QuoteParentDlgTest, ContractsFromTheBoxAndThePickerJoinForThisRunOnly) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  Store().m_mapContract.Set("cu2407", Contract("cu2407", 0));
  Store().m_mapMarket.Set("cu2407", Quote("cu2407", 80010, 80000));
  auto page = MakePage();
  CHLAddContractEdit* edit = page->Grid().GetAddContractDlg()->GetEdit();
  boxAnswer = IDYES;
  QTest::keyClicks(edit, QStringLiteral("CU2407"));  // the store's code is found in any case
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Order(*page), "cu2407,rb2410");
  EXPECT_EQ(Text(*page, 0, 1), QStringLiteral("80010"));  // its latest quote at once

  // The picker posts by handle through the hub; the page frees the text.
  PostMessageOwned(page->GetSafeHwnd(), WM_QOT_CONTRACT_ADD, new QString(QStringLiteral("al2407")),
                   static_cast<QString*>(nullptr));
  Settle();
  EXPECT_EQ(Order(*page), "al2407,cu2407,rb2410");
  // Neither is saved to the tab's list.
  ASSERT_EQ(Cfg().GetQuoteTabs().size(), 1u);
  EXPECT_EQ(Cfg().GetQuoteTabs()[0].contracts, std::vector<std::string>{"rb2410"});
  // Row clicks in the icon box and double clicks do nothing to the page.
  PostMessageOwned(page->GetSafeHwnd(), WM_QOT_ROW_DBLCLK, new QString(QStringLiteral("al2407")),
                   static_cast<QString*>(nullptr));
  PostMessageOwned(page->GetSafeHwnd(), WM_QOT_ROW_CLICK, new QString(QStringLiteral("al2407")),
                   static_cast<QString*>(nullptr));
  Settle();
  EXPECT_EQ(Order(*page), "al2407,cu2407,rb2410");
}

TEST_F(QuoteParentDlgTest, HorizontalScrollMessagesReachTheGrid) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  auto page = MakePage();
  page->OnHScroll(SB_LINERIGHT, 0, page->ScrollBar());
  EXPECT_EQ(page->Grid().GetReportCtrl()->GetHorzOffset(), 100);
  page->OnHScroll(SB_LINELEFT, 0, page->ScrollBar());
  EXPECT_EQ(page->Grid().GetReportCtrl()->GetHorzOffset(), 0);
}
