// The quote grid on screen (offscreen), built from the shipped layout files:
// columns, contracts, quotes and their colours, the focus colours, row clicks,
// row drags, double clicks, the context menu, keys, horizontal scrolling, the
// add-contract box with its picker, and the layout saved at the end.
#include <tinyxml.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CTQoTAddContractDlg.h"
#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTSelectContractDlg.h"
#include "CTQoTVirtualRecord.h"
#include "GbkText.h"
#include "GridWheelTestSupport.h"
#include "HLAddContractEdit.h"
#include "QuotGridColumeSetDlg.h"
#include "QuoteTextEvent.h"
#include "ShellTestSupport.h"
#include "TestWait.h"
#include "WinMessages.h"

namespace {

// Returns an empty string when the file cannot be opened. Write asserts it is non-empty, so a
// missing layout fails in SetUp.
std::string ShippedLayout(const char* name) {
  QFile f(QStringLiteral(KESTRUM_PROGRAM_FILES "/config/") + QString::fromUtf8(name));
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  return f.readAll().toStdString();
}

// The grid's owner as a quote tab holds it: a placeholder 1025, a scroll bar
// 1035, and the messages that reach it.
class Owner : public QWidget {
 public:
  // Provides the two children a quote tab has: an empty widget named "1025" and a horizontal bar
  // named "1035". MakeGrid passes the bar to Create.
  Owner() {
    auto* placeholder = new QWidget(this);
    placeholder->setObjectName(QStringLiteral("1025"));
    bar = new QScrollBar(Qt::Horizontal, this);
    bar->setObjectName(QStringLiteral("1035"));
  }
  // Takes every CQuoteTextEvent the grid posts to its owner and records the message and text.
  // Returning true keeps it from reaching the QWidget handler.
  bool event(QEvent* e) override {
    if (e->type() == CQuoteTextEvent::Type()) {
      const auto* m = static_cast<CQuoteTextEvent*>(e);
      got.push_back({m->Msg(), m->Text()});
      return true;
    }
    return QWidget::event(e);
  }
  // Counts recorded messages of one kind. Tests use this to check that nothing extra was posted.
  int Count(UINT msg) const {
    int n = 0;
    for (const auto& m : got) n += m.first == msg ? 1 : 0;
    return n;
  }
  QScrollBar* bar;
  std::vector<std::pair<UINT, QString>> got;
};

// Quote values derived from the settlement: with the default 3650, the bid is 3648, the ask 3650,
// and the limits 3850 and 3450. The copy reserves one byte of szContract.
Quote_Item_tag Item(const std::string& code, double last, double settlement = 3650, unsigned multiple = 10) {
  Quote_Item_tag item;
  std::strncpy(item.szContract, code.c_str(), sizeof item.szContract - 1);
  item.nPriceMultiple = multiple;
  item.LastPrice = last;
  item.PreSettlementPrice = settlement;
  item.BidPrice1 = settlement - 2;
  item.AskPrice1 = settlement;
  item.UpperLimitPrice = settlement + 200;
  item.LowerLimitPrice = settlement - 200;
  item.Volume = 10;
  return item;
}

// Whether some pixel of the rectangle is close to the colour.
bool HasColor(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 40) {
  // Uses the sum of the three channel differences: with tolerance 40, a pixel (200, 10, 10) counts
  // as red (255, 0, 0) because 55 + 10 + 10 = 75 is too far, but (230, 10, 10) at 25 + 10 + 10 =
  // 45 is still too far, and (240, 10, 5) at 15 + 10 + 5 = 30 matches. Points outside the image
  // are skipped.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) <=
          tolerance)
        return true;
    }
  return false;
}

class QuoteGridTest : public ShellTest {
 protected:
  // Copies the shipped ConfigList files into this test's own config folder. The grid loads and
  // saves them there, leaving the shipped files untouched.
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("config"))));
    Write("ConfigList.xml", ShippedLayout("ConfigList.xml"));
    Write("ConfigListDef.xml", ShippedLayout("ConfigListDef.xml"));
  }
  void Write(const char* name, const std::string& text) {
    ASSERT_FALSE(text.empty());
    QFile f(QString::fromStdString(Path(std::string("config/") + name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }

  // An owner of w x h with its grid laid out as a quote tab lays it out.
  std::unique_ptr<CCTQoTGridCtrl> MakeGrid(Owner& owner, int w = 900, int h = 300) {
    // The owner is shown and exposed before the grid is created, so the grid's geometry is real
    // when Create places the box and bar.
    owner.resize(w, h);
    owner.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
    auto grid = std::make_unique<CCTQoTGridCtrl>();
    grid->LoadConfigList("\\config\\ConfigList.xml", "MarketGrid", 1);
    grid->LoadConfigListDef("\\config\\ConfigListDef.xml", "MarketGrid", 1);
    // Id 1025 matches the placeholder's name, and 100 is the repaint timer period that
    // GetTimerPeriod reports.
    EXPECT_TRUE(grid->Create(1025, &owner, 1, 0, owner.bar, 100));
    // Leaves the bottom 20 pixels of the owner free. With h 300, the add-contract box sits at y
    // 280.
    grid->MoveWindow(0, 0, w, h - 20);
    grid->SetContractGroupName(QStringLiteral("自定义"));
    QCoreApplication::processEvents();
    return grid;
  }

  static void AddGroup(CCTQoTGridCtrl& grid, const std::vector<std::string>& codes) {
    // Added in reverse because each AddContract lands above the rows already there. Adding C, B, A
    // yields A, B, C.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) grid.AddContract(*it);
    // Scrolls back to the first row after the additions.
    grid.GetReportCtrl()->SetTopRow(0);
  }

  static std::string Order(const CCTQoTGridCtrl& grid) {
    std::string out;
    for (int i = 0; i < grid.GetRowCount(); ++i) {
      std::vector<Quote_Cell_tag> row;
      grid.GetRow(static_cast<unsigned>(i), row);
      // Column 0 of each row is the contract code, so the result reads like "A,B,C".
      out += (out.empty() ? "" : ",") + row.at(0).strText;
    }
    return out;
  }

  static QString Text(CCTQoTGridCtrl& grid, int row, int column) {
    CCTQoTVirtualRecord* model = grid.GetRecord();
    return model->data(model->index(row, column)).toString();
  }

  // Centre of a row's cell in the report's viewport (a display column past
  // the icon box of the first one).
  static QPoint CellPoint(CCTQoTReportControl* report, int row, int column = 1) {
    // Column 1 by default: column 0 holds the icon box, where a press posts the code instead of
    // focusing the row.
    return report->visualRect(report->model()->index(row, column)).center();
  }

  static QImage Picture(CCTQoTReportControl* report) { return report->viewport()->grab().toImage(); }

  // The bar moved to its end shows the last column whole: its right edge
  // inside the viewport, and nothing of it left to scroll.
  static void ExpectLastColumnReachable(CCTQoTGridCtrl& grid, Owner& owner) {
    QCoreApplication::processEvents();
    CCTQoTReportControl* report = grid.GetReportCtrl();
    QHeaderView* header = report->horizontalHeader();
    QScrollBar* bar = owner.bar;
    // The amount the columns exceed the viewport. The bar's maximum must equal it, and the bar
    // shows only when it is above 0.
    const int overflow = std::max(0, report->GetTotalWidth() - report->viewport()->width());
    EXPECT_EQ(bar->maximum(), overflow);
    EXPECT_EQ(bar->isVisibleTo(&owner), overflow > 0);
    // A position far beyond the end clamps to the bar's maximum.
    grid.OnHScroll(SB_THUMBPOSITION, 1 << 20, bar);
    int last = -1;
    // Walks visual positions from the right to the first one not hidden, since a hidden section
    // can sit at the end.
    for (int v = header->count() - 1; v >= 0 && last < 0; --v)
      if (!header->isSectionHidden(header->logicalIndex(v))) last = header->logicalIndex(v);
    ASSERT_GE(last, 0);
    // At the end the last column's right edge must land on the viewport edge, at width or width -
    // 1, neither cut off nor leaving a gap.
    const int right = header->sectionViewportPosition(last) + header->sectionSize(last);
    EXPECT_LE(right, report->viewport()->width()) << "the last column is cut at the bar's end";
    EXPECT_GE(right, report->viewport()->width() - 1);
    // Scrolls back to the start so the caller's later checks begin at offset 0.
    grid.OnHScroll(SB_THUMBPOSITION, 0, bar);
  }
};

}  // namespace

TEST_F(QuoteGridTest, CreateBuildsTheShippedColumnsAndPlacesBoxAndBar) {
  Owner owner;
  auto grid = MakeGrid(owner);
  CCTQoTReportControl* report = grid->GetReportCtrl();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->objectName(), QStringLiteral("1025"));
  EXPECT_EQ(report->parentWidget(), &owner);
  // 19 sections, matching the layout's used-column count from the shipped file.
  EXPECT_EQ(report->horizontalHeader()->count(), 19);
  EXPECT_EQ(grid->GetLayout().nColumnsUsed, 19);
  EXPECT_EQ(grid->GetLayout().nFontSize, 20);
  // The layout's focus colour and the default one differ, so restoring the defaults visibly
  // changes the focused row.
  EXPECT_EQ(grid->GetLayout().clrFocusBack, 0xE3E7A0u);
  EXPECT_EQ(grid->GetDefaultLayout().clrFocusBack, 0x966423u);
  EXPECT_EQ(grid->GetRecord()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("合约"));
  EXPECT_EQ(grid->GetRecord()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("卖价"));
  EXPECT_EQ(report->verticalHeader()->defaultSectionSize(), 20);
  EXPECT_EQ(report->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(report->verticalScrollBar()->isEnabled());  // no rows: all fit
  EXPECT_FALSE(report->GetHeader()->IsSortable());
  EXPECT_EQ(report->GetTimerPeriod(), 100);
  EXPECT_FALSE(report->IsTimerActive());  // nothing to show yet

  // The box at the left of the bottom strip, the bar after it.
  CCTQoTAddContractDlg* box = grid->GetAddContractDlg();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->objectName(), QStringLiteral("20006"));
  // Width 108 at the left of the 20-pixel strip under the grid. The bar starts at x 108, right
  // after it.
  EXPECT_EQ(box->geometry(), QRect(0, 280, 108, 22));
  EXPECT_EQ(box->GetEdit()->geometry(), QRect(16, 2, 90, 17));
  // The box starts with the grey prompt text, and Enter on the prompt asks nothing (see the
  // add-contract test).
  EXPECT_EQ(box->GetEdit()->text(), QStringLiteral("输入合约"));
  EXPECT_EQ(box->GetReceiver(), &owner);
  EXPECT_EQ(owner.bar->geometry().left(), 108);
  EXPECT_TRUE(owner.bar->isVisible());  // 19 columns do not fit in 900 pixels
  ASSERT_NE(grid->GetPicker(), nullptr);
  EXPECT_FALSE(grid->GetPicker()->isVisible());
  EXPECT_EQ(box->GetPicker(), grid->GetPicker());
  EXPECT_TRUE(boxes.empty());

  // Timer ids from one counter.
  Owner owner2;
  auto grid2 = MakeGrid(owner2, 2200);
  // Both grids draw timer ids from one shared counter, so the second grid's id is exactly one more
  // than the first's.
  EXPECT_GE(grid->GetTimerId(), 111);
  EXPECT_EQ(grid2->GetTimerId(), grid->GetTimerId() + 1);
  EXPECT_FALSE(owner2.bar->isVisible());  // every column fits

  // Without a parent or a layout nothing is made.
  CCTQoTGridCtrl unloaded;
  // Created without a loaded layout.
  EXPECT_FALSE(unloaded.Create(1025, &owner, 1, 0, owner.bar, 100));
  CCTQoTGridCtrl loaded;
  loaded.LoadConfigList("\\config\\ConfigList.xml", "MarketGrid", 1);
  // A layout but no parent: Create also fails.
  EXPECT_FALSE(loaded.Create(1025, nullptr, 1, 0, nullptr, 100));
}

TEST_F(QuoteGridTest, ContractsAddedLastToFirstShowTheGroupInOrderWithZeros) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B", "C"});
  EXPECT_EQ(Order(*grid), "A,B,C");
  EXPECT_EQ(grid->GetRecord()->rowCount(), 3);  // shown at once
  EXPECT_EQ(Text(*grid, 0, 0), QStringLiteral("A"));
  // Every data column of a new row shows "0". Column 5, the change percentage shown as "x.xx%", is
  // left out.
  for (int column = 1; column < 19; ++column)
    if (column != 5) EXPECT_EQ(Text(*grid, 0, column), QStringLiteral("0")) << column;

  // A code already shown is not added again and keeps its place.
  grid->AddContract("B");  // already shown: nothing changes
  EXPECT_EQ(Order(*grid), "A,B,C");
  EXPECT_TRUE(grid->IsShown("B"));
  // The picker knows what the grid shows.
  EXPECT_EQ(grid->GetPicker()->Logic().ShownMap().size(), 3u);
}

TEST_F(QuoteGridTest, QuotesShowAtTheNextRefreshInTheirColours) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"up", "down", "flat", "none"});
  // UpdateQuote only stores the quote. The model text changes at the next Refresh.
  grid->UpdateQuote(Item("up", 3700), 1);
  grid->UpdateQuote(Item("down", 3600), 1);
  grid->UpdateQuote(Item("flat", 3650), 1);
  grid->UpdateQuote(Item("none", 0, 3650, 100), 1);
  // Only marked: the next refresh shows them.
  EXPECT_TRUE(grid->Refresh(0));
  // The first Refresh reports true after applying the marked rows. A second with nothing new
  // reports false.
  EXPECT_FALSE(grid->Refresh(0));  // nothing changed since
  EXPECT_EQ(Text(*grid, 0, 1), QStringLiteral("3700.0"));
  // (3700 - 3650) / 3650 = 1.3699…%, shown to two places as "1.37%".
  EXPECT_EQ(Text(*grid, 0, 5), QStringLiteral("1.37%"));
  // The "none" row has multiple 100 and a bid of 3650 - 2, shown with two decimals, while the
  // others show one.
  EXPECT_EQ(Text(*grid, 3, 2), QStringLiteral("3648.00"));  // multiple 100: two decimals
  EXPECT_EQ(Text(*grid, 3, 5), QStringLiteral("0.00%"));
  EXPECT_EQ(Order(*grid), "up,down,flat,none");

  CCTQoTReportControl* report = grid->GetReportCtrl();
  QCoreApplication::processEvents();
  const QImage image = Picture(report);
  image.save(QDir::currentPath() + "/quote_grid_colours.png");
  // Rise and fall colours for comparing pixels in the grabbed viewport.
  const QColor red = ColorFromRef(kQuoteRise), green = ColorFromRef(kQuoteFall), black(0, 0, 0);
  const auto cell = [&](int row, int column) { return report->visualRect(report->model()->index(row, column)); };
  EXPECT_TRUE(HasColor(image, cell(0, 1), red));  // last above the settlement
  EXPECT_FALSE(HasColor(image, cell(0, 1), green));
  EXPECT_TRUE(HasColor(image, cell(1, 1), green));  // below
  EXPECT_FALSE(HasColor(image, cell(1, 1), red));
  EXPECT_TRUE(HasColor(image, cell(2, 1), black, 10));  // equal
  EXPECT_FALSE(HasColor(image, cell(2, 1), red));
  EXPECT_TRUE(HasColor(image, cell(3, 1), black, 10));  // no trade yet
  EXPECT_TRUE(HasColor(image, cell(3, 2), green));      // the bid keeps its colour
  EXPECT_TRUE(HasColor(image, cell(2, 6), red));        // upper limit always rise
  EXPECT_TRUE(HasColor(image, cell(2, 7), green));      // lower limit always fall
  EXPECT_FALSE(HasColor(image, cell(0, 14), red));      // volume in the normal colour
  // Stripes are white on every row.
  EXPECT_EQ(image.pixelColor(cell(1, 3).left() + 2, cell(1, 3).top() + 2), QColor(Qt::white));
}

TEST_F(QuoteGridTest, FocusedRowInTheLayoutsFocusColourAndAfterRestoringTheDefaults) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B", "C"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QSignalSpy clicks(report, &CCTQoTReportControl::GridClick);
  // A click in row 1, column 2 focuses row 1 and emits GridClick once with (1, 2).
  QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(report, 1, 2));
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
  EXPECT_EQ(clicks.at(0).at(1).toInt(), 2);
  const QRect focused = report->visualRect(report->model()->index(1, 2));
  // Sampled inside the cell, clear of the text, to read the layout's focus background.
  EXPECT_EQ(Picture(report).pixelColor(focused.left() + 2, focused.top() + 2), ColorFromRef(0xE3E7A0));

  // Action "40006" restores the default layout: the focus colour changes, the focused row stays.
  report->GetMenu()->findChild<QAction*>(QStringLiteral("40006"))->trigger();
  EXPECT_EQ(grid->GetLayout().clrFocusBack, 0x966423u);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);
  EXPECT_EQ(Picture(report).pixelColor(focused.left() + 2, focused.top() + 2), ColorFromRef(0x966423));

  // Keys move the focus.
  QTest::keyClick(report, Qt::Key_Down);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 2);
  QTest::keyClick(report, Qt::Key_Home);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 0);
}

TEST_F(QuoteGridTest, RemovingContractsFollowsTheFocusRulesAndReturnsThemToThePicker) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B", "C", "D"});
  // C sits at index 2 of A, B, C, D.
  grid->Rows().SetFocusIndex(2);  // C
  // Removing a row above the focus shifts the focus down by one, so it stays on C at index 1.
  grid->RemoveContract("A", "");
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);  // still C
  // Removing the focused row clears the focus to -1 instead of moving it to a neighbour.
  grid->RemoveContract("C", "");
  EXPECT_EQ(grid->GetFocusedRowIndex(), -1);
  EXPECT_EQ(Order(*grid), "B,D");
  EXPECT_FALSE(grid->IsShown("A"));
  grid->RemoveContract("Q", "");  // no such row
  EXPECT_EQ(Order(*grid), "B,D");

  // Clears the rows and the model. Every code goes back to the picker with an empty item name.
  grid->RemoveAllContracts();
  EXPECT_EQ(grid->GetRowCount(), 0);
  EXPECT_EQ(grid->GetRecord()->rowCount(), 0);
  const CSelectContractLogic& picker = grid->GetPicker()->Logic();
  for (const char* code : {"A", "B", "C", "D"}) {
    ASSERT_EQ(picker.PickMap().count(code), 1u) << code;
    EXPECT_EQ(SelectItemName(picker.PickMap().at(code)), "");
  }
  EXPECT_TRUE(picker.ShownMap().empty());
  // Adding one again takes it from the picker.
  grid->AddContract("B");
  EXPECT_EQ(picker.PickMap().count("B"), 0u);
}

TEST_F(QuoteGridTest, RowDragsReorderTheContracts) {
  const struct {
    const char* what;
    int from;
    int toY;  // viewport y of the release; -5 is over the header
    const char* order;
    int focus;
  } cases[] = {
      {"down onto a row: after it", 0, 2 * 20 + 10, "B,C,A,D,E", 2},
      {"up onto a row: before it", 3, 1 * 20 + 10, "A,D,B,C,E", 1},
      {"below the last row: last", 1, 9 * 20 + 10, "A,C,D,E,B", 4},
      {"onto the last row: last", 1, 4 * 20 + 10, "A,C,D,E,B", 4},
      {"over the header: the top", 3, -5, "D,A,B,C,E", 0},
      {"onto its own row: nothing", 2, 2 * 20 + 3, "A,B,C,D,E", 2},
  };
  // A fresh owner and grid per case, so each drag starts from A to E.
  for (const auto& c : cases) {
    Owner owner;
    auto grid = MakeGrid(owner);
    AddGroup(*grid, {"A", "B", "C", "D", "E"});
    CCTQoTReportControl* report = grid->GetReportCtrl();
    QSignalSpy clicks(report, &CCTQoTReportControl::GridClick);
    const QPoint from = CellPoint(report, c.from);
    // A press starts a row drag at once, recording the pressed row as the source.
    QTest::mousePress(report->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_TRUE(report->IsRowDragging()) << c.what;
    EXPECT_EQ(report->GetDragSource(), c.from) << c.what;
    // The release keeps the press's x and sets only y, choosing the drop row or the header.
    QTest::mouseRelease(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(from.x(), c.toY));
    EXPECT_EQ(Order(*grid), c.order) << c.what;
    EXPECT_EQ(grid->GetFocusedRowIndex(), c.focus) << c.what;
    EXPECT_EQ(report->GetDragSource(), -1) << c.what;
    // Only a release on the pressed row is a click.
    EXPECT_EQ(clicks.count(), std::string(c.order) == "A,B,C,D,E" ? 1 : 0) << c.what;
  }
}

TEST_F(QuoteGridTest, IconBoxPressPostsTheRowsCodeAndFocusesNothing) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QSignalSpy clicks(report, &CCTQoTReportControl::GridClick);
  // (5, 25) is inside the icon box of row 1 (y 20–39), so the grid posts "B" without focusing or
  // emitting a click.
  QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 20 + 5));
  QCoreApplication::processEvents();
  ASSERT_EQ(owner.Count(WM_QOT_ROW_CLICK), 1);
  EXPECT_EQ(owner.got.back().second, QStringLiteral("B"));
  EXPECT_EQ(grid->GetFocusedRowIndex(), -1);
  EXPECT_EQ(clicks.count(), 0);
  // Below the last row nothing is posted.
  QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5 * 20 + 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(owner.Count(WM_QOT_ROW_CLICK), 1);
}

TEST_F(QuoteGridTest, DoubleClickPostsTheCodeAlsoOnAPartlyVisibleLastLine) {
  Owner owner;
  auto grid = MakeGrid(owner);
  std::vector<std::string> codes;
  for (int i = 0; i < 30; ++i) codes.push_back("c" + std::to_string(100 + i));
  AddGroup(*grid, codes);
  CCTQoTReportControl* report = grid->GetReportCtrl();
  // The number of rows that fit whole. The row at index page is the one only partly visible.
  const int page = report->GetPageRows();
  ASSERT_GT(page, 3);
  ASSERT_GT(report->viewport()->height(), page * 20) << "the last line must be partly visible";
  EXPECT_TRUE(report->verticalScrollBar()->isEnabled());
  const int x = CellPoint(report, 0).x();
  // y = page * 20 + 2 falls just inside the partly visible row, whose code codes[page] must be
  // posted.
  QTest::mouseDClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, page * 20 + 2));
  QCoreApplication::processEvents();
  ASSERT_EQ(owner.Count(WM_QOT_ROW_DBLCLK), 1);
  EXPECT_EQ(owner.got.back().second, QString::fromStdString(codes[static_cast<size_t>(page)]));

  // On an empty grid nothing is posted.
  Owner empty;
  auto none = MakeGrid(empty);
  // On a grid with no rows, a double click anywhere posts nothing.
  QTest::mouseDClick(none->GetReportCtrl()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
  QCoreApplication::processEvents();
  EXPECT_EQ(empty.Count(WM_QOT_ROW_DBLCLK), 0);
}

TEST_F(QuoteGridTest, ContextMenuSendsTheContractGroupName) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QTest::mouseClick(report->viewport(), Qt::RightButton, Qt::NoModifier, CellPoint(report, 0));
  QMenu* menu = report->GetMenu();
  // The menu, named "21012", opens on a right click over a row.
  EXPECT_EQ(menu->objectName(), QStringLiteral("21012"));
  EXPECT_TRUE(menu->isVisible());
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("设置合约组"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("恢复默认设置"));
  EXPECT_EQ(actions[3]->text(), QStringLiteral("表格式设置"));
  // The first action posts the group name that MakeGrid set, "自定义".
  actions[0]->trigger();
  menu->hide();
  QCoreApplication::processEvents();
  ASSERT_EQ(owner.Count(WM_QOT_SET_CONTRACT_GROUP), 1);
  EXPECT_EQ(owner.got.back().second, QStringLiteral("自定义"));
}

TEST_F(QuoteGridTest, ColumnDialogAppliesOrderVisibilityAndSize) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  // Runs once the event loop turns inside OnTableSettings's modal dialog, edits it, then applies
  // through button "1003".
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CQuotGridColumeSetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* list = dialog->GetList();
    // List item 1 is column 1, the last price, so section 1 of the header becomes hidden.
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);  // hide the last price
    dialog->GetFontSizeBox()->setCurrentText(QStringLiteral("24"));
    dialog->findChild<QPushButton*>(QStringLiteral("1003"))->click();
  });
  report->OnTableSettings();
  EXPECT_EQ(grid->GetLayout().nFontSize, 24);
  // The row height follows the chosen font size, 24.
  EXPECT_EQ(report->GetRowHeight(), 24);
  EXPECT_TRUE(report->horizontalHeader()->isSectionHidden(1));
}

TEST_F(QuoteGridTest, ExternalBarScrollsTheColumns) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QScrollBar* bar = owner.bar;
  // Enough range that the steps below are not clamped early.
  ASSERT_GT(bar->maximum(), 200);
  grid->OnHScroll(SB_LINERIGHT, 0, bar);
  // A line step moves 100 pixels, and the bar and report offset move together.
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(report->GetHorzOffset(), 100);
  grid->OnHScroll(SB_PAGERIGHT, 0, bar);
  // A page step adds the bar's pageStep to 100, clamped to the maximum.
  EXPECT_EQ(report->GetHorzOffset(), std::min(bar->maximum(), 100 + bar->pageStep()));
  grid->OnHScroll(SB_THUMBTRACK, 5, bar);
  // Thumb tracking sets the offset directly, here to 5.
  EXPECT_EQ(report->GetHorzOffset(), 5);
  grid->OnHScroll(SB_LINELEFT, 0, bar);
  // From 5 a 100-pixel line step left clamps at 0.
  EXPECT_EQ(report->GetHorzOffset(), 0);  // not below the start
  grid->OnHScroll(SB_THUMBPOSITION, 1 << 20, bar);
  EXPECT_EQ(report->GetHorzOffset(), bar->maximum());
  QScrollBar other;
  // A message from a bar other than the grid's own is ignored, so the offset stays at the maximum.
  grid->OnHScroll(SB_LINELEFT, 0, &other);  // another bar's message
  EXPECT_EQ(report->GetHorzOffset(), bar->maximum());
  // At the bar's end the last column's right edge is inside the viewport.
  ExpectLastColumnReachable(*grid, owner);
  // The bar's own arrows step 100 pixels too.
  bar->setValue(0);
  // Moving the bar itself scrolls the report by the same 100 pixels, with no OnHScroll call.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(report->GetHorzOffset(), 100);
}

TEST_F(QuoteGridTest, TheBarsRangeFollowsEveryWidthAndVisibilityChange) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  // Checked again after each change, because the bar's range must follow widths, visibility and
  // font.
  ExpectLastColumnReachable(*grid, owner);
  // A column widened by a drag of its divider.
  header->resizeSection(2, header->sectionSize(2) + 300);
  ExpectLastColumnReachable(*grid, owner);
  // Narrowed again.
  header->resizeSection(2, header->sectionSize(2) - 300);
  ExpectLastColumnReachable(*grid, owner);
  // "恢复默认设置" and "表格式设置" with a larger font (wider columns).
  report->GetMenu()->findChild<QAction*>(QStringLiteral("40006"))->trigger();
  ExpectLastColumnReachable(*grid, owner);
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CQuotGridColumeSetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->GetFontSizeBox()->setCurrentText(QStringLiteral("29"));
    dialog->findChild<QPushButton*>(QStringLiteral("1003"))->click();
  });
  report->OnTableSettings();
  ASSERT_EQ(grid->GetLayout().nFontSize, 29);
  ExpectLastColumnReachable(*grid, owner);
  // Hiding all but two columns: everything fits, no bar.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CQuotGridColumeSetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* list = dialog->GetList();
    // Items 0 and 1 stay checked: the code and last price are the two columns left.
    for (int i = 2; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    dialog->findChild<QPushButton*>(QStringLiteral("1003"))->click();
  });
  report->OnTableSettings();
  QCoreApplication::processEvents();
  EXPECT_LE(report->GetTotalWidth(), report->viewport()->width());
  // Nothing overflows, so the bar hides and its maximum drops to 0.
  EXPECT_FALSE(owner.bar->isVisibleTo(&owner));
  EXPECT_EQ(owner.bar->maximum(), 0);
}

TEST_F(QuoteGridTest, ColumnsJustWiderThanTheViewportStillGetTheBar) {
  // Wider than the viewport, narrower than the report with its frame and
  // vertical bar.
  Owner probe;
  // A probe grid measures the total column width at the default size.
  const int total = MakeGrid(probe)->GetReportCtrl()->GetTotalWidth();
  Owner owner;
  // The report is 6 pixels wider than the columns, but its frame and the always-on vertical bar
  // make the viewport narrower than total.
  auto grid = MakeGrid(owner, total + 6);
  CCTQoTReportControl* report = grid->GetReportCtrl();
  ASSERT_GT(report->width(), total);
  ASSERT_LT(report->viewport()->width(), total);
  EXPECT_TRUE(owner.bar->isVisibleTo(&owner));
  // The bar must still appear, with a range of just the few pixels cut off.
  EXPECT_EQ(owner.bar->maximum(), total - report->viewport()->width());
  ExpectLastColumnReachable(*grid, owner);
}

TEST_F(QuoteGridTest, TheRepaintTimerAloneShowsAFedQuote) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QCoreApplication::processEvents();
  QSignalSpy changed(grid->GetRecord(), &QAbstractItemModel::dataChanged);
  // Counts viewport paint events without consuming any of them.
  struct PaintCount : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      n += e->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } paints;
  report->viewport()->installEventFilter(&paints);
  grid->UpdateQuote(Item("B", 3700), 1);
  // Storing the quote alone emits no dataChanged.
  EXPECT_EQ(changed.count(), 0);  // only marked
  // Nobody calls Refresh: the 100 ms timer shows the row and the viewport paints.
  ASSERT_TRUE(changed.wait(1000));
  const int after = paints.n;
  EXPECT_TRUE(Until([&] { return paints.n > after; }));
  // The timer already applied the quote, so a Refresh finds nothing new.
  EXPECT_FALSE(grid->Refresh(0));  // the timer took the change
  const QRect cell = report->visualRect(report->model()->index(1, 1));
  EXPECT_TRUE(HasColor(Picture(report), cell, ColorFromRef(kQuoteRise)));
  report->viewport()->removeEventFilter(&paints);
}

// An idle quote grid has no timer running; a stored quote starts it, the
// row is drawn within the period and the timer stops again.
TEST_F(QuoteGridTest, TheRepaintTimerRunsOnlyWhileAChangeWaits) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QSignalSpy ticks(report->RepaintTimer(), &QTimer::timeout);
  // Idle for 250 ms, more than two periods: no tick, because nothing waits.
  QTest::qWait(250);
  EXPECT_EQ(ticks.count(), 0);
  EXPECT_FALSE(report->IsTimerActive());
  for (const double last : {3700.0, 3710.0}) {
    QSignalSpy changed(grid->GetRecord(), &QAbstractItemModel::dataChanged);
    QElapsedTimer clock;
    clock.start();
    grid->UpdateQuote(Item("B", last), 1);
    EXPECT_TRUE(report->IsTimerActive());
    // Each stored quote starts the timer. The row shows within one period plus 150 ms slack, and
    // the timer stops afterwards.
    ASSERT_TRUE(changed.wait(1000)) << last;
    EXPECT_LT(clock.elapsed(), 100 + 150) << last;
    EXPECT_EQ(Text(*grid, 1, 1), QString::number(last, 'f', 1));
    EXPECT_FALSE(report->IsTimerActive()) << last;
  }
  // One tick per quote, two in total, and none while idle afterwards.
  EXPECT_EQ(ticks.count(), 2);
  QTest::qWait(250);
  EXPECT_EQ(ticks.count(), 2) << "no tick without a change";
  // A refresh of the view's poll takes the change first: the timer stops.
  grid->UpdateQuote(Item("A", 3720), 1);
  // Refresh applies A's quote before any tick, and the timer stops, since nothing is left waiting.
  EXPECT_TRUE(grid->Refresh(0));
  EXPECT_FALSE(report->IsTimerActive());
}

// Wheel steps smaller than a notch (touchpads, fine-step wheels) add up to
// whole rows, as in the generic grid.
TEST_F(QuoteGridTest, SmallWheelStepsAddUp) {
  Owner owner;
  auto grid = MakeGrid(owner);
  std::vector<std::string> codes;
  for (int i = 0; i < 60; ++i) codes.push_back("c" + std::to_string(100 + i));
  AddGroup(*grid, codes);
  ExpectSmallWheelStepsAddUp(grid->GetReportCtrl());
}

// A price without value (the feed's marker, infinity, NaN) and a volume or
// open interest below 0 show nothing, in the text and on screen; so does
// the volume of a side without a price. Such cells sort last both ways.
TEST_F(QuoteGridTest, NumbersWithoutValueShowNothingAndSortLast) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"A", "B", "C"});
  Quote_Item_tag none = Item("A", 3660);
  // The ask has no value, so its volume of 0 must show nothing. The bid is infinite, so its volume
  // of 5 must show nothing too.
  none.AskPrice1 = kGridMissingValue;
  none.AskVolume1 = 0;
  none.BidPrice1 = std::numeric_limits<double>::infinity();
  none.BidVolume1 = 5;
  none.HighestPrice = std::numeric_limits<double>::quiet_NaN();
  // A volume and an open interest below 0 show empty text.
  none.Volume = -1;
  none.OpenInterest = -7;
  none.Turnover = kGridMissingValue;
  grid->UpdateQuote(none, 1);
  Quote_Item_tag b = Item("B", 3670);
  b.AskVolume1 = 9;
  b.OpenInterest = 143000;
  grid->UpdateQuote(b, 1);
  // For C the settlement is 3660, so its ask is 3660.
  grid->UpdateQuote(Item("C", 3680, 3660), 1);
  grid->Refresh(0);
  // Data cell c shows in model column c - 1.
  const int ask = 3, bid = 2, askVolume = 9, bidVolume = 8, high = 12, volume = 14, interest = 15, turnover = 16;
  for (const int column : {ask, bid, askVolume, bidVolume, high, volume, interest, turnover})
    EXPECT_EQ(Text(*grid, 0, column), QString()) << column;
  EXPECT_EQ(Text(*grid, 0, 1), QStringLiteral("3660.0"));
  EXPECT_EQ(Text(*grid, 1, ask), QStringLiteral("3650.0"));
  EXPECT_EQ(Text(*grid, 1, askVolume), QStringLiteral("9"));
  EXPECT_EQ(Text(*grid, 1, interest), QStringLiteral("143000"));
  EXPECT_EQ(Text(*grid, 1, bidVolume), QStringLiteral("0"));  // a real 0 stays
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QCoreApplication::processEvents();
  const QImage image = Picture(report);
  const auto cell = [&](int row, int column) {
    // Shrunk by a pixel on three sides and two at the bottom, to keep grid lines out of the ink
    // test.
    return report->visualRect(report->model()->index(row, column)).adjusted(1, 1, -1, -2);
  };
  // Ink means any pixel with a grey level under 200. An empty cell has none.
  const auto inked = [&](const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 200) return true;
    return false;
  };
  for (const int column : {ask, bid, askVolume, bidVolume}) {  // in view
    EXPECT_FALSE(inked(cell(0, column))) << column;
    EXPECT_TRUE(inked(cell(1, column))) << column;
  }
  const std::string askCaption = ToGbk(grid->GetRecord()->headerData(ask, Qt::Horizontal).toString());
  for (const int descending : {0, 1}) {
    grid->SortByColumn(askCaption, descending);
    // Sorting by ask: B at 3650, then C at 3660. A has no ask, so it comes last in both
    // directions: B,C,A ascending and C,B,A descending.
    EXPECT_EQ(Order(*grid), descending ? "C,B,A" : "B,C,A") << descending;
  }
}

TEST_F(QuoteGridTest, HeaderRightClickOpensTheMenu) {
  Owner owner;
  auto grid = MakeGrid(owner);
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  QMenu* menu = report->GetMenu();
  // Five pixels into section 3, halfway down the header.
  const QPoint at(header->sectionViewportPosition(3) + 5, header->height() / 2);
  QTest::mousePress(header->viewport(), Qt::RightButton, Qt::NoModifier, at);
  EXPECT_FALSE(menu->isVisible());  // on the button's release
  QTest::mouseRelease(header->viewport(), Qt::RightButton, Qt::NoModifier, at);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
}

TEST_F(QuoteGridTest, WheelDownStopsWithThreeRowsLeft) {
  Owner owner;
  // A 100-pixel owner leaves an 80-pixel grid, so only two rows are in view.
  auto grid = MakeGrid(owner, 900, 100);  // two rows in view
  std::vector<std::string> codes;
  for (int i = 0; i < 12; ++i) codes.push_back("c" + std::to_string(100 + i));
  AddGroup(*grid, codes);
  CCTQoTReportControl* report = grid->GetReportCtrl();
  ASSERT_TRUE(report->verticalScrollBar()->isEnabled());
  ASSERT_GE(report->verticalScrollBar()->maximum(), 10);
  ASSERT_EQ(QApplication::wheelScrollLines(), 3);
  report->SetTopRow(8);
  const QPoint at(CellPoint(report, 8).x(), 5);
  QWheelEvent down(at, report->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(report->viewport(), &down);
  // 8 + 3 would give 11. The stop keeps three rows below the top, 12 - 3 = 9, so one notch moves a
  // single row and the next moves none.
  EXPECT_EQ(report->GetTopRow(), 9);  // one step, then 12 rows = top 9 + 3: no more
  QApplication::sendEvent(report->viewport(), &down);
  EXPECT_EQ(report->GetTopRow(), 9);
}

TEST_F(QuoteGridTest, ShortRowsShowEmptyCellsBeyondTheirEnd) {
  Owner owner;
  auto grid = MakeGrid(owner);
  // A row holding only three cells: the code and two zeros.
  std::vector<Quote_Cell_tag> row = EmptyQuoteRow("S", 3);
  grid->SetRow("S", row, 1, 1);
  EXPECT_EQ(Text(*grid, 0, 0), QStringLiteral("S"));
  // Cells the row has show their text. Cells beyond its end show empty text and no ink.
  EXPECT_EQ(Text(*grid, 0, 1), QStringLiteral("0"));
  EXPECT_EQ(Text(*grid, 0, 2), QStringLiteral("0"));
  EXPECT_EQ(Text(*grid, 0, 3), QString());
  EXPECT_EQ(Text(*grid, 0, 18), QString());
  // Drawn so: ink in the cells the row has, none in those beyond its end.
  CCTQoTReportControl* report = grid->GetReportCtrl();
  const QImage image = Picture(report);
  const QColor black(0, 0, 0);
  const auto cell = [&](int column) {
    return report->visualRect(report->model()->index(0, column)).adjusted(1, 1, -1, -2);
  };
  EXPECT_TRUE(HasColor(image, cell(1), black, 60));
  EXPECT_TRUE(HasColor(image, cell(2), black, 60));
  EXPECT_FALSE(HasColor(image, cell(3), black, 60));
  EXPECT_FALSE(HasColor(image, cell(4), black, 60));

  // Columns beyond the layout's used ones show no cells, as in the generic grid.
  grid->UpdateQuote(Item("S", 3700), 1);
  // With four columns used, model column 3 (the ask, 3650 from Item's default) still shows, and
  // columns 4 and beyond show nothing.
  grid->GetLayout().nColumnsUsed = 4;
  // Refresh(1) rather than 0, so the changed column count takes effect.
  grid->Refresh(1);
  EXPECT_EQ(Text(*grid, 0, 3), QStringLiteral("3650.0"));
  EXPECT_EQ(Text(*grid, 0, 4), QString());
  EXPECT_EQ(Text(*grid, 0, 14), QString());
}

TEST_F(QuoteGridTest, AddContractBoxAsksAndHandsTheTrimmedCodeOn) {
  Owner owner;
  auto grid = MakeGrid(owner);
  CCTQoTAddContractDlg* box = grid->GetAddContractDlg();
  CHLAddContractEdit* edit = box->GetEdit();
  // Enter on the grey prompt asks nothing.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(owner.Count(WM_QOT_CONTRACT_ADD), 0);

  const struct {
    int answer;
    bool sent;
    QString left;
  } cases[] = {{IDNO, false, QStringLiteral(" rb2410 ")}, {IDYES, true, QString()}};
  for (const auto& c : cases) {
    boxes.clear();
    boxAnswer = c.answer;
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral(" rb2410 "));
    grid->GetPicker()->SetFilter(QStringLiteral("rb"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    // The question shows the code trimmed.
    EXPECT_EQ(boxes[0].text, QStringLiteral("新增合约:rb2410"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
    EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(edit->text(), c.left);
    EXPECT_EQ(owner.Count(WM_QOT_CONTRACT_ADD), c.sent ? 1 : 0);
    EXPECT_EQ(grid->GetPicker()->Logic().Filter(), c.sent ? "" : "RB");
  }
  // The posted text is the trimmed code.
  EXPECT_EQ(owner.got.back().second, QStringLiteral("rb2410"));
  // Escape leaves the box where it is.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(box->isVisible());

  // The icon opens the picker.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
  EXPECT_TRUE(grid->GetPicker()->isVisible());
  grid->GetPicker()->hide();
}

TEST_F(QuoteGridTest, DraggedColumnOrderIsSavedWhenTheGridGoes) {
  Owner owner;
  {
    auto grid = MakeGrid(owner);
    QHeaderView* header = grid->GetReportCtrl()->horizontalHeader();
    const auto centre = [&](int logical) {
      return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    };
    const QPoint from = centre(2);
    QWidget* area = header->viewport();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, from);
    // A first small move starts the section drag. The second carries it to the header's left edge.
    QTest::mouseMove(area, from + QPoint(-10, 0));
    QTest::mouseMove(area, QPoint(2, from.y()));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(2, from.y()));
    EXPECT_EQ(header->visualIndex(2), 0);
    // The layout follows the drag: the moved column takes index 0 and the old first column moves
    // to 1.
    EXPECT_EQ(grid->GetLayout().vecItems[2].nIndex, 0);
    EXPECT_EQ(grid->GetLayout().vecItems[0].nIndex, 1);
  }
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(Path("config/ConfigList.xml").c_str(), TIXML_ENCODING_LEGACY));
  std::string index;
  for (TiXmlElement* p = doc.RootElement()->FirstChildElement("Panel"); p; p = p->NextSiblingElement("Panel")) {
    // Reads back the MarketGrid panel and takes the "Index" of the item named CN2. It must hold
    // the moved column's new 0.
    if (std::string(p->Attribute("name")) != "MarketGrid") continue;
    for (TiXmlElement* i = p->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item"))
      if (std::string(i->Attribute("name")) == "CN2") index = i->Attribute("Index");
  }
  EXPECT_EQ(index, "0");
}

TEST_F(QuoteGridTest, HeaderDragPastTheEdgeScrollsAndHeaderClicksDoNotSort) {
  Owner owner;
  auto grid = MakeGrid(owner);
  AddGroup(*grid, {"B", "A", "C"});
  CCTQoTReportControl* report = grid->GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  QWidget* area = header->viewport();
  const QPoint at(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
  // A click on a header sorts nothing: the quote tabs switch sorting off.
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(Order(*grid), "B,A,C");
  EXPECT_EQ(grid->GetSortColumn(), -1);

  QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(area, at + QPoint(10, 0));
  CCTQoTReportHeader* quoteHeader = report->GetHeader();
  // A 10-pixel move with the button down starts a section drag, creating both the drop and the
  // drag windows.
  ASSERT_NE(quoteHeader->DropWnd(), nullptr);
  ASSERT_NE(quoteHeader->DragWnd(), nullptr);
  // 45 pixels past the right edge: 4 pixels a step.
  QTest::mouseMove(area, QPoint(report->viewport()->width() + 45, at.y()));
  EXPECT_TRUE(quoteHeader->DragWnd()->IsScrolling());
  EXPECT_EQ(quoteHeader->DragWnd()->OnTimer(), 4);
  EXPECT_EQ(report->GetHorzOffset(), 4);
  EXPECT_EQ(owner.bar->value(), 4);
  // Back inside: the scrolling stops.
  QTest::mouseMove(area, at);
  EXPECT_FALSE(quoteHeader->DragWnd()->IsScrolling());
  QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(quoteHeader->DragWnd(), nullptr);
  EXPECT_EQ(quoteHeader->DropWnd(), nullptr);
}
