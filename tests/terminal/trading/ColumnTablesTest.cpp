// The grids whose columns are a table in the code and the shipped default
// layouts agree: each grid's Panel names as many columns as its table, with
// the table's captions, data column by data column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GridLayout.h"
#include "GridTablesTestSupport.h"

namespace {

// Every exchange's quote grid has a Panel of its own in the defaults.
std::vector<TableCase> Tables() {
  std::vector<TableCase> tables = GridTables();
  for (const char* grid : {"SFEMarketGrid", "DZEMarketGrid", "CZCEMarketGrid", "CFFEXMarketGrid"})
    tables.push_back({grid, QuoteCaptions()});
  return tables;
}

TEST(ColumnTablesTest, ShippedDefaultLayoutHasEachTablesColumnsInOrder) {
  const std::string file = std::string(KESTRUM_PROGRAM_FILES) + "/config/ConfigListDef.xml";
  for (const TableCase& table : Tables()) {
    SCOPED_TRACE(table.grid);
    std::vector<std::string> notes;
    Grid_Panel_tag panel;
    ASSERT_TRUE(LoadGridLayout(file, table.grid, false, GridLayoutKind::Default, GridLayoutOptions(), panel,
                               [&notes](const std::string& text) { notes.push_back(text); }));
    EXPECT_TRUE(notes.empty());
    ASSERT_EQ(table.captions.size(), static_cast<size_t>(panel.nColumnsUsed));
    ASSERT_EQ(table.captions.size(), panel.vecItems.size());
    std::vector<std::string> shipped(panel.vecItems.size());
    for (const Grid_Item_tag& item : panel.vecItems) {
      ASSERT_GE(item.nDataCol, 1);
      ASSERT_LE(static_cast<size_t>(item.nDataCol), shipped.size());
      shipped[item.nDataCol - 1] = GridGbkToUtf8(item.strCaption);
    }
    EXPECT_EQ(table.captions, shipped);
  }
}

}  // namespace
