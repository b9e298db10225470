// A trader's saved layouts (layouts/SavedConfigList.xml, as an earlier
// version wrote them) against the grids' tables: every column over its own
// cells, and a column added to a table shown without moving another.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QHeaderView>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CTComGridCtrl.h"
#include "CTComReportControl.h"
#include "GbkText.h"
#include "GridLayout.h"
#include "GridTablesTestSupport.h"
#include "ShellTestSupport.h"

namespace {

std::string SourceDir() {
  const std::string file = __FILE__;
  return file.substr(0, file.rfind('/'));
}

std::string ReadFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
  return f.readAll().toStdString();
}

void WriteFile(const std::string& path, const std::string& text) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
  f.write(text.data(), static_cast<qint64>(text.size()));
}

const std::string kSaved = SourceDir() + "/layouts/SavedConfigList.xml";
const std::string kShippedDefaults = std::string(KESTRUM_PROGRAM_FILES) + "/config/ConfigListDef.xml";

// Every grid's saved columns keep their captions and lie over the data cells
// of those captions, however the shipped defaults number them: a default
// layout that gave a column's id to another would relabel traders' files.
TEST(LayoutColumnIds, SavedLayoutsOfEveryGridShowEachColumnOverItsOwnCells) {
  for (const TableCase& table : GridTables()) {
    SCOPED_TRACE(table.grid);
    std::vector<std::string> notes;
    const GridLayoutNotify notify = [&notes](const std::string& text) { notes.push_back(text); };
    Grid_Panel_tag saved, defaults;
    ASSERT_TRUE(LoadGridLayout(kSaved, table.grid, false, GridLayoutKind::Default, GridLayoutOptions(), saved, notify));
    ASSERT_TRUE(LoadGridLayout(kShippedDefaults, table.grid, false, GridLayoutKind::Default, GridLayoutOptions(),
                               defaults, notify));
    EXPECT_TRUE(notes.empty());
    std::set<std::string> ids;
    for (const Grid_Item_tag& item : defaults.vecItems)
      EXPECT_TRUE(ids.insert(item.strElement).second) << "id used twice: " << item.strElement;
    std::map<std::string, std::string> captionOf;  // id -> the caption the trader's file gives it
    for (const Grid_Item_tag& item : saved.vecItems) captionOf[item.strElement] = GridGbkToUtf8(item.strCaption);
    Grid_Panel_tag matched = saved;
    MatchGridLayoutToDefaults(matched, defaults);
    ASSERT_EQ(matched.vecItems.size(), table.captions.size());
    for (const Grid_Item_tag& item : matched.vecItems) {
      ASSERT_GE(item.nDataCol, 1);
      ASSERT_LE(static_cast<size_t>(item.nDataCol), table.captions.size());
      EXPECT_EQ(GridGbkToUtf8(item.strCaption), table.captions[static_cast<size_t>(item.nDataCol - 1)])
          << item.strElement;
      const auto savedCaption = captionOf.find(item.strElement);
      if (savedCaption == captionOf.end()) {
        // A column added since the file was saved shows behind the trader's.
        EXPECT_GE(item.nIndex, static_cast<int>(saved.vecItems.size())) << item.strElement;
        continue;
      }
      EXPECT_EQ(GridGbkToUtf8(item.strCaption), savedCaption->second) << item.strElement;
    }
  }
}

// The deal view's table with a column added in the middle, as a developer
// adds one: an entry in the table and an Item in the default layout.
const char kAddedCaption[] = "交易日";

GridColumns<returnrows::DealRecord> DealColumnsWithTradingDay() {
  GridColumns<returnrows::DealRecord> columns = returnrows::DealColumns();
  const size_t contract = GridColumnOf(columns, "合约");
  columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(contract) + 1,
                 {kAddedCaption, GridColumnKind::Text,
                  [](const returnrows::DealRecord& r) { return GridCellValue(r.deal.trading_day()); }});
  return columns;
}

std::string DefaultsWithTradingDay() {
  std::string text = ReadFile(kShippedDefaults);
  const std::string deal = "<Panel name=\"paneldeal\">";
  const size_t panel = text.find(deal);
  const std::string after =
      "<Item name=\"CN2\" PaneName=\"合约\" Length=\"70\" alignment=\"L\" Index=\"2\" IsVisible=\"1\" />";
  const size_t contract = text.find(after, panel);
  EXPECT_NE(contract, std::string::npos);
  text.insert(
      contract + after.size(),
      "\n    <Item name=\"CN14\" PaneName=\"交易日\" Length=\"80\" alignment=\"C\" Index=\"3\" IsVisible=\"1\" />");
  // The defaults show it after the contract: the columns behind it move on.
  for (int k = 3; k <= 13; ++k) {
    const std::string from = "Index=\"" + std::to_string(k) + "\" IsVisible=\"1\" />";
    const size_t at = text.find("name=\"CN" + std::to_string(k) + "\"", panel);
    const size_t index = text.find(from, at);
    text.replace(index, from.size(), "Index=\"" + std::to_string(k + 1) + "\" IsVisible=\"1\" />");
  }
  const std::string count = "<Item name=\"CNCount\" PaneName=\"14\" />";
  text.replace(text.find(count, panel), count.size(), "<Item name=\"CNCount\" PaneName=\"15\" />");
  return text;
}

class LayoutColumnIdsGridTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    WriteFile(Path("config/ConfigList.xml"), ReadFile(kSaved));
    WriteFile(Path("config/ConfigListDef.xml"), DefaultsWithTradingDay());
  }

  static std::unique_ptr<QWidget> MakeOwner() {
    auto owner = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(owner.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new QWidget(owner.get());
    placeholder->setObjectName(QStringLiteral("1081"));
    layout->addWidget(placeholder);
    owner->resize(1400, 200);
    owner->show();
    return owner;
  }

  // Shown columns in screen order: caption and the text of row 0 under it (UTF-8).
  static std::vector<std::pair<std::string, std::string>> Shown(CCTComGridCtrl& grid) {
    QTableView* report = grid.GetReportCtrl();
    QHeaderView* header = report->horizontalHeader();
    QAbstractItemModel* model = report->model();
    std::vector<std::pair<std::string, std::string>> shown;
    for (int visual = 0; visual < header->count(); ++visual) {
      const int logical = header->logicalIndex(visual);
      if (header->isSectionHidden(logical)) continue;
      shown.emplace_back(model->headerData(logical, Qt::Horizontal).toString().toStdString(),
                         model->data(model->index(0, logical)).toString().toStdString());
    }
    return shown;
  }
};

TEST_F(LayoutColumnIdsGridTest, AColumnAddedToATableShowsBehindTheTradersColumnsOverItsOwnCells) {
  CST::DealData deal;
  deal.set_account_no("80010001");
  deal.set_contract("rb2410");
  deal.set_exch("SHFE");
  deal.set_sys_order("   1207");
  deal.set_sys_match("   88");
  deal.set_status("c");
  deal.set_bs_flag("0");
  deal.set_eo_flag("0");
  deal.set_sh_flag("0");
  deal.set_cvol(3);
  deal.set_nvol(0);
  deal.set_cprice(3651);
  deal.set_local_no(12);
  deal.set_trading_day("20240614");
  deal.set_match_time("10:01:02");
  const GridColumns<returnrows::DealRecord> columns = DealColumnsWithTradingDay();
  GridRow cells = GridCells(columns, returnrows::DealRecord{deal, 0});
  std::map<std::string, std::string> textOf;  // caption -> the text of its cell (UTF-8)
  for (size_t i = 0; i < columns.size(); ++i)
    textOf[columns[i].caption] = FromGbk(GridCellText(cells[i])).toStdString();

  auto owner = MakeOwner();
  {
    CCTComGridCtrl grid;
    grid.LoadConfigList(kGridLayoutFile, "paneldeal", 1);
    grid.LoadConfigListDef(kGridLayoutDefaultsFile, "paneldeal", 1);
    ASSERT_TRUE(grid.Create(1081, owner.get(), 1, 1, 0, 0, 0, kGridLineColor));
    GridRow row = cells;
    grid.SetRow("deal", row, 1);
    grid.Rebuild(1);
    // The trader's order (成交价 first, 委托号 fifth, 买卖 hidden), then the new column.
    const std::vector<std::string> captions = {"成交价", "状态",   "合约",     "成交量",     "委托号",
                                               "客户号", "开平",   "投保",     "剩余量",     "成交号",
                                               "本地号", "交易所", "成交时间", kAddedCaption};
    const std::vector<std::pair<std::string, std::string>> shown = Shown(grid);
    // Nothing mislabelled: each caption over the cell of that caption.
    for (const auto& column : shown) EXPECT_EQ(column.second, textOf[column.first]) << column.first;
    ASSERT_EQ(shown.size(), captions.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].first, captions[i]) << i;
    EXPECT_EQ(textOf[kAddedCaption], "20240614");
    EXPECT_EQ(textOf["合约"], "rb2410");
  }
  // Closing the grid saved the new column under its own id, with the other
  // items as they were: an earlier version reads the file as before.
  const std::string saved = ReadFile(Path("config/ConfigList.xml"));
  const size_t panel = saved.find("name=\"paneldeal\"");
  const size_t end = saved.find("</Panel>", panel);
  const size_t added = saved.find("name=\"CN14\" PaneName=\"交易日\"", panel);
  EXPECT_LT(added, end);
  EXPECT_LT(saved.find("name=\"CN13\" PaneName=\"成交时间\"", panel), added);
  EXPECT_LT(saved.find("name=\"CNCount\" PaneName=\"15\"", panel), end);
  EXPECT_LT(saved.find("name=\"CN2\" PaneName=\"合约\" Length=\"95\"", panel), end);
  EXPECT_LT(
      saved.find("name=\"CN6\" PaneName=\"买卖\" Length=\"0\" alignment=\"C\" Index=\"6\" IsVisible=\"0\"", panel),
      end);

  // Opened again, the grid reads the trader's own file the same way.
  auto owner2 = MakeOwner();
  CCTComGridCtrl again;
  again.LoadConfigList(kGridLayoutFile, "paneldeal", 1);
  again.LoadConfigListDef(kGridLayoutDefaultsFile, "paneldeal", 1);
  ASSERT_TRUE(again.Create(1081, owner2.get(), 1, 1, 0, 0, 0, kGridLineColor));
  GridRow row = cells;
  again.SetRow("deal", row, 1);
  again.Rebuild(1);
  const std::vector<std::pair<std::string, std::string>> shown = Shown(again);
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown.front().first, "成交价");
  EXPECT_EQ(shown.back().first, kAddedCaption);
  for (const auto& column : shown) EXPECT_EQ(column.second, textOf[column.first]) << column.first;
}

}  // namespace
