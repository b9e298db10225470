// Rows of the return views, the batch cancel grid and the compact fund and
// position pages, built from the store's records without any window: keys,
// the cells of each table, which statuses show, and the numbers read from
// exchange texts. Each grid's columns are one table (GridColumns.h), in the
// order and with the captions of the grid's layout in
// "config/ConfigListDef.xml"; the cells are built from it.
//
// No Qt here. Keys and cell texts are GBK bytes, as the grids and the core
// keep them. Records are read, never kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "ClosePositionItem.h"
#include "GridColumns.h"
#include "GridRows.h"

class CGlobleData;

namespace returnrows {

using Cells = std::vector<Grid_Cell_tag>;

// --- statuses ---

// The order view drops the row of an order that is finished or no longer
// working (CstValues.h): part cancelled, all traded, cancelled, cancel
// pending, accepted, rejected. An order in error keeps its row.
bool RemovesOrderRow(const std::string& status);
// The deal view shows no row for the unknown, entered, cancelled, error,
// accepted, cancel pending and rejected statuses. A deal carries the status
// of its order after the fill, so the earlier fills of an order filled in
// several trades carry part traded: they are fills and show.
bool HidesDeal(const std::string& status);
// --- numbers and texts ---

// An exchange's order or trade number: leading blanks, an optional sign and
// the leading digits as a 64-bit value (saturated beyond); 0 without digits.
int64_t ReadExchangeNumber(const std::string& text);
// A number cell that shows the exact value and sorts by it, and its value.
Grid_Cell_tag ExchangeNumberCell(const std::string& text);
GridCellValue ExchangeNumberValue(const std::string& text);

// Decimals of a shown price: the contract's own when known, otherwise the
// decimals that the value itself needs (GridValueDecimals).
int PriceDecimals(std::optional<int> contractDecimals, double value);
// The decimal of a contract in the store's contract map.
std::optional<int> ContractDecimals(CGlobleData& store, const std::string& contract);

// Side and open/close texts of the grids: "买" for "0" and "卖" otherwise;
// "开", "平", "今" for "0", "1", "3", empty for any other value.
std::string SideText(const std::string& bs_flag);
std::string OpenCloseText(const std::string& eo_flag);

// Blanks (space, tab) removed at both ends.
std::string Trim(const std::string& text);

// "%s,%s,%s,%s,%s": contract, side, open/close, price and hedge texts of an
// order, as the cancel dialog describes it; the price with its contract's
// decimals (GridPriceText).
std::string OrderDescription(const CST::OrderData& order, std::optional<int> contractDecimals);

// --- order rows (order view and batch grid) ---

// "%s-%d-%d-%d": account, local number, session, front. The batch grid uses
// the same key, so two sessions' orders with one local number stay apart.
// A send not answered yet ("待报"): "%s-s%d", account and private_no.
std::string OrderRowKey(const CST::OrderData& order);
// What an order row is read from: the order and its contract's decimals.
struct OrderRecord {
  const CST::OrderData& order;
  std::optional<int> contractDecimals;

  // A price with the decimals PriceDecimals gives for decimalsOf.
  GridCellValue Price(double value, double decimalsOf) const;
  // The average of fills, rounded to the contract's decimals (GridAverageValue).
  GridCellValue Average(double value) const;
};
// The order view's columns ("panelorder") and the batch grid's
// ("BatchCancelOrderGrid").
const GridColumns<OrderRecord>& OrderColumns();
const GridColumns<OrderRecord>& BatchOrderColumns();
// The cells of the order view (OrderColumns). The order and batch numbers show
// as received and sort by value (GridNumberTextCell).
Cells OrderCells(const CST::OrderData& order, std::optional<int> contractDecimals);
// The cells of the batch grid (BatchOrderColumns): the batch number as a number,
// padded side and open/close texts, one decimals for both prices.
Cells BatchOrderCells(const CST::OrderData& order, std::optional<int> contractDecimals);

// --- deal rows ---

// Account, exchange, trading day, order number and trade number: the two
// legs of a self-trade share the trade number but not the order, and the
// exchange numbers afresh every day.
std::string DealRowKey(const CST::DealData& deal);
struct DealRecord {
  const CST::DealData& deal;
  std::optional<int> contractDecimals;
};
// "paneldeal"
const GridColumns<DealRecord>& DealColumns();
// The cells of the deal view.
Cells DealCells(const CST::DealData& deal, std::optional<int> contractDecimals);

// --- compact fund and position pages ---

// last_remain - commi + drop_profit + float_profit + today_inout.
double DynamicEquity(const CST::FundData& fund);
// The fund page's columns ("tavifundgrid") and a record's cells; its key is
// the account.
const GridColumns<CST::FundData>& FundColumns();
Cells FundCells(const CST::FundData& fund);

// "%s%s%s%s": account, contract, side, hedge flag.
std::string PositionRowKey(const CST::PositionData& position);
// Average price: cost / contract size / lots when cost > 0; 0 when there is
// no cost, no lot or no size, or the result is not finite.
double AveragePrice(double cost, int contractSize, int lots);
// What a position row is read from: the position and the figures worked
// out for it.
struct PositionRecord {
  const CST::PositionData& position;
  double openAverage;
  double holdAverage;
  double floating;
  std::optional<int> contractDecimals;

  // An average price rounded to the contract's decimals (GridAverageValue).
  GridCellValue Average(double value) const;
};
// "tavipositionpanel"
const GridColumns<PositionRecord>& PositionColumns();
// The cells of the position page. contractSize: the contract's
// hands (1 when the contract is unknown); lastPrice: the latest quote's, none
// without a quote (a missing or non-finite price also gives a profit of 0);
// contractDecimals: the decimals of the average prices.
Cells PositionCells(const CST::PositionData& position, int contractSize, std::optional<double> lastPrice,
                    std::optional<int> contractDecimals);
// The store's size of a contract (hands), 1 when the contract is unknown;
// and its latest price, none without a quote.
int ContractSize(CGlobleData& store, const std::string& contract);
std::optional<double> LastPrice(CGlobleData& store, const std::string& contract);

// The closing order of a position row (key cell in front): account and
// contract (cut to 31 bytes, never inside a character), side "0" when the
// trimmed side text is "买", else "1", and the closable lots truncated,
// each read from its column. False for a row that lacks one of them.
bool ClosePositionFromRow(const GridRow& row, Close_Position_Item_tag& item);

}  // namespace returnrows
