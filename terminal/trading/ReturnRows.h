// Rows of the return views, the batch cancel grid and the compact fund and
// position pages, built from the store's records without any window: keys,
// the cells of each table, which statuses show, and the numbers read from
// exchange texts. Each grid's columns are a pick list of its record's one
// table (RecordRows.h), in the order and with the captions of the grid's
// layout in "config/ConfigListDef.xml"; the cells are built from it.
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
#include "RecordRows.h"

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
// --- numbers, texts, keys and records: the one row model (RecordRows.h) ---

using recordrows::ContractDecimals;
using recordrows::DealRecord;
using recordrows::DealRowKey;
using recordrows::DynamicEquity;
using recordrows::ExchangeNumberCell;
using recordrows::ExchangeNumberValue;
using recordrows::FundRecord;
using recordrows::FundRowKey;
using recordrows::OrderRecord;
using recordrows::OrderRowKey;
using recordrows::PositionRecord;
using recordrows::PositionRowKey;
using recordrows::ReadExchangeNumber;

// --- order rows (order view and batch grid) ---

// The order view's columns ("panelorder"), picked from the order table; the
// batch grid ("BatchCancelOrderGrid") shows the same columns.
const GridColumns<OrderRecord>& OrderColumns();
// The cells of the order view and of the batch grid.
Cells OrderCells(const CST::OrderData& order, std::optional<int> contractDecimals);

// --- deal rows ---

// "paneldeal"
const GridColumns<DealRecord>& DealColumns();
// The cells of the deal view.
Cells DealCells(const CST::DealData& deal, std::optional<int> contractDecimals);

// --- compact fund and position pages ---

// The fund page's columns ("tavifundgrid") and a record's cells; its key is
// FundRowKey.
const GridColumns<FundRecord>& FundColumns();
Cells FundCells(const CST::FundData& fund);

// "tavipositionpanel"
const GridColumns<PositionRecord>& PositionColumns();
// The cells of the position page. multiplier: the contract's (1 when it is
// unknown, ContractMultiplier); lastPrice: the latest quote's, none without a
// quote (LastPrice); contractDecimals: the decimals of the average prices.
Cells PositionCells(const CST::PositionData& position, int multiplier, std::optional<double> lastPrice,
                    std::optional<int> contractDecimals);
using recordrows::ContractMultiplier;
using recordrows::LastPrice;

// The closing order of a position row (key cell in front): account and
// contract (cut to 31 bytes, never inside a character), side "0" when the
// trimmed side text is "买", else "1", and the closable lots truncated,
// each read from its column. False for a row that lacks one of them.
bool ClosePositionFromRow(const GridRow& row, Close_Position_Item_tag& item);

}  // namespace returnrows
