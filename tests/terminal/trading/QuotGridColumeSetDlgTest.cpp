// The quote column dialog through its widgets: rows by display position, the
// font-size box, the moves and colours shared with the table settings
// dialog, confirm and cancel.
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "GbkText.h"
#include "QuotGridColumeSetDlg.h"
#include "ShellTestSupport.h"

namespace {

std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// Builds one column entry. nIndex is the display position the dialog orders its rows by, and
// bVisible becomes the row's check box. The width is a fixed 60 that no test here reads.
Grid_Item_tag Item(const char* caption, int index, int visible) {
  Grid_Item_tag item;
  item.strCaption = G(caption);
  item.nIndex = index;
  item.bVisible = visible;
  item.nWidth = 60;
  return item;
}

// A quote grid's layouts, as the dialog sees them.
class GridLayouts : public IQuotGridLayouts {
 public:
  // The dialog reads current and writes the confirmed choices back into it. The confirm test shows
  // working receiving a copy of current as it was before the edits. The cancel test shows working
  // left empty.
  Grid_Panel_tag& GetLayout() override { return current; }
  Grid_Panel_tag& GetWorkingLayout() override { return working; }
  Grid_Panel_tag current;
  Grid_Panel_tag working;
};

// Controls are found by their numeric id, which serves as their objectName. A missing control
// gives null, so callers ASSERT on it.
template <class T>
T* Find(QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

// Gives one string per top-level row: the caption in column 1, plus "+" only when column 0 is
// Qt::Checked, else "-". With the fixture, the fourth item reads "卖价-".
QStringList Rows(const QTreeWidget* list) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    out << item->text(1) + (item->checkState(0) == Qt::Checked ? "+" : "-");
  }
  return out;
}

// Clicks 90 px right of the row's left edge. Column 0 is 50 px wide and column 1 is 80 px, so x =
// 90 falls in the caption cell (50..130). The row gets selected without its check box being
// toggled.
void ClickRow(QTreeWidget* list, int row) {
  const QRect r = list->visualItemRect(list->topLevelItem(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 90, r.center().y()));
}

class QuotColumnDialogTest : public ShellTest {
 protected:
  // Five items sit at positions 0..4, with only 卖价 hidden. Font size 20 lies inside the box's
  // 18..29 list.
  void SetUp() override {
    ShellTest::SetUp();
    grid.current.nFontSize = 20;
    grid.current.vecItems = {Item("合约", 0, 1), Item("最新价", 1, 1), Item("买价", 2, 1), Item("卖价", 3, 0),
                             Item("成交量", 4, 1)};
  }
  GridLayouts grid;
};

}  // namespace

TEST_F(QuotColumnDialogTest, ControlsRowsAndTheFontSizeBox) {
  CQuotGridColumeSetDlg dialog(&grid);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("21007"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("表格设置"));
  QTreeWidget* list = Find<QTreeWidget>(&dialog, 1000);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("显示"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("列名"));
  EXPECT_EQ(list->columnWidth(0), 50);
  EXPECT_EQ(list->columnWidth(1), 80);
  EXPECT_EQ(Rows(list), (QStringList{"合约+", "最新价+", "买价+", "卖价-", "成交量+"}));
  struct Button {
    int id;
    const char* text;
  } buttons[] = {{1002, "↑上移"}, {1001, "↓下移"}, {1003, "确认"}, {1004, "取消"}};
  for (const Button& b : buttons) {
    QPushButton* button = Find<QPushButton>(&dialog, b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
  }
  bool label = false;
  for (QLabel* l : dialog.findChildren<QLabel*>()) label = label || l->text() == QStringLiteral("字体大小");
  EXPECT_TRUE(label);
  QComboBox* combo = Find<QComboBox>(&dialog, 1009);
  ASSERT_NE(combo, nullptr);
  QStringList sizes;
  for (int i = 0; i < combo->count(); ++i) sizes << combo->itemText(i);
  EXPECT_EQ(sizes, (QStringList{"18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29"}));
  EXPECT_EQ(dialog.GetChosenFontSize(), 20);

  struct Case {
    int size;
    QString shown;
  } cases[] = {{24, "24"}, {18, "18"}, {29, "29"}, {2, "20"}, {30, ""}, {17, ""}, {0, ""}};
  // Each size is set before a new dialog is built from it. Sizes outside the list leave the box
  // blank. GetChosenFontSize still reports the stored size unchanged.
  for (const Case& c : cases) {
    grid.current.nFontSize = c.size;
    CQuotGridColumeSetDlg other(&grid);
    EXPECT_EQ(Find<QComboBox>(&other, 1009)->currentText(), c.shown) << c.size;
    EXPECT_EQ(other.GetChosenFontSize(), c.size);
  }
}

TEST_F(QuotColumnDialogTest, RowsFollowDisplayPositions) {
  struct Case {
    const char* what;
    std::vector<Grid_Item_tag> items;
    QStringList rows;
  } cases[] = {
      {"shuffled", {Item("合约", 2, 1), Item("最新价", 0, 0), Item("买价", 1, 1)}, {"最新价-", "买价+", "合约+"}},
      {"a position without an item is an empty row",
       {Item("合约", 0, 1), Item("最新价", 2, 1), Item("买价", 2, 1)},
       {"合约+", "-", "买价+"}},
  };
  // In the second case, two items claim position 2 and none claims 1. Row 1 comes out as an empty,
  // unchecked row, and 买价, the later of the pair, holds row 2. The row count stays at the item
  // count, 3.
  for (const Case& c : cases) {
    grid.current.vecItems = c.items;
    CQuotGridColumeSetDlg dialog(&grid);
    EXPECT_EQ(Rows(dialog.GetList()), c.rows) << c.what;
  }
}

TEST_F(QuotColumnDialogTest, ConfirmWritesPositionsChecksAndSizeAfterCopyingTheLayout) {
  // Gives seven rows, with 成交量 twice: position 4 checked and position 5 unchecked.
  grid.current.vecItems.push_back(Item("成交量", 5, 0));  // a second item of one caption
  grid.current.vecItems.push_back(Item("持仓量", 6, 1));
  const Grid_Panel_tag before = grid.current;
  CQuotGridColumeSetDlg dialog(&grid);
  // ClickRow takes its coordinates from visualItemRect, which needs the list shown and laid out.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTreeWidget* list = dialog.GetList();
  ASSERT_EQ(Rows(list), (QStringList{"合约+", "最新价+", "买价+", "卖价-", "成交量+", "成交量-", "持仓量+"}));

  // 持仓量 up twice, its check off; 卖价 shown.
  ClickRow(list, 6);
  // Two ups take 持仓量 from row 6 to row 4, and both 成交量 rows shift down to rows 5 and 6. The next
  // two lines uncheck 持仓量 at row 4 and check 卖价 at row 3.
  QTest::mouseClick(Find<QPushButton>(&dialog, 1002), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(&dialog, 1002), Qt::LeftButton);
  list->topLevelItem(4)->setCheckState(0, Qt::Unchecked);
  list->topLevelItem(3)->setCheckState(0, Qt::Checked);
  ASSERT_EQ(Rows(list), (QStringList{"合约+", "最新价+", "买价+", "卖价+", "持仓量-", "成交量+", "成交量-"}));
  QComboBox* combo = Find<QComboBox>(&dialog, 1009);
  combo->setFocus();
  // Each Down steps one entry from "20": index 2 to index 4, giving "22".
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), QStringLiteral("22"));
  QTest::mouseClick(Find<QPushButton>(&dialog, 1003), Qt::LeftButton);

  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  // The working copy is the layout as it was.
  ASSERT_EQ(grid.working.vecItems.size(), before.vecItems.size());
  for (size_t i = 0; i < before.vecItems.size(); ++i) {
    EXPECT_EQ(grid.working.vecItems[i].nIndex, before.vecItems[i].nIndex);
    EXPECT_EQ(grid.working.vecItems[i].bVisible, before.vecItems[i].bVisible);
  }
  // The working copy keeps size 20 because it is taken before the confirm writes the new size.
  EXPECT_EQ(grid.working.nFontSize, 20);
  struct Want {
    const char* caption;
    int index, visible;
  } want[] = {{"合约", 0, 1},
              {"最新价", 1, 1},
              {"买价", 2, 1},
              {"卖价", 3, 1},
              // Both items of one caption take the place and check of its last row.
              {"成交量", 6, 0},
              {"成交量", 6, 0},
              {"持仓量", 4, 0}};
  // After the moves, 成交量 rows stand at 5 (checked) and 6 (unchecked). Row 6 wins, so both items
  // read position 6 and hidden. 持仓量 gets row 4 with its cleared check.
  for (size_t i = 0; i < grid.current.vecItems.size(); ++i) {
    EXPECT_EQ(grid.current.vecItems[i].strCaption, G(want[i].caption));
    EXPECT_EQ(grid.current.vecItems[i].nIndex, want[i].index) << want[i].caption;
    EXPECT_EQ(grid.current.vecItems[i].bVisible, want[i].visible) << want[i].caption;
  }
  EXPECT_EQ(grid.current.nFontSize, 22);
  EXPECT_EQ(dialog.GetChosenFontSize(), 22);
}

TEST_F(QuotColumnDialogTest, AnEmptySizeBoxKeepsTheSizeBefore) {
  // 31 lies outside 18..29, so the box opens blank. Confirming a blank box must leave 31 in place.
  grid.current.nFontSize = 31;
  CQuotGridColumeSetDlg dialog(&grid);
  ASSERT_EQ(dialog.GetFontSizeBox()->currentText(), QString());
  QTest::mouseClick(Find<QPushButton>(&dialog, 1003), Qt::LeftButton);
  EXPECT_EQ(grid.current.nFontSize, 31);
  EXPECT_EQ(dialog.GetChosenFontSize(), 31);
}

TEST_F(QuotColumnDialogTest, CancelAndEscapeChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(CQuotGridColumeSetDlg&)> close;
  } cases[] = {
      {"取消", [](CQuotGridColumeSetDlg& d) { QTest::mouseClick(Find<QPushButton>(&d, 1004), Qt::LeftButton); }},
      {"Escape", [](CQuotGridColumeSetDlg& d) { QTest::keyClick(d.GetList(), Qt::Key_Escape); }},
  };
  // Each close follows the same edits: row 2 moved down, row 0 unchecked, and box index 10 ("28")
  // chosen. Either way current keeps positions 0..4, only item 3 hidden, and size 20. working
  // stays empty, so the copy into working happens only on confirm.
  for (const Case& c : cases) {
    CQuotGridColumeSetDlg dialog(&grid);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ClickRow(dialog.GetList(), 2);
    QTest::mouseClick(Find<QPushButton>(&dialog, 1001), Qt::LeftButton);
    dialog.GetList()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    dialog.GetFontSizeBox()->setCurrentIndex(10);
    c.close(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.what;
    EXPECT_FALSE(dialog.isVisible()) << c.what;
    for (size_t i = 0; i < grid.current.vecItems.size(); ++i) {
      EXPECT_EQ(grid.current.vecItems[i].nIndex, int(i)) << c.what;
      EXPECT_EQ(grid.current.vecItems[i].bVisible, i == 3 ? 0 : 1) << c.what;
    }
    EXPECT_EQ(grid.current.nFontSize, 20) << c.what;
    EXPECT_TRUE(grid.working.vecItems.empty()) << c.what;
  }
}

TEST_F(QuotColumnDialogTest, SelectedRowIsWhiteOnBlueAndMovesWithUpAndDown) {
  CQuotGridColumeSetDlg dialog(&grid);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTreeWidget* list = dialog.GetList();
  ClickRow(list, 1);
  QTest::mouseClick(Find<QPushButton>(&dialog, 1001), Qt::LeftButton);
  EXPECT_EQ(Rows(list), (QStringList{"合约+", "买价+", "最新价+", "卖价-", "成交量+"}));
  EXPECT_EQ(list->indexOfTopLevelItem(list->selectedItems().value(0)), 2);
  // Up on the first row: nothing.
  ClickRow(list, 0);
  QTest::mouseClick(Find<QPushButton>(&dialog, 1002), Qt::LeftButton);
  EXPECT_EQ(Rows(list), (QStringList{"合约+", "买价+", "最新价+", "卖价-", "成交量+"}));

  ClickRow(list, 2);
  // Lets the selection's repaint land before the viewport is grabbed.
  QApplication::processEvents();
  const QImage picture = list->viewport()->grab().toImage();
  picture.save(QDir::currentPath() + "/quote_column_dialog_list.png");
  const QRect selected = list->visualItemRect(list->topLevelItem(2));
  const QRect other = list->visualItemRect(list->topLevelItem(3));
  // The grabbed image is in device pixels, while the rects are logical, so each point is scaled by
  // the ratio.
  const int dpr = int(picture.devicePixelRatio());
  auto at = [&](const QPoint& p) { return QColor(picture.pixel(p * dpr)); };
  // A spot of the caption cell left of the centred text.
  EXPECT_EQ(at(QPoint(list->columnWidth(0) + 4, selected.center().y())), QColor(0x31, 0x6A, 0xC5));
  EXPECT_EQ(at(QPoint(list->columnWidth(0) + 4, other.center().y())), QColor(Qt::white));
  // The caption of the selected row is drawn in white: its cell holds no
  // dark pixel, only the blue and white blends.
  int darkest = 255;
  // Takes the lowest green channel across the caption cell on the selected row's centre line. The
  // blue background has green 0x6A and white has 0xFF, so dark text would fall well below. The 4
  // of slack allows for blended edge pixels.
  for (int x = list->columnWidth(0); x < list->columnWidth(0) + list->columnWidth(1); ++x)
    darkest = std::min(darkest, qGreen(picture.pixel(QPoint(x, selected.center().y()) * dpr)));
  EXPECT_GE(darkest, 0x6A - 4);
}
