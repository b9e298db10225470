// The contract picker driven as the quote grid and the trader use it: its
// list after the grid's calls, the filter typed into the add-contract box or
// into the picker itself, a double click handing a contract to the tab page,
// and its first place beside the cursor.
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <cstring>
#include <memory>

#include "CTQoTSelectContractDlg.h"
#include "GbkText.h"
#include "HLAddContractEdit.h"
#include "ShellTestSupport.h"
#include "TradingMessages.h"
#include "WinApi.h"
#include "WindowRegistry.h"
#include "WindowTestHub.h"

namespace {

// Routes messages to windows by handle, as the main frame does.
class RoutingHub : public WindowTestHub {
 public:
  RoutingHub() {
    route = &CWindowRegistry::Dispatch;
    isWindow = &CWindowRegistry::IsWindow;
  }
};

// The quote tab page that owns the picker: takes the codes it is handed.
class PageStandIn : public QWidget, public CMessageTarget {
 public:
  HWND Handle() const { return m_wnd.GetSafeHwnd(); }
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_QOT_CONTRACT_ADD) {
      std::unique_ptr<QString> code = TakePayload<WM_QOT_CONTRACT_ADD>(wParam, lParam);
      added << (code ? *code : QString("<null>"));
      senders.push_back(LParamValue<WM_QOT_CONTRACT_ADD>(lParam));
    }
    return 0;
  }
  QStringList added;
  std::vector<HWND> senders;

 private:
  CMessageWindow m_wnd{this};
};

void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    PumpMessages();
  }
}

QStringList Codes(const QTableWidget* list) {
  QStringList out;
  for (int r = 0; r < list->rowCount(); ++r) out << (list->item(r, 1) ? list->item(r, 1)->text() : QString("?"));
  return out;
}

class PickerTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallWindowHandler(hub.Handle(), &hub);
    page = std::make_unique<PageStandIn>();
    page->resize(600, 300);
    box = new CHLAddContractEdit(page.get());
    box->setGeometry(16, 2, 90, 17);
    box->SetBackColor(0xE7E7E7);
    box->SetTextColor(0x000000);
    box->ShowPrompt();
    picker = new CCTQoTSelectContractDlg(page.get());
    picker->m_hOwnerWnd = page->Handle();
    picker->m_hCharTarget = box;
    box->m_pPicker = picker;
    // The grid showed these and gave them back.
    picker->SetShownContracts({MakeSelectContractItem("rb2410"), MakeSelectContractItem("zn2407")});
    for (const char* code : {"rb2410", "cu2407", "ag2408", "AG2412", "m2409", "IF2409"})
      picker->ReturnContract(MakeSelectContractItem(code));
    // Appended in turn; a refill lists them in code order.
    picker->SetFilter("2");
    picker->SetFilter("");
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }
  void TearDown() override {
    page.reset();
    Settle();
    UninstallWindowHandler();
    ShellTest::TearDown();
  }

  RoutingHub hub;
  std::unique_ptr<PageStandIn> page;
  CHLAddContractEdit* box = nullptr;
  CCTQoTSelectContractDlg* picker = nullptr;
};

const QStringList kAll = {"AG2412", "IF2409", "ag2408", "cu2407", "m2409", "rb2410"};

}  // namespace

TEST_F(PickerTest, AHiddenPopupWithTwoCentredColumns) {
  EXPECT_EQ(picker->objectName(), QStringLiteral("20015"));
  EXPECT_EQ(picker->windowTitle(), QStringLiteral("增加合约"));
  EXPECT_TRUE(picker->isWindow());
  EXPECT_EQ(picker->parentWidget(), page.get());
  EXPECT_FALSE(picker->isVisible());
  QTableWidget* list = picker->findChild<QTableWidget*>("20016");
  ASSERT_EQ(list, picker->List());
  ASSERT_EQ(list->columnCount(), 2);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("交易所名称"));
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QStringLiteral("合约代码"));
  EXPECT_EQ(list->columnWidth(0), 100);
  EXPECT_EQ(list->columnWidth(1), 100);
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(Codes(list), kAll);
  EXPECT_EQ(list->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
  EXPECT_EQ(list->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
  EXPECT_EQ(list->item(0, 0)->text(), QString());
}

TEST_F(PickerTest, ReturnedContractsAreAppendedAndTakenOnesLeaveWithTheWholeListShown) {
  QTableWidget* list = picker->List();
  picker->SetFilter("ag");
  ASSERT_EQ(Codes(list), (QStringList{"AG2412", "ag2408"}));
  // Removed from the grid: listed at the end at once, whatever the filter.
  picker->ReturnContract(MakeSelectContractItem("zn2407", ToGbk(QStringLiteral("锌"))));
  EXPECT_EQ(Codes(list), (QStringList{"AG2412", "ag2408", "zn2407"}));
  EXPECT_EQ(list->item(2, 0)->text(), QStringLiteral("锌"));
  EXPECT_EQ(picker->Logic().ShownMap().count("zn2407"), 0u);
  // Returned twice: still one row.
  picker->ReturnContract(MakeSelectContractItem("zn2407"));
  EXPECT_EQ(list->rowCount(), 3);
  // The next refill puts it in its place.
  picker->SetFilter("");
  EXPECT_EQ(Codes(list), (QStringList{"AG2412", "IF2409", "ag2408", "cu2407", "m2409", "rb2410", "zn2407"}));

  // Added to the grid: leaves the pick list, and the whole list shows again
  // without the filter.
  picker->SetFilter("2409");
  ASSERT_EQ(Codes(list), (QStringList{"IF2409", "m2409"}));
  picker->TakeContract(MakeSelectContractItem("cu2407"));
  EXPECT_EQ(Codes(list), (QStringList{"AG2412", "IF2409", "ag2408", "m2409", "rb2410", "zn2407"}));
  EXPECT_EQ(picker->Logic().ShownMap().count("cu2407"), 1u);
  EXPECT_EQ(picker->Logic().PickMap().count("cu2407"), 0u);
  // The filter stays "2409": set again, it changes nothing.
  picker->SetFilter("2409");
  EXPECT_EQ(Codes(list).size(), 6);
  // A contract the picker does not hold changes nothing it lists.
  picker->SetFilter("");
  picker->SetFilter("2409");
  picker->TakeContract(MakeSelectContractItem("sp2409"));
  EXPECT_EQ(Codes(list), (QStringList{"IF2409", "m2409"}));
}

TEST_F(PickerTest, TypingAgInTheBoxFiltersInAnyCaseAndEmptyingListsAll) {
  QTableWidget* list = picker->List();
  struct Case {
    const char* typed;
    QStringList shown;
  } cases[] = {{"ag", {"AG2412", "ag2408"}}, {"AG", {"AG2412", "ag2408"}}, {"aG241", {"AG2412"}}, {"if", {"IF2409"}}};
  for (const Case& c : cases) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->text(), QString(c.typed));
    EXPECT_EQ(Codes(list), c.shown) << c.typed;
    // Emptying the field lists every contract again.
    for (int i = 0; i < int(strlen(c.typed)); ++i) QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), QString());
    EXPECT_EQ(Codes(list), kAll) << c.typed;
  }
}

TEST_F(PickerTest, TypingInThePickerGoesToTheBoxAndFilters) {
  picker->ShowAtCursor();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  QTableWidget* list = picker->List();
  list->setFocus();
  ASSERT_EQ(box->text(), CHLAddContractEdit::PromptText());
  QTest::keyClicks(list, "ag");
  Settle();
  // The first character replaced the prompt.
  EXPECT_EQ(box->text(), QStringLiteral("ag"));
  EXPECT_EQ(Codes(list), (QStringList{"AG2412", "ag2408"}));
  QTest::keyClick(list, Qt::Key_Backspace);
  Settle();
  EXPECT_EQ(box->text(), QStringLiteral("a"));
  EXPECT_EQ(Codes(list), (QStringList{"AG2412", "ag2408"}));
  // Enter, Tab and arrows stay with the picker; Escape hides it.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  Settle();
  EXPECT_EQ(box->text(), QStringLiteral("a"));
  EXPECT_TRUE(picker->isVisible());
  QTest::keyClick(list, Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(picker->isVisible());
  EXPECT_EQ(box->text(), QStringLiteral("a"));
}

TEST_F(PickerTest, DoubleClickHandsTheCodeToTheTabPageAndDropsTheRow) {
  picker->ReturnContract(MakeSelectContractItem(""));  // a row without a code
  picker->ShowAtCursor();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  QTableWidget* list = picker->List();
  const QStringList before = Codes(list);
  ASSERT_EQ(before.last(), QString());
  auto doubleClick = [list](const QPoint& at) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };

  // Beside the items, and on the row without a code: nothing.
  doubleClick(QPoint(10, list->viewport()->height() - 5));
  doubleClick(list->visualItemRect(list->item(list->rowCount() - 1, 0)).center());
  Settle();
  EXPECT_TRUE(page->added.isEmpty());
  EXPECT_EQ(Codes(list), before);

  // On cu2407 (either column).
  doubleClick(list->visualItemRect(list->item(before.indexOf("cu2407"), 0)).center());
  Settle();
  EXPECT_EQ(page->added, (QStringList{"cu2407"}));
  ASSERT_EQ(page->senders.size(), 1u);
  EXPECT_EQ(page->senders[0], picker->GetSafeHwnd());
  QStringList after = before;
  after.removeAll("cu2407");
  EXPECT_EQ(Codes(list), after);
  EXPECT_EQ(picker->Logic().PickMap().count("cu2407"), 0u);
  EXPECT_EQ(picker->Logic().ShownMap().count("cu2407"), 0u);  // the grid tells it

  // A page that is gone: the code is freed by the hub, nothing breaks.
  picker->m_hOwnerWnd = reinterpret_cast<HWND>(0x7fff0001);
  doubleClick(list->visualItemRect(list->item(after.indexOf("m2409"), 1)).center());
  Settle();
  EXPECT_EQ(page->added, (QStringList{"cu2407"}));
  EXPECT_EQ(picker->Logic().PickMap().count("m2409"), 0u);
}

TEST_F(PickerTest, PlacedBesideTheCursorTheFirstTimeOnly) {
  const QRect screen = picker->screen()->geometry();
  const int w = picker->width(), h = picker->height();
  QCursor::setPos(screen.left() + 600, screen.top() + 500);
  picker->ShowAtCursor();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  EXPECT_TRUE(picker->IsPlaced());
  EXPECT_EQ(picker->pos(), QPoint(screen.left() + 600 - 20 - w, screen.top() + 500 - h));
  const QPoint first = picker->pos();

  // Visible: nothing happens.
  QCursor::setPos(screen.left() + 300, screen.top() + 100);
  picker->ShowAtCursor();
  EXPECT_EQ(picker->pos(), first);
  // The close box hides it; shown again it keeps its place.
  picker->close();
  EXPECT_FALSE(picker->isVisible());
  picker->ShowAtCursor();
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->pos(), first);
  EXPECT_EQ(picker->width(), w);

  // A fresh picker near the screen's left edge and top: right of the
  // cursor, at the top, with its whole width.
  CCTQoTSelectContractDlg other(page.get());
  QCursor::setPos(screen.left() + 30, screen.top() + 200);
  other.ShowAtCursor();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  EXPECT_EQ(other.pos(), QPoint(screen.left() + 50, screen.top()));
  EXPECT_EQ(other.width(), w);
}

TEST_F(PickerTest, PictureShowsTheSelectedRowHighlightedAndTheOthersPlain) {
  picker->ReturnContract(MakeSelectContractItem("ni2407", ToGbk(QStringLiteral("上期所"))));
  picker->ShowAtCursor();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  QTableWidget* list = picker->List();
  list->selectRow(2);
  Settle();
  const QImage image = picker->grab().toImage();
  if (qEnvironmentVariableIsSet("KESTRUM_SCREENSHOTS")) image.save(QDir::currentPath() + "/contract_picker.png");
  // The background of a row, just inside its code cell.
  const auto background = [&](int row) {
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    return image.pixelColor(list->viewport()->mapTo(picker, cell.topLeft() + QPoint(2, 2)));
  };
  const QPalette palette = list->palette();
  const QColor selected = background(2);
  EXPECT_TRUE(selected == palette.color(QPalette::Active, QPalette::Highlight) ||
              selected == palette.color(QPalette::Inactive, QPalette::Highlight))
      << selected.name().toStdString();
  EXPECT_NE(background(1), selected);
  EXPECT_NE(background(3), selected);
  EXPECT_EQ(background(1), background(3));
  // Every listed code is drawn: dark ink in each row's code cell.
  for (int row = 0; row < list->rowCount(); ++row) {
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    if (!list->viewport()->rect().contains(cell)) continue;
    bool ink = false;
    const QPoint at = list->viewport()->mapTo(picker, cell.topLeft());
    for (int y = 0; y < cell.height() && !ink; ++y)
      for (int x = 0; x < cell.width() && !ink; ++x)
        ink = qGray(image.pixel(at + QPoint(x, y))) < 100 ||
              (row == 2 && image.pixelColor(at + QPoint(x, y)) != selected);
    EXPECT_TRUE(ink) << row;
  }
}
