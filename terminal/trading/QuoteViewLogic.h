// What the quote view, its tabs and its depth panel compute without a window:
// the quote record of a tab's grid, what a quote click hands to the order
// entry, the depth
// row of a contract with its price texts, arrows and colours, and the
// auto-lock count kept in the check box's text.
//
// No Qt here. Codes are GBK bytes as the store keeps them.
#pragma once

#include <string>

#include "CST.pb.h"
#include "QuoteGridLogic.h"

// The price of one side of the book as the windows show it: an empty side
// (no value, or 0 with no volume: the store may pass an empty best level
// either way) is no price, the feed's marker kGridMissingValue.
double SidePrice(double price, int volume);

// A quote of the store as a tab's grid takes it. contract: the store's record
// of the quote's contract, null when the store does not know it (price
// multiple 100, hands and step 0). Prices and volumes are passed on as they
// came, an empty side as no price (SidePrice): the grid shows a number
// without value as an empty cell (BuildQuoteRow).
Quote_Item_tag FillQuoteItem(const CST::MarketData& quote, const CST::ContractData* contract);

// The price a click on a column that picks `pick` hands to the order entry:
// the best bid, the best ask or the last price. Without a quote, for a price
// without value (IsQuoteValue) and for 0 (an order at any price) it is the
// marker kGridMissingValue: no price.
double QuoteClickPrice(const CST::MarketData* quote, QuotePick pick);

// The price text of a click without a price. Both order entries read it as
// the no-price value (infinity) and leave their price field as it was.
constexpr const char* kQuoteNoPriceText = "inf";

// The side of the order a quote click prepares: a click on the bid sells at
// it, a click on any other cell buys. The numbers are the order entries'.
enum class QuoteOrderSide { Buy = 0, Sell = 1 };

// A click on a quote cell as the order entry takes it (the payload of
// WM_QUOTE_PRICE_TO_ORDER): the row's contract, the picked price and the
// side.
struct QuoteToOrder {
  std::string contract;              // GBK, as the store keeps it
  double price = kGridMissingValue;  // QuoteClickPrice; the marker is no price
  int decimals = 0;                  // the contract's, within 0..8; 0 when unknown
  QuoteOrderSide side = QuoteOrderSide::Buy;
};

// The click on data column `column` of the row of `code`; quote and contract
// are the store's (null when it has none).
QuoteToOrder MakeQuoteToOrder(const std::string& code, const CST::MarketData* quote, const CST::ContractData* contract,
                              int column);

// The price as the order entry's price field takes it: with the click's
// decimals, e.g. "3550.0", "0.00", "3550"; kQuoteNoPriceText without a price.
std::string QuoteToOrderPriceText(const QuoteToOrder& click);

// One row of the depth panel; level 1 of each side is index 0.
struct Deep_Quote_Item_tag {
  char szContract[17] = {};  // at most 16 bytes, zero-terminated
  double AskPrice[5] = {};
  int AskVolume[5] = {};
  double LastPrice = 0;
  double BidPrice[5] = {};
  int BidVolume[5] = {};
  double UpperLimitPrice = 0;
  double LowerLimitPrice = 0;
  int nMultiple = 0;  // the contract's multiple; 1 when the store does not know it
  double PreSettlementPrice = 0;
  int lastVol = 0;
};

// The depth row of a quote, an empty side as no price (SidePrice); contract
// as for FillQuoteItem.
Deep_Quote_Item_tag FillDepthRow(const CST::MarketData& quote, const CST::ContractData* contract);
// A row holding only the code (at most 16 bytes).
Deep_Quote_Item_tag DepthRowOfCode(const std::string& code);

// Decimals of the panel's prices: those of the multiple, 2 below 1.
int DepthPriceDecimals(int multiple);
// A price in the panel's format; "" before any format (decimals < 0) and for
// a price without value (IsQuoteValue).
std::string DepthFormat(double value, int decimals);
// The volume beside a price: "%d"; "" below 0 (no value) and beside a price
// without value (an empty side of the book).
std::string DepthVolume(double price, int volume);

// One of the panel's three moving prices: colour against the previous
// settlement, an arrow against the previous row's value (+1 up, -1 down, 0
// none) and the number. A current price without value shows nothing (flat,
// no arrow); a previous one counts as 0.
struct DepthPriceText {
  COLORREF color = 0;
  int arrow = 0;
  std::string number;
};
DepthPriceText DepthFormatPrice(double current, double previous, double settlement, int decimals);
