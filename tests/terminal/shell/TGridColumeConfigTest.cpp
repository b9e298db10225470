// The table settings dialog: its controls, the list moves through the
// buttons, the font-size box and the list's colours.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "CTComGridCtrl.h"
#include "GbkText.h"
#include "ShellTestSupport.h"
#include "TGridColumeConfig.h"

namespace {

// Written as both the layout and its default: four columns, CN2 hidden, font size 20, each Index
// equal to its position.
const char kLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Panel name="fundgrid">
    <Item name="FontSize" PaneName="20"/>
    <Item name="CNCount" PaneName="4"/>
    <Item name="CN0" PaneName="客户号" Length="80" alignment="L" Index="0" IsVisible="1"/>
    <Item name="CN1" PaneName="可用资金" Length="70" alignment="R" Index="1" IsVisible="1"/>
    <Item name="CN2" PaneName="保证金" Length="60" alignment="R" Index="2" IsVisible="0"/>
    <Item name="CN3" PaneName="手续费" Length="70" alignment="R" Index="3" IsVisible="1"/>
  </Panel>
</Config>
)";

// Converts UTF-8 text to the GBK bytes the grid stores captions in.
std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// Writes both layout files under config, then loads them into a grid for panel "fundgrid" before
// creating it under owner. TearDown destroys grid before owner.
class ColumnConfigTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("config"))));
    for (const char* name : {"config/ConfigList.xml", "config/ConfigListDef.xml"}) {
      QFile f(QString::fromStdString(Path(name)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(kLayout);
    }
    owner = std::make_unique<QWidget>();
    owner->resize(400, 200);
    grid = std::make_unique<CCTComGridCtrl>();
    grid->LoadConfigList("\\config\\ConfigList.xml", "fundgrid", 1);
    grid->LoadConfigListDef("\\config\\ConfigListDef.xml", "fundgrid", 1);
    ASSERT_TRUE(grid->Create(1081, owner.get(), 1, 1, 0, 0, 0, 0xBAC0BF));
  }
  void TearDown() override {
    grid.reset();
    owner.reset();
    ShellTest::TearDown();
  }

  // Each entry is its caption plus "+" if checked or "-" if not, for example "保证金-" for the hidden
  // column.
  static QStringList Entries(QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      out << item->text(1) + (item->checkState(0) == Qt::Checked ? "+" : "-");
    }
    return out;
  }
  static int SelectedRow(QTreeWidget* list) {
    const auto selected = list->selectedItems();
    // Returns -1 when nothing is selected.
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
  }
  static void ClickEntry(QTreeWidget* list, int row) {
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    // Column 0 is 50 pixels wide, so a click 90 pixels in lands on the caption. The row is
    // selected without toggling its check box.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 90, r.center().y()));
  }

  std::unique_ptr<QWidget> owner;
  std::unique_ptr<CCTComGridCtrl> grid;
};

template <class T>
T* Find(QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

TEST_F(ColumnConfigTest, ControlsOfTheDialog) {
  CTGridColumeConfig dialog(grid.get(), owner.get());
  EXPECT_EQ(dialog.objectName(), QStringLiteral("102"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("表格设置"));
  QTreeWidget* list = Find<QTreeWidget>(&dialog, 1000);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("显示"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("列名"));
  EXPECT_EQ(list->columnWidth(0), 50);
  EXPECT_EQ(list->columnWidth(1), 80);
  // The entries follow Index order, and their checks follow IsVisible.
  EXPECT_EQ(Entries(list), (QStringList{"客户号+", "可用资金+", "保证金-", "手续费+"}));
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
  QComboBox* combo = Find<QComboBox>(&dialog, 1008);
  // Twelve sizes, 18 through 29.
  ASSERT_EQ(combo->count(), 12);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("18"));
  EXPECT_EQ(combo->itemText(11), QStringLiteral("29"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("20"));

  // The box shows the first entry that begins with the size, or none.
  struct Case {
    int size;
    QString shown;
  } cases[] = {{2, "20"}, {25, "25"}, {30, ""}};
  for (const Case& c : cases) {
    grid->GetLayout().nFontSize = c.size;
    // The box is set when a dialog is built, so each case builds a new one.
    CTGridColumeConfig other(grid.get(), owner.get());
    EXPECT_EQ(Find<QComboBox>(&other, 1008)->currentText(), c.shown) << c.size;
  }
}

TEST_F(ColumnConfigTest, UpAndDownMoveTheSelectedEntryAndKeepItSelected) {
  CTGridColumeConfig dialog(grid.get(), owner.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTreeWidget* list = Find<QTreeWidget>(&dialog, 1000);
  QPushButton* up = Find<QPushButton>(&dialog, 1002);
  QPushButton* down = Find<QPushButton>(&dialog, 1001);
  const QStringList start = Entries(list);

  QTest::mouseClick(up, Qt::LeftButton);  // nothing selected
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(Entries(list), start);

  ClickEntry(list, 0);
  EXPECT_EQ(SelectedRow(list), 0);
  QTest::mouseClick(up, Qt::LeftButton);  // the first does not go up
  EXPECT_EQ(Entries(list), start);
  // Two moves down take 客户号 from row 0 to row 2, and the selection follows it.
  QTest::mouseClick(down, Qt::LeftButton);
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(Entries(list), (QStringList{"可用资金+", "保证金-", "客户号+", "手续费+"}));
  EXPECT_EQ(SelectedRow(list), 2);
  QTest::mouseClick(down, Qt::LeftButton);
  QTest::mouseClick(down, Qt::LeftButton);  // the last does not go down
  EXPECT_EQ(Entries(list), (QStringList{"可用资金+", "保证金-", "手续费+", "客户号+"}));
  EXPECT_EQ(SelectedRow(list), 3);

  // Confirm writes the order, the checks and the size into the layout.
  list->topLevelItem(1)->setCheckState(0, Qt::Checked);
  QComboBox* combo = Find<QComboBox>(&dialog, 1008);
  combo->setCurrentIndex(combo->findText(QStringLiteral("26")));
  QTest::mouseClick(Find<QPushButton>(&dialog, 1003), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetFontSize(), 26);
  const Grid_Panel_tag& layout = grid->GetLayout();
  EXPECT_EQ(layout.nFontSize, 26);
  // vecItems keeps the file's column order, and nIndex is each column's new place. 客户号 is now at
  // 3, 可用资金 at 0, and 保证金 at 1 and visible. The working layout still shows 保证金 hidden.
  EXPECT_EQ(layout.vecItems[0].nIndex, 3);
  EXPECT_EQ(layout.vecItems[1].nIndex, 0);
  EXPECT_EQ(layout.vecItems[2].nIndex, 1);
  EXPECT_EQ(layout.vecItems[2].bVisible, 1);
  EXPECT_EQ(grid->GetWorkingLayout().vecItems[2].bVisible, 0);
}

TEST_F(ColumnConfigTest, CancelLeavesTheLayout) {
  CTGridColumeConfig dialog(grid.get(), owner.get());
  QTreeWidget* list = Find<QTreeWidget>(&dialog, 1000);
  // Reorders the list through ReadList and FillList without the buttons. Cancel must still leave
  // the layout's order and size alone.
  CGridColumnList columns = CTGridColumeConfig::ReadList(list);
  columns.Select(3);
  columns.MoveUp();
  CTGridColumeConfig::FillList(list, columns);
  Find<QPushButton>(&dialog, 1004)->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(grid->GetLayout().vecItems[3].nIndex, 3);
  EXPECT_EQ(grid->GetLayout().nFontSize, 20);
}

// The static helpers need no dialog or grid, only a list made by MakeColumnList. Moving up from
// row 1 puts 最新价 first.
TEST_F(ColumnConfigTest, TheSharedListOperationsWorkOnAnyColumnList) {
  QWidget host;
  QTreeWidget* list = CTGridColumeConfig::MakeColumnList(&host);
  EXPECT_EQ(list->objectName(), QStringLiteral("1000"));
  CGridColumnList columns;
  for (const char* caption : {"合约", "最新价", "买价"}) columns.Entries().push_back({G(caption), true});
  columns.Entries()[1].bChecked = false;
  columns.Select(1);
  CTGridColumeConfig::FillList(list, columns);
  CTGridColumeConfig::OnBnClickedUp(list);
  EXPECT_EQ(Entries(list), (QStringList{"最新价-", "合约+", "买价+"}));
  EXPECT_EQ(SelectedRow(list), 0);
  CTGridColumeConfig::OnBnClickedDown(list);
  CTGridColumeConfig::OnBnClickedDown(list);
  EXPECT_EQ(Entries(list), (QStringList{"合约+", "买价+", "最新价-"}));
  EXPECT_EQ(SelectedRow(list), 2);
  // Captions come back as the GBK bytes they were.
  CGridColumnList back = CTGridColumeConfig::ReadList(list);
  EXPECT_EQ(back.Entries()[1].strCaption, G("买价"));
}

TEST_F(ColumnConfigTest, TheSelectedEntryIsDrawnWhiteOnBlue) {
  CTGridColumeConfig dialog(grid.get(), owner.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTreeWidget* list = Find<QTreeWidget>(&dialog, 1000);
  ClickEntry(list, 1);
  QCoreApplication::processEvents();
  const QImage image = list->viewport()->grab().toImage();
  auto row = [&](int i) { return list->visualItemRect(list->topLevelItem(i)); };
  auto has = [&](const QRect& r, const std::function<bool(const QColor&)>& match) {
    for (int x = r.left(); x <= r.right(); ++x)
      for (int y = r.top(); y <= r.bottom(); ++y)
        if (match(image.pixelColor(x, y))) return true;
    return false;
  };
  // The colour these checks call blue. Pixels are sampled two from the right and one below the
  // top, to stay inside the row.
  const QColor blue = ColorFromRef(0xC56A31);
  const QRect selected = row(1);
  EXPECT_EQ(image.pixelColor(selected.right() - 2, selected.top() + 1), blue);
  const QRect caption(list->columnViewportPosition(1), selected.top(), list->columnWidth(1), selected.height());
  EXPECT_EQ(image.pixelColor(caption.left() + 2, caption.top() + 1), blue);
  // The thresholds of 230 and 60 accept anti-aliased text as light on the selected row and dark on
  // the others.
  EXPECT_TRUE(has(caption, [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; }));
  const QRect other = row(0);
  EXPECT_EQ(image.pixelColor(other.right() - 2, other.top() + 1), QColor(Qt::white));
  const QRect otherCaption(list->columnViewportPosition(1), other.top(), list->columnWidth(1), other.height());
  EXPECT_TRUE(has(otherCaption, [](const QColor& c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }));
  EXPECT_FALSE(has(otherCaption, [&](const QColor& c) { return c == blue; }));
  dialog.grab().save(QCoreApplication::applicationDirPath() + "/grid-column-settings.png");
}

}  // namespace
