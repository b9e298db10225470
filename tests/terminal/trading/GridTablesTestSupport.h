// The grids whose columns are a table in the code, with the captions of each
// table in data-cell order, for the tests that hold them against layout files.
#pragma once

#include <string>
#include <vector>

#include "QueryRows.h"
#include "QuoteGridLogic.h"
#include "ReturnRows.h"

struct TableCase {
  const char* grid;
  std::vector<std::string> captions;  // UTF-8, in data-cell order
};

// Every grid of a table once; the quote grids by their common "MarketGrid".
inline std::vector<TableCase> GridTables() {
  return {
      {"panelorder", GridCaptions(returnrows::OrderColumns())},
      {"BatchCancelOrderGrid", GridCaptions(returnrows::OrderColumns())},
      {"paneldeal", GridCaptions(returnrows::DealColumns())},
      {"tavifundgrid", GridCaptions(returnrows::FundColumns())},
      {"tavipositionpanel", GridCaptions(returnrows::PositionColumns())},
      {"querypanelorder", GridCaptions(query::OrderColumns())},
      {"querypanelerrorder", GridCaptions(query::RejectedColumns())},
      {"querypaneldeal", GridCaptions(query::DealColumns())},
      {"positionpanel", GridCaptions(query::PositionColumns())},
      {"fundgrid", GridCaptions(query::FundColumns())},
      {"contractgrid", GridCaptions(query::ContractColumns())},
      {"MarketGrid", QuoteCaptions()},
  };
}
