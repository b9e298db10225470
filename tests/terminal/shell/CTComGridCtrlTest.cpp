// The generic grid on screen (offscreen): building from the layout files,
// rows and their repaint, colours, mouse, wheel, keys, header sorting and
// dragging, the header menu's commands and saving at the end.
#include <tinyxml.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "CTComGridCtrl.h"
#include "CTComReportControl.h"
#include "CTComVirtualRecord.h"
#include "GbkText.h"
#include "GridSortTestSupport.h"
#include "GridWheelTestSupport.h"
#include "ShellTestSupport.h"
#include "TGridColumeConfig.h"
#include "TestWait.h"

namespace {

// The user layout, written to config/ConfigList.xml before each test. "panelorder" has four
// columns with CN3 hidden; "gapgrid" has an item with an empty caption and two items sharing Index
// 1; "usedgrid" says CNCount 1 but lists two items. The tests below show what the grid makes of
// each: two columns for "gapgrid", and two header sections with an empty second column for
// "usedgrid".
const char kUser[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Panel name="panelorder">
    <Item name="FontSize" PaneName="20"/>
    <Item name="CNCount" PaneName="4"/>
    <Item name="CN0" PaneName="委托号" Length="80" alignment="L" Index="0" IsVisible="1"/>
    <Item name="CN1" PaneName="价格" Length="70" alignment="R" Index="1" IsVisible="1"/>
    <Item name="CN2" PaneName="数量" Length="60" alignment="R" Index="2" IsVisible="1"/>
    <Item name="CN3" PaneName="状态" Length="70" alignment="C" Index="3" IsVisible="0"/>
  </Panel>
  <Panel name="gapgrid">
    <Item name="CNCount" PaneName="3"/>
    <Item name="CN0" PaneName="甲" Length="60" alignment="L" Index="0" IsVisible="1"/>
    <Item name="CN1" PaneName="" Length="60" alignment="L" Index="1" IsVisible="1"/>
    <Item name="CN2" PaneName="丙" Length="60" alignment="R" Index="1" IsVisible="1"/>
  </Panel>
  <Panel name="usedgrid">
    <Item name="CNCount" PaneName="1"/>
    <Item name="CN0" PaneName="甲" Length="60" alignment="L" Index="0" IsVisible="1"/>
    <Item name="CN1" PaneName="乙" Length="60" alignment="L" Index="1" IsVisible="1"/>
  </Panel>
</Config>
)";

// The default layout, config/ConfigListDef.xml. It has the same four columns, but a font size of
// 22, other widths, CN3 first (Index 0) and all columns visible. A grid builds from it when the
// user layout is missing or has no columns, and applies it on "restore defaults". The expected
// order {3, 0, 1, 2}, the width 90 and the row height 22 in later tests all come from here.
const char kDefault[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Panel name="panelorder">
    <Item name="FontSize" PaneName="22"/>
    <Item name="CNCount" PaneName="4"/>
    <Item name="CN0" PaneName="委托号" Length="100" alignment="L" Index="1" IsVisible="1"/>
    <Item name="CN1" PaneName="价格" Length="60" alignment="R" Index="2" IsVisible="1"/>
    <Item name="CN2" PaneName="数量" Length="55" alignment="R" Index="3" IsVisible="1"/>
    <Item name="CN3" PaneName="状态" Length="90" alignment="C" Index="0" IsVisible="1"/>
  </Panel>
</Config>
)";

// Turns a UTF-8 literal into GBK, the encoding in which cell texts and the captions given to
// SortByColumn are passed to the grid.
std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// A text cell. It keeps its default cType, which Column reads as 'C', so its text comes back as a
// string there.
Grid_Cell_tag Text(const std::string& gbk) {
  Grid_Cell_tag c;
  c.strText = gbk;
  return c;
}

// A number cell whose dValue is shown with nDecimals places. For example, Num(12.5, 2) shows
// "12.50" and Num(12.9) shows "12", as the number cases below trace.
Grid_Cell_tag Num(double v, int decimals = 0) {
  Grid_Cell_tag c;
  c.cType = 'N';
  c.dValue = v;
  c.nDecimals = decimals;
  return c;
}

// One "panelorder" row: order number, price with 2 decimals, quantity and status. SetRow puts the
// key cell in front, so the key is cell 0 and these four become cells 1 to 4. The status is
// converted from UTF-8 to GBK.
std::vector<Grid_Cell_tag> Order(const std::string& no, double price, double qty, const char* status = "已成") {
  return {Text(no), Num(price, 2), Num(qty), Text(G(status))};
}

// Each test starts from freshly written layout files. boxes holds every message box the grid
// showed (text, caption and type), so an empty boxes means both files loaded without complaint.
class GridCtrlTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The grid reads config/ under the program folder (Path), so the folder must exist before the
    // files go in. Rewriting both files on every SetUp undoes whatever an earlier test's grid
    // saved when it was destroyed.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("config"))));
    WriteLayout("ConfigList.xml", kUser);
    WriteLayout("ConfigListDef.xml", kDefault);
  }

  void WriteLayout(const char* name, const std::string& text) {
    QFile f(QString::fromStdString(Path(std::string("config/") + name)));
    // Truncate replaces the whole old file. f closes at the end of the scope, so the bytes are on
    // disk before any grid reads them.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }

  // An owner window with a placeholder 1081 in its layout.
  static std::unique_ptr<QWidget> MakeOwner(int width = 420, int height = 230) {
    auto owner = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(owner.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new QWidget(owner.get());
    // Create(1081, ...) finds this child by its object name and takes its place in the layout, as
    // the first test checks.
    placeholder->setObjectName(QStringLiteral("1081"));
    layout->addWidget(placeholder);
    owner->resize(width, height);
    owner->show();
    // Waiting for the window to be exposed lets grab() and visualRect return real pixels and
    // geometry, even offscreen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    return owner;
  }

  static std::unique_ptr<CCTComGridCtrl> MakeGrid(QWidget* owner, const char* name = "panelorder", int option = 1,
                                                  int elapse = 0) {
    // Both layouts are loaded before Create, which fails without a layout. The paths are relative
    // and use backslashes. option 1 makes header clicks sort; a grid made with 0 does not. elapse
    // is the repaint period in ms, and 0 becomes the shortest period, 10. The grid-lines test
    // passes 4, 4, 0x0000FF where this passes 0, 0, 0xBAC0BF, and it gets red lines.
    auto grid = std::make_unique<CCTComGridCtrl>();
    grid->LoadConfigList("\\config\\ConfigList.xml", name, 1);
    grid->LoadConfigListDef("\\config\\ConfigListDef.xml", name, 1);
    EXPECT_TRUE(grid->Create(1081, owner, 1, option, elapse, 0, 0, 0xBAC0BF));
    // Lets layout and header geometry settle before the caller measures sections.
    QCoreApplication::processEvents();
    return grid;
  }

  static void Fill(CCTComGridCtrl& grid, int rows) {
    // Adds rows k0..k(n-1), each at the bottom (flag 0), with order number 1000+i, price 100+i and
    // quantity i % 7. For example, k8 gets quantity 1.
    for (int i = 0; i < rows; ++i) {
      auto cells = Order(std::to_string(1000 + i), 100 + i, i % 7);
      grid.SetRow("k" + std::to_string(i), cells, 0);
    }
    // Rebuild(0) shows the rows now instead of at the next repaint tick.
    grid.Rebuild(0);
  }

  static std::vector<std::string> Column(const CCTComGridCtrl& grid, size_t cell) {
    // Reads the rows in display order through GetRow, whose cells include the key at index 0. Text
    // cells give their text. Number cells give their value cut to an integer, so 12.50 gives "12".
    // A row with too few cells gives "-".
    std::vector<std::string> out;
    for (int i = 0; i < grid.GetRowCount(); ++i) {
      std::vector<Grid_Cell_tag> row;
      grid.GetRow(static_cast<unsigned>(i), row);
      out.push_back(
          row.size() > cell
              ? (row[cell].cType == 'C' ? row[cell].strText : std::to_string(static_cast<long long>(row[cell].dValue)))
              : "-");
    }
    return out;
  }

  static QString Cell(CCTComGridCtrl& grid, int row, int column, int role = Qt::DisplayRole) {
    // Reads the model at a logical column, so the result does not depend on where the header
    // currently shows that column.
    CCTComVirtualRecord* model = grid.GetRecord();
    return model->data(model->index(row, column), role).toString();
  }

  // Centre of a row in the report's viewport, in the first display column.
  static QPoint RowPoint(CCTComReportControl* report, int row, int visualColumn = 0) {
    // logicalIndex turns the display position into the model column, which differs from it after a
    // drag or a reordered layout.
    const int logical = report->horizontalHeader()->logicalIndex(visualColumn);
    return report->visualRect(report->model()->index(row, logical)).center();
  }

  static QPoint SectionPoint(CCTComReportControl* report, int visual) {
    QHeaderView* header = report->horizontalHeader();
    const int logical = header->logicalIndex(visual);
    // The point is in the header viewport's coordinates. sectionViewportPosition already takes the
    // horizontal scroll off, so the point hits the section even when the view is scrolled.
    return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
  }

  static std::vector<int> VisualOrder(CCTComReportControl* report) {
    // The logical column shown at each display position, left to right. For example, {3, 0, 1, 2}
    // means CN3 is shown first.
    std::vector<int> order;
    for (int v = 0; v < report->horizontalHeader()->count(); ++v)
      order.push_back(report->horizontalHeader()->logicalIndex(v));
    return order;
  }

  std::string SavedAttr(const char* item, const char* attr) {
    TiXmlDocument doc;
    // TinyXML's legacy encoding returns the attribute bytes as they are in the file. The PaneName
    // check compares them with UTF-8 text, which the grid writes.
    doc.LoadFile(Path("config/ConfigList.xml").c_str(), TIXML_ENCODING_LEGACY);
    for (TiXmlElement* p = doc.RootElement()->FirstChildElement("Panel"); p; p = p->NextSiblingElement("Panel")) {
      if (std::string(p->Attribute("name")) != "panelorder") continue;
      for (TiXmlElement* i = p->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item"))
        if (std::string(i->Attribute("name")) == item) return i->Attribute(attr);
    }
    return "<none>";
  }

  // A pointer move without buttons.
  static void Hover(QWidget* w, const QPoint& pos) {
    // The event is sent straight to the widget, so the header sees a move with no button held, a
    // hover, without a real cursor.
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }

  static void RunModal(const std::function<void(QWidget*)>& act) {
    // This must be called before the action that opens the dialog. trigger() blocks in the
    // dialog's own event loop, and the zero-delay timer fires inside that loop, where the dialog
    // is the active modal widget.
    QTimer::singleShot(0, [act] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      act(modal);
    });
  }
};

TEST_F(GridCtrlTest, CreateTakesThePlaceholderAndBuildsTheColumnsOfTheLayout) {
  auto owner = MakeOwner();
  QWidget* placeholder = owner->findChild<QWidget*>(QStringLiteral("1081"));
  auto grid = MakeGrid(owner.get());
  CCTComReportControl* report = grid->GetReportCtrl();
  ASSERT_NE(report, nullptr);
  // The report takes the placeholder's parent and object name. It is what a search by that name
  // now finds, and it sits at index 0 of the layout.
  EXPECT_EQ(report->parentWidget(), owner.get());
  EXPECT_EQ(report->objectName(), QStringLiteral("1081"));
  EXPECT_EQ(owner->findChild<QWidget*>(QStringLiteral("1081")), report);
  EXPECT_FALSE(placeholder->isVisible());
  EXPECT_EQ(owner->layout()->indexOf(report), 0);
  EXPECT_TRUE(report->isVisible());

  QHeaderView* header = report->horizontalHeader();
  // There are four sections although CN3 is hidden: hiding keeps the section.
  ASSERT_EQ(header->count(), 4);
  EXPECT_EQ(grid->GetRecord()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("价格"));
  EXPECT_EQ(header->sectionSize(0), 80);
  EXPECT_EQ(header->sectionSize(1), 70);
  EXPECT_TRUE(header->isSectionHidden(3));
  // The header font is 13 px and bold, whatever FontSize the layout gives.
  EXPECT_EQ(header->font().pixelSize(), 13);
  EXPECT_EQ(header->font().weight(), QFont::Bold);
  EXPECT_EQ(grid->GetRecord()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::Alignment(Qt::AlignCenter));
  // The row height equals the layout's FontSize, 20. The rows per page are the viewport height
  // divided by 20, cut down to whole rows.
  EXPECT_EQ(report->verticalHeader()->defaultSectionSize(), 20);
  EXPECT_EQ(report->GetRowsPerPage(), report->viewport()->height() / 20);
  EXPECT_EQ(report->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(report->frameShadow(), QFrame::Sunken);
  // For FontSize 20 the row font is Arial made from size 18. The later tests give 19 for FontSize
  // 22 and 21 for FontSize 24.
  EXPECT_EQ(grid->GetRowFont().pixelSize(), MakeFont(QStringLiteral("Arial"), 18, 400).pixelSize());
  // No message box was shown: both layouts loaded.
  EXPECT_TRUE(boxes.empty());

  // Timers: ids from one counter, the period of 0 becomes the shortest.
  auto owner2 = MakeOwner();
  auto grid2 = MakeGrid(owner2.get(), "panelorder", 1, 1000);
  // Timer ids come from one counter shared by all grids, starting at 111 or above, so the second
  // grid takes the next id.
  EXPECT_GE(grid->GetTimerId(), 111);
  EXPECT_EQ(grid2->GetTimerId(), grid->GetTimerId() + 1);
  EXPECT_FALSE(report->IsTimerActive()) << "an idle grid sleeps";
  // The period of 0 given to MakeGrid is stored as 10 ms.
  EXPECT_EQ(report->GetTimerPeriod(), 10);
  EXPECT_FALSE(grid2->GetReportCtrl()->IsTimerActive()) << "whatever its period";
  EXPECT_EQ(grid2->GetReportCtrl()->GetTimerPeriod(), 1000);
}

TEST_F(GridCtrlTest, CreateRefusesWithoutParentOrLayout) {
  CCTComGridCtrl unloaded;
  QWidget owner;
  // Without LoadConfigList there is no layout, so Create fails even with a valid parent.
  EXPECT_FALSE(unloaded.Create(1081, &owner, 1, 1, 0, 0, 0, 0xBAC0BF));
  CCTComGridCtrl loaded;
  loaded.LoadConfigList("\\config\\ConfigList.xml", "panelorder", 1);
  EXPECT_FALSE(loaded.Create(1081, nullptr, 1, 1, 0, 0, 0, 0xBAC0BF));
  // Rows still go to the lists.
  auto cells = Order("1", 1, 1);
  // Without a report, SetRow still stores the row and registers its key, and DeleteRow removes it
  // and returns 1.
  loaded.SetRow("a", cells, 1);
  EXPECT_EQ(loaded.GetRowCount(), 1);
  EXPECT_EQ(loaded.DeleteRow("a"), 1);
  EXPECT_EQ(loaded.GetRowCount(), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GridCtrlTest, MissingUserLayoutShowsTheMessageAndBuildsFromTheDefaults) {
  struct Case {
    const char* user;  // null: no file
    QString message;
  } cases[] = {
      {nullptr, QStringLiteral("无法加载配置文件:") + QString::fromStdString(Path("config/ConfigList.xml"))},
      {"<Config><Panel name=\"paneldeal\"/></Config>", QStringLiteral("panelorder 定义可用列的个数为0列")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    // Clearing boxes for each case makes boxes[0] the box of this case.
    boxes.clear();
    if (c.user == nullptr)
      QFile::remove(QString::fromStdString(Path("config/ConfigList.xml")));
    else
      WriteLayout("ConfigList.xml", c.user);
    auto owner = MakeOwner();
    auto grid = MakeGrid(owner.get());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
    // The box type uses the Windows message box flags: an OK button and the exclamation icon.
    EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    QHeaderView* header = grid->GetReportCtrl()->horizontalHeader();
    ASSERT_EQ(header->count(), 4);
    // The grid built from kDefault: CN3 first and visible, with row height 22.
    EXPECT_EQ(VisualOrder(grid->GetReportCtrl()), (std::vector<int>{3, 0, 1, 2}));
    EXPECT_FALSE(header->isSectionHidden(3));
    EXPECT_EQ(grid->GetReportCtrl()->verticalHeader()->defaultSectionSize(), 22);
  }
}

TEST_F(GridCtrlTest, RowsAreShownAtTheNextTickAndAReplacementRepaintsOnlyItsRow) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  CCTComVirtualRecord* model = grid->GetRecord();
  // Spies on the model to tell a full reset apart from a repaint of single rows.
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

  auto a = Order("1001", 12.5, 3);
  // "a" with flag 1 goes on top, then "b" on top of it, and "c" with flag 0 at the bottom, giving
  // the order b, a, c.
  grid->SetRow("a", a, 1);
  EXPECT_EQ(a.size(), 5u);  // the key cell went in front
  EXPECT_EQ(a[0].strText, "a");
  auto b = Order("1002", 7, 1);
  grid->SetRow("b", b, 1);
  auto c = Order("1003", 8, 2);
  grid->SetRow("c", c, 0);
  EXPECT_EQ(model->rowCount(), 0);  // not before the tick
  // The repaint timer brings the rows.
  Until([&] { return model->rowCount() == 3; });
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Cell(*grid, 1, 0), QStringLiteral("1001"));
  // The price 12.5 with 2 decimals shows as "12.50".
  EXPECT_EQ(Cell(*grid, 1, 1), QStringLiteral("12.50"));
  EXPECT_EQ(Cell(*grid, 1, 2), QStringLiteral("3"));

  resets.clear();
  changes.clear();
  auto a2 = Order("1001", 13.25, 3, "部成");
  // Replacing key "a" updates its row in place, without a reset.
  grid->SetRow("a", a2, 1);
  grid->Rebuild(0);
  EXPECT_EQ(resets.count(), 0);
  // Exactly one dataChanged, whose top-left and bottom-right are both row 1, a's row.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);
  EXPECT_EQ(Cell(*grid, 1, 1), QStringLiteral("13.25"));
  EXPECT_EQ(Cell(*grid, 1, 3), QStringLiteral("部成"));
  // Nothing changed: nothing happens.
  grid->Rebuild(0);
  EXPECT_EQ(changes.count(), 1);
  // An empty row is ignored.
  std::vector<Grid_Cell_tag> none;
  grid->SetRow("z", none, 1);
  EXPECT_EQ(grid->GetRowCount(), 3);
  // An empty row registers no key either.
  EXPECT_FALSE(grid->IsRegistered("z"));
}

TEST_F(GridCtrlTest, CellsShowTheirColumnsDataAndAlignment) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get(), "gapgrid");
  // The file lists three items but the grid has two columns: the item with the empty caption makes
  // no column.
  ASSERT_EQ(grid->GetLayout().vecItems.size(), 2u);
  std::vector<Grid_Cell_tag> full = {Text("x1"), Text("x2"), Num(3.5, 1)};
  // After the key goes in front, this row's cells are [full, x1, x2, 3.5]. 甲 shows cell 1 and 丙
  // shows cell 3.
  grid->SetRow("full", full, 0);
  std::vector<Grid_Cell_tag> shorter = {Text("y1")};
  // The short row is [short, y1]. It has no cell 3, so 丙 shows nothing for it.
  grid->SetRow("short", shorter, 0);
  grid->Rebuild(0);
  // "丙" shows data column 3 (the empty caption used up 2) with its own
  // right alignment; a row filled shorter shows an empty cell.
  EXPECT_EQ(Cell(*grid, 0, 0), QStringLiteral("x1"));
  EXPECT_EQ(Cell(*grid, 0, 1), QStringLiteral("3.5"));
  EXPECT_EQ(Cell(*grid, 1, 1), QString());
  CCTComVirtualRecord* model = grid->GetRecord();
  EXPECT_EQ(model->data(model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(model->data(model->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignLeft | Qt::AlignVCenter);

  // Columns beyond the used count stay empty.
  auto owner2 = MakeOwner();
  auto used = MakeGrid(owner2.get(), "usedgrid");
  std::vector<Grid_Cell_tag> two = {Text("a"), Text("b")};
  used->SetRow("r", two, 0);
  used->Rebuild(0);
  // There are two sections although CNCount says 1.
  EXPECT_EQ(used->GetReportCtrl()->horizontalHeader()->count(), 2);
  EXPECT_EQ(Cell(*used, 0, 0), QStringLiteral("a"));
  // The second section stays empty although the row has a cell "b" for it.
  EXPECT_EQ(Cell(*used, 0, 1), QString());

  // Number texts.
  struct Case {
    double value;
    int decimals;
    QString text;
  } cases[] = {{12.9, 0, "12"},
               {-12.9, 0, "-12"},
               {3.14159, 2, "3.14"},
               {3.14159, 7, "3.141590"},
               {std::numeric_limits<double>::quiet_NaN(), 0, "0"},
               {1.7976931348623157e308, 0, "0"},
               {-1e300, 0, "-9223372036854775808"}};
  // With 0 decimals the value is cut toward zero (12.9 gives 12, -12.9 gives -12). 7 decimals of
  // 3.14159 show only six places. NaN and the largest double show "0", and -1e300 shows the lowest
  // 64-bit integer.
  for (const Case& c : cases) {
    // With the key in front, the number becomes cell 3, the cell 丙 shows.
    std::vector<Grid_Cell_tag> row = {Text("n"), Text(""), Num(c.value, c.decimals)};
    grid->SetRow("full", row, 0);
    grid->Rebuild(0);
    EXPECT_EQ(Cell(*grid, 0, 1), c.text) << c.value;
  }
}

TEST_F(GridCtrlTest, StripesColouredCellsAndTheFocusedRowOnScreen) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  for (int i = 0; i < 4; ++i) {
    auto cells = Order(std::to_string(i), 10 + i, i);
    // The price cell asks for its own text colour. 0x0000FF is in 0x00BBGGRR order, so it is red,
    // as the ForegroundRole check below shows.
    cells[1].bUseColor = 1;
    cells[1].clrText = 0x0000FF;
    grid->SetRow("k" + std::to_string(i), cells, 0);
  }
  // The focus is set before Rebuild, so the first paint already shows row 2 as focused.
  grid->SetFocusRow(2, -1);
  grid->Rebuild(1);
  CCTComReportControl* report = grid->GetReportCtrl();
  QCoreApplication::processEvents();
  const QImage image = report->viewport()->grab().toImage();
  auto pixel = [&](int row, int column) {
    const QRect r = report->visualRect(report->model()->index(row, column));
    // Samples near the bottom-left corner of the cell, away from the text, so the pixel is
    // background.
    return image.pixelColor(r.left() + 2, r.bottom() - 1);
  };
  const Grid_Panel_tag& layout = grid->GetLayout();
  // Plain cells: stripe 2 on even rows, stripe 1 on odd; a coloured cell the
  // other way round; the focused row in the focus colour.
  EXPECT_EQ(pixel(0, 0), ColorFromRef(layout.clrStripe2));
  EXPECT_EQ(pixel(1, 0), ColorFromRef(layout.clrStripe1));
  EXPECT_EQ(pixel(0, 1), ColorFromRef(layout.clrStripe1));
  EXPECT_EQ(pixel(1, 1), ColorFromRef(layout.clrStripe2));
  // 0x946325 in the same byte order is RGB (0x25, 0x63, 0x94). The screenshot test reads that
  // colour for the focused row.
  EXPECT_EQ(pixel(2, 0), ColorFromRef(0x946325));
  EXPECT_EQ(pixel(2, 1), ColorFromRef(0x946325));
  EXPECT_EQ(pixel(3, 0), ColorFromRef(layout.clrStripe1));
  // Text colours: the cell's own, the normal one, the cell's in the focused row.
  CCTComVirtualRecord* model = grid->GetRecord();
  EXPECT_EQ(model->data(model->index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  EXPECT_EQ(model->data(model->index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
  EXPECT_EQ(model->data(model->index(2, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
  // Some red text is drawn in the coloured cell.
  const QRect r = report->visualRect(model->index(0, 1));
  bool red = false;
  // Searches the whole cell for a reddish pixel. Smoothed text need not contain an exact red
  // pixel, hence the thresholds.
  for (int x = r.left(); x <= r.right() && !red; ++x)
    for (int y = r.top(); y <= r.bottom() && !red; ++y) {
      const QColor c = image.pixelColor(x, y);
      red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
    }
  EXPECT_TRUE(red);
}

TEST_F(GridCtrlTest, GridLinesInTheirColourAndScrollingByWholeColumns) {
  // 100 px is narrower than the visible columns (80 + 70 + 60), so the horizontal bar gets a
  // range.
  auto owner = MakeOwner(100, 200);
  CCTComGridCtrl grid;
  grid.LoadConfigList("\\config\\ConfigList.xml", "panelorder", 1);
  // Here only the user layout is loaded. The arguments 4, 4 and 0x0000FF give red grid lines.
  ASSERT_TRUE(grid.Create(1081, owner.get(), 1, 1, 0, 4, 4, 0x0000FF));
  Fill(grid, 3);
  CCTComReportControl* report = grid.GetReportCtrl();
  QCoreApplication::processEvents();
  const QImage image = report->viewport()->grab().toImage();
  const QRect r = report->visualRect(report->model()->index(1, 0));
  // The lines lie on the cell's bottom and right edges. A pixel inside the cell is not red.
  EXPECT_EQ(image.pixelColor(r.center().x(), r.bottom()), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(r.right(), r.center().y()), QColor(255, 0, 0));
  EXPECT_NE(image.pixelColor(r.left() + 2, r.top() + 3), QColor(255, 0, 0));

  QScrollBar* bar = report->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QHeaderView* header = report->horizontalHeader();
  // One step scrolls by a whole column, from 0 to the first column's width, 80.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(header->offset(), 80);  // the first column's width
  // Never beyond the columns' total width less the client width.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(header->offset(), header->length() - report->viewport()->width());
  // From the end, Left scrolls back one column, to the start of the second column at 80.
  QTest::keyClick(report, Qt::Key_Left);
  EXPECT_EQ(header->offset(), 80);
}

TEST_F(GridCtrlTest, MouseFocusesRowsAndNotifiesTheOwner) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  Fill(*grid, 5);
  CCTComReportControl* report = grid->GetReportCtrl();
  // Each signal carries (row, column), as the checks below read them.
  QSignalSpy clicks(report, &CCTComReportControl::GridClick);
  QSignalSpy doubles(report, &CCTComReportControl::GridDblClick);
  QSignalSpy rights(report, &CCTComReportControl::GridRClick);

  // Clicks the centre of row 2 in display column 1.
  QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, RowPoint(report, 2, 1));
  EXPECT_EQ(grid->GetFocusedRowIndex(), 2);
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks[0][0].toInt(), 2);
  EXPECT_EQ(clicks[0][1].toInt(), 1);
  EXPECT_TRUE(report->hasFocus());

  // Below the last row is no row, in every column.
  for (int column = 0; column < 3; ++column) {
    // Three row heights (20 px each) below the centre of the last row lies outside every row.
    QPoint below = RowPoint(report, 4, column) + QPoint(0, 3 * 20);
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(grid->GetFocusedRowIndex(), 2) << column;
    // A click on no row still notifies the owner, with row -1, and keeps the focus where it was.
    EXPECT_EQ(clicks.last()[0].toInt(), -1);
  }

  // The right button focuses any row, the last one included.
  QTest::mouseClick(report->viewport(), Qt::RightButton, {}, RowPoint(report, 4));
  EXPECT_EQ(grid->GetFocusedRowIndex(), 4);
  ASSERT_EQ(rights.count(), 1);
  EXPECT_EQ(rights[0][0].toInt(), 4);
  EXPECT_EQ(rights[0][1].toInt(), 0);

  // A double click comes after a click.
  QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, RowPoint(report, 1, 2));
  // mouseDClick sends a press and a double click. The release after it ends that press.
  QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, RowPoint(report, 1, 2));
  QTest::mouseRelease(report->viewport(), Qt::LeftButton, {}, RowPoint(report, 1, 2));
  ASSERT_GE(doubles.count(), 1);
  EXPECT_EQ(doubles.last()[0].toInt(), 1);
  EXPECT_EQ(doubles.last()[1].toInt(), 2);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);

  // The right button on the header opens the menu and moves no focus.
  QTest::mouseClick(report->horizontalHeader()->viewport(), Qt::RightButton, {}, SectionPoint(report, 0));
  // The menu and its actions are found by object name. The restore and table-settings tests below
  // trigger "40011" and "40010" the same way.
  QMenu* menu = report->findChild<QMenu*>(QStringLiteral("21016"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("恢复默认设置"));
  EXPECT_EQ(menu->actions()[0]->objectName(), QStringLiteral("40011"));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("表格式设置"));
  EXPECT_EQ(menu->actions()[1]->objectName(), QStringLiteral("40010"));
  // popup does not block, so the menu is closed here before the focus checks.
  menu->close();
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);
  EXPECT_EQ(rights.count(), 1);
}

TEST_F(GridCtrlTest, WheelScrollsThreeRowsANotchAndStopsAtTheTop) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  Fill(*grid, 60);
  CCTComReportControl* report = grid->GetReportCtrl();
  ASSERT_TRUE(report->verticalScrollBar()->isEnabled());
  // The counts below assume 3 lines per notch, and a delta of 120 is one notch.
  ASSERT_EQ(QApplication::wheelScrollLines(), 3);
  auto wheel = [&](int delta) {
    const QPoint pos = RowPoint(report, report->GetTopRow());
    QWheelEvent event(pos, report->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(report->viewport(), &event);
  };
  // Each notch moves 3 rows. -120 gives 3 and -240 gives 9. Then +120 gives 6, and +360 would give
  // -3 but stops at 0.
  wheel(-120);
  EXPECT_EQ(report->GetTopRow(), 3);
  wheel(-240);
  EXPECT_EQ(report->GetTopRow(), 9);
  wheel(120);
  EXPECT_EQ(report->GetTopRow(), 6);
  wheel(360);
  EXPECT_EQ(report->GetTopRow(), 0);
  wheel(120);
  EXPECT_EQ(report->GetTopRow(), 0);
  // At the end the last row shows completely.
  wheel(-120 * 40);
  const int last = grid->GetRowCount() - 1;
  const QRect lastRect = report->visualRect(report->model()->index(last, 0));
  EXPECT_LE(lastRect.bottom(), report->viewport()->height());
  EXPECT_EQ(report->GetTopRow(), report->verticalScrollBar()->maximum());

  // A rebuild keeps the first visible row where it was.
  report->SetTopRow(10);
  auto top = Order("top", 1, 1);
  grid->SetRow("top", top, 1);
  grid->Rebuild(0);
  EXPECT_EQ(grid->GetRowCount(), 61);
  EXPECT_EQ(report->GetTopRow(), 10);

  // Few rows: the bar is disabled and the wheel changes nothing.
  grid->DeleteAllRows();
  Fill(*grid, 3);
  // Three rows fit in the viewport, so the bar is disabled.
  EXPECT_FALSE(report->verticalScrollBar()->isEnabled());
  wheel(-120);
  EXPECT_EQ(report->GetTopRow(), 0);
}

TEST_F(GridCtrlTest, ArrowKeysMoveTheFocusAndKeepItInView) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  Fill(*grid, 40);
  CCTComReportControl* report = grid->GetReportCtrl();
  // Key events go to the focused widget, so the report needs the focus first.
  report->setFocus();
  QTest::keyClick(report, Qt::Key_Down);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 0);  // no focus: the top row
  QTest::keyClick(report, Qt::Key_Down);
  QTest::keyClick(report, Qt::Key_Down);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 2);
  QTest::keyClick(report, Qt::Key_Up);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);
  QTest::keyClick(report, Qt::Key_End);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 39);
  // After End the last row is at the bottom, so the top row is 40 minus the rows per page.
  EXPECT_EQ(report->GetTopRow(), 40 - report->GetRowsPerPage());
  QTest::keyClick(report, Qt::Key_Home);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 0);
  EXPECT_EQ(report->GetTopRow(), 0);
  QTest::keyClick(report, Qt::Key_Up);
  // Up on row 0 stays on row 0.
  EXPECT_EQ(grid->GetFocusedRowIndex(), 0);
}

TEST_F(GridCtrlTest, HeaderClicksSortDescendingThenAscendingAndTheFocusStaysOnItsOrder) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  // The prices have ties: 9 for k1 and k4, 5 for k0 and k2.
  const double prices[] = {5, 9, 5, 1, 9};
  const double qty[] = {3, 1, 2, 2, 0};
  for (int i = 0; i < 5; ++i) {
    auto cells = Order(std::to_string(i), prices[i], qty[i]);
    grid->SetRow("k" + std::to_string(i), cells, 0);
  }
  grid->Rebuild(0);
  grid->SetFocusRow(1, -1);  // k1
  CCTComReportControl* report = grid->GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();

  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, 1));  // 价格
  // Descending puts 9, then 5, then 1, and tied rows keep their current order. The focused k1
  // moves from index 1 to 0.
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"k1", "k4", "k0", "k2", "k3"}));
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 0);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, 1));
  // Ascending from that order gives k3 (1), then k0 and k2 (5), then k1 and k4 (9). k1 is now at
  // 3.
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"k3", "k0", "k2", "k1", "k4"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(grid->GetFocusedRowIndex(), 3);
  // Another column sorts descending first.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, 2));  // 数量
  // Quantities are 3, 1, 2, 2, 0. Descending from k3, k0, k2, k1, k4 gives k0 (3), then k3 and k2
  // (2, kept in that order), then k1 (1) and k4 (0).
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"k0", "k3", "k2", "k1", "k4"}));
  EXPECT_EQ(grid->GetSortColumn(), 2);
  // Replacing a row keeps it where the sort put it; a new row is sorted in,
  // ahead of its equals when it comes on top.
  auto again = Order("1", 100, 100);
  // k1 now has quantity 100 but stays at index 3. new, with quantity 0 and flag 1, goes in ahead
  // of k4, which has the same quantity.
  grid->SetRow("k1", again, 1);
  auto fresh = Order("9", 0, 0);
  grid->SetRow("new", fresh, 1);
  grid->Rebuild(0);
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"k0", "k3", "k2", "k1", "new", "k4"}));
  EXPECT_EQ(grid->GetFocusedRowIndex(), 3);
  // An unknown caption sorts by the last column again.
  grid->SortByColumn("nope", 0);
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"new", "k4", "k3", "k2", "k0", "k1"}));
  EXPECT_EQ(grid->GetFocusedRowIndex(), 5);

  // A grid created with option 0 does not sort on clicks.
  auto owner2 = MakeOwner();
  // Option 0: clicks on the header do not sort.
  auto plain = MakeGrid(owner2.get(), "panelorder", 0);
  Fill(*plain, 3);
  QTest::mouseClick(plain->GetReportCtrl()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    SectionPoint(plain->GetReportCtrl(), 1));
  EXPECT_EQ(Column(*plain, 0), (std::vector<std::string>{"k0", "k1", "k2"}));
}

// The arrow shows the order the rows are in, after clicks and after an
// owner's own sort; a row added while sorted lands in its place, on screen.
TEST_F(GridCtrlTest, TheArrowShowsTheRowsOrderAndNewRowsAreSortedIn) {
  auto owner = MakeOwner(460, 260);
  auto grid = MakeGrid(owner.get());
  const double prices[] = {5, 9, 1, 7};
  for (int i = 0; i < 4; ++i) {
    // Quantities are 10 - i: k0 has 10 and k3 has 7. All rows go on top, so before sorting the
    // order is k3, k2, k1, k0.
    auto cells = Order(std::to_string(i), prices[i], 10 - i);
    grid->SetRow("k" + std::to_string(i), cells, 1);
  }
  grid->Rebuild(0);
  CCTComReportControl* report = grid->GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  // The price column's logical index and its shown cells, top to bottom.
  const int price = 1;
  auto shown = [&] {
    // Processes events first so the painted header and cells are current.
    QCoreApplication::processEvents();
    std::vector<QString> texts;
    for (int r = 0; r < grid->GetRowCount(); ++r) texts.push_back(Cell(*grid, r, price));
    return texts;
  };
  // GridSortArrowOnScreen gives ' ' for no arrow, 'v' for descending and '^' for ascending, as the
  // checks here read it.
  EXPECT_EQ(GridSortArrowOnScreen(header, price), ' ');
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, header->visualIndex(price)));
  EXPECT_EQ(shown(), (std::vector<QString>{"9.00", "7.00", "5.00", "1.00"}));
  EXPECT_EQ(GridSortArrowOnScreen(header, price), 'v');
  EXPECT_EQ(GridSortArrowOnScreen(header, 2), ' ');
  // New rows, on top or at the bottom, land in their places.
  auto six = Order("6", 6, 1);
  grid->SetRow("k6", six, 1);
  auto zero = Order("7", 0, 1);
  grid->SetRow("k7", zero, 0);
  auto top = Order("8", 99, 1);
  grid->SetRow("k8", top, 1);
  grid->Rebuild(0);
  EXPECT_EQ(shown(), (std::vector<QString>{"99.00", "9.00", "7.00", "6.00", "5.00", "1.00", "0.00"}));

  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, header->visualIndex(price)));
  EXPECT_EQ(shown(), (std::vector<QString>{"0.00", "1.00", "5.00", "6.00", "7.00", "9.00", "99.00"}));
  EXPECT_EQ(GridSortArrowOnScreen(header, price), '^');
  auto eight = Order("9", 8, 1);
  grid->SetRow("k9", eight, 1);
  grid->Rebuild(0);
  EXPECT_EQ(shown(), (std::vector<QString>{"0.00", "1.00", "5.00", "6.00", "7.00", "8.00", "9.00", "99.00"}));

  // An owner's sort moves the arrow to its column, and a click there then
  // reverses that order.
  grid->SortByColumn(G("数量"), 0);
  EXPECT_EQ(GridSortArrowOnScreen(header, price), ' ');
  EXPECT_EQ(GridSortArrowOnScreen(header, 2), '^');
  EXPECT_EQ(Cell(*grid, 0, 2), "1");
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, header->visualIndex(2)));
  EXPECT_EQ(GridSortArrowOnScreen(header, 2), 'v');
  EXPECT_EQ(Cell(*grid, 0, 2), "10");
  // Emptying the grid keeps the sort: a new answer comes in sorted.
  grid->DeleteAllRows();
  for (int q : {3, 8, 5}) {
    auto cells = Order(std::to_string(q), 1, q);
    grid->SetRow("q" + std::to_string(q), cells, 1);
  }
  grid->Rebuild(0);
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"q8", "q5", "q3"}));
  EXPECT_EQ(GridSortArrowOnScreen(header, 2), 'v');
}

// The layout applied again (restore defaults, table settings) keeps the sort:
// the arrow stays and the next click on the column reverses it.
TEST_F(GridCtrlTest, ApplyingTheLayoutAgainKeepsTheSort) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  const double prices[] = {5, 9, 1};
  for (int i = 0; i < 3; ++i) {
    auto cells = Order(std::to_string(i), prices[i], 1);
    grid->SetRow("k" + std::to_string(i), cells, 0);
  }
  grid->Rebuild(0);
  CCTComReportControl* report = grid->GetReportCtrl();
  CCTComReportHeader* header = report->GetHeader();
  // Prices are 5, 9, 1, so descending gives k1, k0, k2.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, 1));  // 价格, descending
  ASSERT_EQ(Column(*grid, 0), (std::vector<std::string>{"k1", "k0", "k2"}));
  // Round 0 restores the defaults. Round 1 applies the current layout again.
  for (int round = 0; round < 2; ++round) {
    if (round == 0)
      grid->RestoreDefaultSettings();
    else
      grid->ApplyLayout();
    EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"k1", "k0", "k2"})) << round;
    EXPECT_EQ(grid->GetSortColumn(), 1) << round;
    // The header keeps its own sort state as well as the grid's, and both must survive.
    EXPECT_EQ(header->SortColumn(), 1) << round;
    EXPECT_TRUE(header->SortFlag(1)) << round;
    EXPECT_TRUE(header->isSortIndicatorShown()) << round;
    EXPECT_EQ(header->sortIndicatorSection(), 1) << round;
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder) << round;
  }
  // The default layout may show the column elsewhere.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, header->visualIndex(1)));
  // After the defaults, CN1 is at display position 2, hence visualIndex. Ascending gives k2 (1),
  // k0 (5), k1 (9).
  EXPECT_EQ(Column(*grid, 0), (std::vector<std::string>{"k2", "k0", "k1"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Wheel steps smaller than a notch (touchpads) add up to whole rows.
TEST_F(GridCtrlTest, SmallWheelStepsAddUp) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  // 60 rows, enough for the view to scroll.
  Fill(*grid, 60);
  ExpectSmallWheelStepsAddUp(grid->GetReportCtrl());
}

// A grid ticks only while a change waits to be shown, whatever its period
// (0: the shortest; the today's-orders query page gives 1000).
TEST_F(GridCtrlTest, AGridSleepsWhenIdleAndShowsAChangeWithinItsPeriod) {
  // 0 stands for the shortest period, 10 ms. 300 is a longer period.
  for (const int period : {0, 300}) {
    auto owner = MakeOwner();
    auto grid = MakeGrid(owner.get(), "panelorder", 1, period);
    CCTComReportControl* report = grid->GetReportCtrl();
    QSignalSpy ticks(report->RepaintTimer(), &QTimer::timeout);
    // A whole period plus 100 ms with nothing queued gives no tick.
    QTest::qWait(period + 100);
    EXPECT_EQ(ticks.count(), 0) << period;
    EXPECT_FALSE(report->IsTimerActive()) << period;
    auto cells = Order("1", 5, 1);
    QElapsedTimer clock;
    clock.start();
    grid->SetRow("k", cells, 1);
    // SetRow wakes the timer at once.
    EXPECT_TRUE(report->IsTimerActive()) << period;
    ASSERT_TRUE(Until([&] { return grid->GetRecord()->rowCount() == 1; })) << period;
    // The row appears within the effective period plus 250 ms of slack.
    EXPECT_LT(clock.elapsed(), report->GetTimerPeriod() + 250) << period;
    EXPECT_FALSE(report->IsTimerActive()) << period;
    const int after = ticks.count();
    // A single tick shows the row, and the timer stops after it.
    EXPECT_EQ(after, 1) << period;
    QTest::qWait(period + 100);
    EXPECT_EQ(ticks.count(), after) << "no tick without a change, period " << period;
    // The same row sent again, as a refresh brings it: nothing to show.
    auto same = Order("1", 5, 1);
    grid->SetRow("k", same, 1);
    // Cells equal to the shown ones wake nothing.
    EXPECT_FALSE(report->IsTimerActive()) << period;
    QTest::qWait(period + 100);
    EXPECT_EQ(ticks.count(), after) << "no tick for a row sent again unchanged, period " << period;
    // A replaced row: the timer wakes again and draws it.
    QSignalSpy drawn(grid->GetRecord(), &QAbstractItemModel::dataChanged);
    auto again = Order("1", 6, 1);
    grid->SetRow("k", again, 1);
    EXPECT_TRUE(report->IsTimerActive()) << period;
    ASSERT_TRUE(drawn.wait(2000)) << period;
    EXPECT_FALSE(report->IsTimerActive()) << period;
    EXPECT_EQ(ticks.count(), after + 1) << period;
  }
}

// Cells without a value go last in both directions: an empty text like a
// NaN number and a row without the cell.
TEST_F(GridCtrlTest, EmptyTextsSortLastBothWays) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  const char* numbers[] = {"b", "", "a", "", "c"};
  for (int i = 0; i < 5; ++i) {
    // The order-number cells are b, "", a, "", c.
    auto cells = Order(numbers[i], 1, 1);
    grid->SetRow("k" + std::to_string(i), cells, 0);
  }
  grid->Rebuild(0);
  CCTComReportControl* report = grid->GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, 0));  // 委托号, descending
  // In Column, cell 1 is the order number, because cell 0 is the key.
  EXPECT_EQ(Column(*grid, 1), (std::vector<std::string>{"c", "b", "a", "", ""}));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionPoint(report, 0));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Column(*grid, 1), (std::vector<std::string>{"a", "b", "c", "", ""}));
}

TEST_F(GridCtrlTest, AFreshGridSortsByKeyAndEachGridKeepsItsOwnSortColumn) {
  auto owner = MakeOwner();
  auto a = MakeGrid(owner.get());
  auto owner2 = MakeOwner();
  auto b = MakeGrid(owner2.get());
  for (const char* k : {"b", "c", "a"}) {
    auto cells = Order(k, 1, 1);
    a->SetRow(k, cells, 0);
    auto cells2 = Order(k, 1, 1);
    b->SetRow(k, cells2, 0);
  }
  // desc 1 sets only a's sort column. b stays at -1.
  a->SortByColumn(G("价格"), 1);
  EXPECT_EQ(a->GetSortColumn(), 1);
  EXPECT_EQ(b->GetSortColumn(), -1);
  // An unknown caption on a grid with no sort column sorts by the key, so b, c, a become a, b, c.
  b->SortByColumn("none", 0);
  EXPECT_EQ(Column(*b, 0), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GridCtrlTest, DeletingRowsKeepsOrDropsTheFocusAndTheKeysStayRegistered) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  Fill(*grid, 5);
  CCTComVirtualRecord* model = grid->GetRecord();
  grid->SetFocusRow(2, -1);
  EXPECT_EQ(grid->DeleteRow("k0"), 1);  // above: the same row stays focused
  EXPECT_EQ(model->rowCount(), 4);      // at once
  // k2 moves up from index 2 to 1 and stays focused.
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);
  EXPECT_EQ(grid->DeleteRow("k4"), 1);  // below
  EXPECT_EQ(grid->GetFocusedRowIndex(), 1);
  EXPECT_EQ(grid->DeleteRow("k2"), 1);  // the focused row
  // Deleting the focused row leaves no focus.
  EXPECT_EQ(grid->GetFocusedRowIndex(), -1);
  // An unknown key also returns 1.
  EXPECT_EQ(grid->DeleteRow("unknown"), 1);
  // DeleteRow unregisters the key.
  EXPECT_FALSE(grid->IsRegistered("k2"));

  grid->DeleteAllRows();
  EXPECT_EQ(model->rowCount(), 0);
  // DeleteAllRows empties the rows but keeps keys registered, so k1 can come back.
  EXPECT_TRUE(grid->IsRegistered("k1"));
  auto cells = Order("again", 1, 1);
  grid->SetRow("k1", cells, 1);
  grid->Rebuild(0);
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(Cell(*grid, 0, 0), QStringLiteral("again"));
  std::vector<Grid_Cell_tag> row = {Text("untouched")};
  // Index 5 does not exist with one row, so GetRow leaves the vector as it was.
  grid->GetRow(5, row);
  EXPECT_EQ(row.size(), 1u);
}

TEST_F(GridCtrlTest, RowsSetBeforeCreateKeepTheirCellsAndBareKeysGetEmptyRows) {
  auto owner = MakeOwner();
  CCTComGridCtrl grid;
  grid.LoadConfigList("\\config\\ConfigList.xml", "panelorder", 1);
  grid.LoadConfigListDef("\\config\\ConfigListDef.xml", "panelorder", 1);
  auto old = Order("gone", 1, 1);
  // "bare" is set, then all rows are dropped. Its key stays registered, but its cells are gone.
  grid.SetRow("bare", old, 1);
  grid.DeleteAllRows();
  auto kept = Order("1234", 5.5, 2);
  grid.SetRow("kept", kept, 1);
  // Create builds the rows. A registered key without cells gets an empty row.
  ASSERT_TRUE(grid.Create(1081, owner.get(), 1, 1, 0, 0, 0, 0xBAC0BF));
  EXPECT_EQ(grid.GetRowCount(), 2);
  EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"bare", "kept"}));
  EXPECT_EQ(Cell(grid, 1, 0), QStringLiteral("1234"));
  EXPECT_EQ(Cell(grid, 0, 0), QStringLiteral("bare"));  // the key in data column 1
  // The price of that empty row shows as the number 0.
  EXPECT_EQ(Cell(grid, 0, 1), QStringLiteral("0"));
}

TEST_F(GridCtrlTest, DraggingAHeaderMovesTheColumnAndTheSavedIndexesFollow) {
  {
    auto owner = MakeOwner();
    auto grid = MakeGrid(owner.get());
    CCTComReportControl* report = grid->GetReportCtrl();
    // The cast reaches DropWnd, the drop marker the header makes while dragging.
    auto* header = static_cast<CCTComReportHeader*>(report->horizontalHeader());
    const QPoint from = SectionPoint(report, 2);
    // x = 3 is just inside the left edge of the first section.
    const QPoint to(3, header->height() / 2);
    QWidget* port = header->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, from + QPoint(-2, 1));  // 3 px: still a click
    EXPECT_EQ(header->DropWnd(), nullptr);
    // A move of 3 + 1 = 4 px passes the threshold. The drag starts and the marker window is made.
    QTest::mouseMove(port, from + QPoint(-3, 1));
    ASSERT_NE(header->DropWnd(), nullptr);
    QTest::mouseMove(port, to);
    EXPECT_TRUE(header->DropWnd()->isVisible());
    // The marker is centred on x = 0, the left edge of the first section, where the column will be
    // inserted.
    EXPECT_EQ(header->DropWnd()->geometry().center().x(), 0);
    const QImage marker = header->DropWnd()->grab().toImage();
    // The marker is drawn green at x = 4, mid-height.
    EXPECT_EQ(marker.pixelColor(4, marker.height() / 2), QColor(0, 255, 0));
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    EXPECT_EQ(header->DropWnd(), nullptr);
    // CN2 now comes first, ahead of CN0, CN1 and CN3.
    EXPECT_EQ(VisualOrder(report), (std::vector<int>{2, 0, 1, 3}));
    // Each item's nIndex follows its new display position.
    EXPECT_EQ(grid->GetLayout().vecItems[2].nIndex, 0);
    EXPECT_EQ(grid->GetLayout().vecItems[0].nIndex, 1);
    // FindColumnByIndex maps a display position to an item. 9 is no position and gives 4, the item
    // count here.
    EXPECT_EQ(grid->FindColumnByIndex(0), 2);
    EXPECT_EQ(grid->FindColumnByIndex(9), 4);
    // No sort came of the drag.
    EXPECT_EQ(grid->GetSortColumn(), -1);
    // A divider is for resizing: the cursor says so within 3 pixels.
    const int edge = header->sectionViewportPosition(2) + header->sectionSize(2);
    Hover(port, QPoint(edge + 2, header->height() / 2));
    EXPECT_EQ(header->cursor().shape(), Qt::SplitHCursor);
    Hover(port, QPoint(edge + 10, header->height() / 2));
    EXPECT_NE(header->cursor().shape(), Qt::SplitHCursor);
    // The width is set before the closing brace. Destroying the grid and its owner there writes
    // the file.
    header->resizeSection(0, 133);
  }
  // Closing the owner wrote the positions; items keep their names and order.
  EXPECT_EQ(SavedAttr("CN2", "Index"), "0");
  EXPECT_EQ(SavedAttr("CN0", "Index"), "1");
  EXPECT_EQ(SavedAttr("CN1", "Index"), "2");
  EXPECT_EQ(SavedAttr("CN3", "Index"), "3");
  EXPECT_EQ(SavedAttr("CN0", "Length"), "133");
  // A hidden column is saved with length 0.
  EXPECT_EQ(SavedAttr("CN3", "Length"), "0");
  EXPECT_EQ(SavedAttr("CN3", "IsVisible"), "0");
  // Captions are written back as the same UTF-8 text.
  EXPECT_EQ(SavedAttr("CN0", "PaneName"), "委托号");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GridCtrlTest, RestoreDefaultsAppliesOrderVisibilityWidthsAndFontAtOnce) {
  {
    auto owner = MakeOwner();
    auto grid = MakeGrid(owner.get());
    Fill(*grid, 3);
    CCTComReportControl* report = grid->GetReportCtrl();
    // Triggers the menu's restore-defaults action directly, without opening the menu.
    report->findChild<QAction*>(QStringLiteral("40011"))->trigger();
    QHeaderView* header = report->horizontalHeader();
    // The defaults apply at once: CN3 first and visible, widths 90 and 100, row height 22 and row
    // font 19.
    EXPECT_EQ(VisualOrder(report), (std::vector<int>{3, 0, 1, 2}));
    EXPECT_FALSE(header->isSectionHidden(3));
    EXPECT_EQ(header->sectionSize(3), 90);
    EXPECT_EQ(header->sectionSize(0), 100);
    EXPECT_EQ(report->verticalHeader()->defaultSectionSize(), 22);
    EXPECT_EQ(grid->GetRowFont().pixelSize(), MakeFont(QStringLiteral("Arial"), 19, 400).pixelSize());
    // The rows stay and are shown in the new layout: cell 3 is the status.
    EXPECT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(Cell(*grid, 0, 3), QStringLiteral("已成"));
  }
  // The file saved at destruction now holds the default values.
  EXPECT_EQ(SavedAttr("FontSize", "PaneName"), "22");
  EXPECT_EQ(SavedAttr("CN3", "Index"), "0");
  EXPECT_EQ(SavedAttr("CN3", "IsVisible"), "1");
  EXPECT_EQ(SavedAttr("CN3", "Length"), "90");
  EXPECT_EQ(SavedAttr("CN0", "Length"), "100");
}

TEST_F(GridCtrlTest, TableSettingsMoveShowHideAndResizeAtOnce) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  Fill(*grid, 3);
  CCTComReportControl* report = grid->GetReportCtrl();
  QAction* settings = report->findChild<QAction*>(QStringLiteral("40010"));

  // Cancel changes nothing.
  RunModal([](QWidget* modal) {
    // The dialog is found by its title, then cancelled with button "1004".
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("表格设置"));
    modal->findChild<QPushButton*>(QStringLiteral("1004"))->click();
  });
  // trigger() runs the dialog modally, and RunModal's callback runs inside it.
  settings->trigger();
  EXPECT_EQ(VisualOrder(report), (std::vector<int>{0, 1, 2, 3}));

  RunModal([](QWidget* modal) {
    auto* list = modal->findChild<QTreeWidget*>(QStringLiteral("1000"));
    ASSERT_NE(list, nullptr);
    // There is one list entry per layout item, the hidden CN3 included, unchecked.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("显示"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("列名"));
    EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("数量"));
    EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Unchecked);
    auto* combo = modal->findChild<QComboBox*>(QStringLiteral("1008"));
    // The font box offers 12 sizes, and the current one is the layout's 20.
    EXPECT_EQ(combo->count(), 12);
    EXPECT_EQ(combo->currentText(), QStringLiteral("20"));
    // Select "数量" by a click, move it up twice, show "状态", size 24.
    const QRect r = list->visualItemRect(list->topLevelItem(2));
    // Clicks the entry for 数量 (list row 2) to select it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 70, r.center().y()));
    auto* up = modal->findChild<QPushButton*>(QStringLiteral("1002"));
    // Two Up clicks move it from row 2 to row 0, and the selection moves with it.
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("数量"));
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    // Checking 状态 shows CN3, 24 sets the font size, and "1003" confirms.
    list->topLevelItem(3)->setCheckState(0, Qt::Checked);
    combo->setCurrentIndex(combo->findText(QStringLiteral("24")));
    QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("1003")), Qt::LeftButton);
  });
  settings->trigger();
  QHeaderView* header = report->horizontalHeader();
  // CN2 is first and CN3 is shown with a width above 0.
  EXPECT_EQ(VisualOrder(report), (std::vector<int>{2, 0, 1, 3}));
  EXPECT_FALSE(header->isSectionHidden(3));
  EXPECT_GT(header->sectionSize(3), 0);
  // Row height 24 and row font 21, applied without a restart.
  EXPECT_EQ(report->verticalHeader()->defaultSectionSize(), 24);
  EXPECT_EQ(grid->GetLayout().nFontSize, 24);
  EXPECT_EQ(grid->GetRowFont().pixelSize(), MakeFont(QStringLiteral("Arial"), 21, 400).pixelSize());
  // The working copy holds the layout from before the dialog.
  EXPECT_EQ(grid->GetWorkingLayout().nFontSize, 20);
  EXPECT_EQ(grid->GetWorkingLayout().vecItems[2].nIndex, 2);

  // An empty font box keeps the size.
  RunModal([](QWidget* modal) {
    // Index -1 leaves the box empty. Confirming then keeps the size of 24.
    modal->findChild<QComboBox*>(QStringLiteral("1008"))->setCurrentIndex(-1);
    modal->findChild<QPushButton*>(QStringLiteral("1003"))->click();
  });
  settings->trigger();
  EXPECT_EQ(grid->GetLayout().nFontSize, 24);
  EXPECT_EQ(report->verticalHeader()->defaultSectionSize(), 24);
}

TEST_F(GridCtrlTest, TenThousandMixedRowsWithNaNSort) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  // A fixed seed makes the same 10000 rows every run.
  std::mt19937 rng(11);
  for (int i = 0; i < 10000; ++i) {
    std::vector<Grid_Cell_tag> cells;
    // Five kinds of price cell: text, number, NaN, missing (a short row) and the largest double.
    switch (rng() % 5) {
      case 0:
        cells = {Text("t"), Text(std::to_string(rng() % 50))};
        break;
      case 1:
        cells = {Text("n"), Num(static_cast<double>(rng() % 50))};
        break;
      case 2:
        cells = {Text("nan"), Num(std::numeric_limits<double>::quiet_NaN())};
        break;
      case 3:
        cells = {Text("short")};
        break;
      default:
        cells = {Text("max"), Num(1.7976931348623157e308)};
        break;
    }
    // Each row goes on top or at the bottom at random.
    grid->SetRow("k" + std::to_string(i), cells, static_cast<int>(rng() % 2));
  }
  grid->Rebuild(0);
  // The cells of the focused row 5000 are kept, to compare its key after each sort.
  grid->SetFocusRow(5000, -1);
  std::vector<Grid_Cell_tag> focused;
  grid->GetRow(5000, focused);
  // After sorting in each direction, the focused row still has the same key, in cell 0.
  for (int desc : {1, 0}) {
    grid->SortByColumn(G("价格"), desc);
    std::vector<Grid_Cell_tag> now;
    grid->GetRow(static_cast<unsigned>(grid->GetFocusedRowIndex()), now);
    EXPECT_EQ(now[0].strText, focused[0].strText);
  }
  // No row was lost or added, in the grid or in the model.
  EXPECT_EQ(grid->GetRowCount(), 10000);
  EXPECT_EQ(grid->GetRecord()->rowCount(), 10000);
}

// Installed, the program folder is read only: a column change is saved into
// the working folder's config/ and read from there at the next start, and
// the program folder's files stay as they were, byte for byte.
TEST_F(GridCtrlTest, TheLayoutLivesInTheWorkingFolder) {
  const QString program = QString::fromStdString(Path("config/"));
  auto bytes = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  };
  // The files as SetUp wrote them, for the byte comparisons below.
  const QByteArray user = bytes(program + "ConfigList.xml");
  const QByteArray deflt = bytes(program + "ConfigListDef.xml");
  const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  // The files and the folder become read-only. The folder keeps its execute bits, so the files can
  // still be read.
  for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"}) QFile::setPermissions(program + name, readOnly);
  QFile::setPermissions(program, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
  const std::string work = Path("work");  // fresh: no config/ yet
  ScopedGridWorkingDir workingDir(work);
  {
    auto owner = MakeOwner();
    auto grid = MakeGrid(owner.get());
    // Loading from the read-only program folder works and shows no box.
    EXPECT_TRUE(boxes.empty());
    // This width must be saved into work/config when the scope ends.
    grid->GetReportCtrl()->horizontalHeader()->resizeSection(1, 123);
  }
  QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(bytes(program + "ConfigList.xml"), user);
  EXPECT_EQ(bytes(program + "ConfigListDef.xml"), deflt);
  const QString saved = QString::fromStdString(work + "/config/ConfigList.xml");
  ASSERT_TRUE(QFile::exists(saved));
  EXPECT_TRUE(bytes(saved).startsWith(R"(<?xml version="1.0" encoding="UTF-8")")) << "the same format and encoding";
  {
    auto owner = MakeOwner();
    auto grid = MakeGrid(owner.get());
    // The second start reads 123 from the working folder, while the program folder's file still
    // says 70.
    EXPECT_EQ(grid->GetReportCtrl()->horizontalHeader()->sectionSize(1), 123);
  }
  EXPECT_EQ(bytes(program + "ConfigList.xml"), user);
}

TEST_F(GridCtrlTest, AnOwnerDestroyedBeforeItsGridStillGetsItsLayoutSaved) {
  auto owner = MakeOwner();
  auto grid = MakeGrid(owner.get());
  grid->GetReportCtrl()->horizontalHeader()->resizeSection(1, 111);
  // Destroying the owner destroys the report, its child, and the grid's pointer to it becomes
  // null.
  owner.reset();
  EXPECT_EQ(grid->GetReportCtrl(), nullptr);
  auto cells = Order("x", 1, 1);
  // Rows are still accepted without a report.
  grid->SetRow("x", cells, 1);
  grid->Rebuild(1);
  // Destroying the grid saves the width set before the owner went away.
  grid.reset();
  EXPECT_EQ(SavedAttr("CN1", "Length"), "111");
}

// What the picture of the grid shows: the focused row in the focus colour,
// each coloured cell in its own colour, the other rows in their stripes.
// KESTRUM_SCREENSHOTS=<folder> also writes the picture there.
TEST_F(GridCtrlTest, Screenshot) {
  auto owner = MakeOwner(460, 200);
  auto grid = MakeGrid(owner.get());
  const char* status[] = {"已成", "部成", "已报", "已撤", "已成"};
  for (int i = 0; i < 5; ++i) {
    auto cells = Order(std::to_string(80010001 + i), 3456.5 + i * 2.25, 1 + i, status[i]);
    cells[1].bUseColor = 1;
    // Even rows get 0x0000FF, which is red. Odd rows get 0x27E727, which reads the same in either
    // byte order.
    cells[1].clrText = i % 2 ? 0x27E727 : 0x0000FF;
    grid->SetRow("k" + std::to_string(i), cells, 0);
  }
  grid->SetFocusRow(2, -1);
  grid->Rebuild(1);
  QCoreApplication::processEvents();
  CCTComReportControl* report = grid->GetReportCtrl();
  const QImage image = report->viewport()->grab().toImage();
  // The price column holds the coloured cells (cell 1 given, after the key).
  int colouredLogical = -1;
  for (size_t k = 0; k < grid->GetLayout().vecItems.size(); ++k)
    if (grid->GetLayout().vecItems[k].nDataCol == 2) colouredLogical = static_cast<int>(k);  // 价格
  ASSERT_GE(colouredLogical, 0);
  auto rect = [&](int row, int logical) { return report->visualRect(report->model()->index(row, logical)); };
  // Text is drawn smoothed: a pixel near the colour is enough.
  auto has = [&](const QRect& r, const QColor& colour) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
            std::abs(c.blue() - colour.blue()) < 60)
          return true;
      }
    return false;
  };
  // A plain cell: shown, and not the coloured one.
  int keyLogical = -1;
  for (size_t k = 0; k < grid->GetLayout().vecItems.size() && keyLogical < 0; ++k) {
    const Grid_Item_tag& item = grid->GetLayout().vecItems[k];
    // The first visible item showing cell 1, the order number.
    if (item.bVisible == 1 && item.nDataCol == 1) keyLogical = static_cast<int>(k);
  }
  ASSERT_GE(keyLogical, 0);
  // The focus colour: 0x946325 read as 0x00BBGGRR.
  const QColor focus(0x25, 0x63, 0x94);
  for (int row = 0; row < 5; ++row) {
    const QRect key = rect(row, keyLogical);
    const QColor back = image.pixelColor(key.left() + 2, key.top() + 3);
    if (row == 2)
      EXPECT_EQ(back, focus) << row;
    else
      EXPECT_EQ(back, row % 2 == 0 ? QColor(0xF0, 0xF0, 0xF0) : QColor(255, 255, 255)) << row;
  }
  EXPECT_TRUE(has(rect(0, colouredLogical), QColor(255, 0, 0)));
  EXPECT_TRUE(has(rect(1, colouredLogical), QColor(0x27, 0xE7, 0x27)));
  // Row 3 is odd, so its price is green and no red is found there.
  EXPECT_FALSE(has(rect(3, colouredLogical), QColor(255, 0, 0)));
  const QByteArray dir = qgetenv("KESTRUM_SCREENSHOTS");
  // The picture is written only when KESTRUM_SCREENSHOTS names a folder.
  if (!dir.isEmpty()) {
    ASSERT_TRUE(owner->grab().save(QString::fromLocal8Bit(dir) + "/generic-grid.png"));
  }
}

}  // namespace
