/*
 * Turns the core's market data into the records that the quote grid, the order entry and the depth
 * panel use, and formats the depth panel's texts. FillQuoteItem and FillDepthRow copy a quote
 * field by field, passing each side price through SidePrice so an empty side becomes
 * kGridMissingValue. MakeQuoteToOrder reads the price of a click by its column's pick and adds the
 * decimals and the side. The depth helpers give an empty text for a missing value and colour a
 * price against the previous settlement.
 */
#include "QuoteViewLogic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TextKit.h"

namespace {

// Non-finite values and both markers of the feed are no value.
double Priced(double value) { return QuoteValueOr0(value); }

// Copies at most size-1 bytes and always terminates, so in a 31-byte field a longer code is cut to
// 30 bytes; size must be at least 1.
void CopyCode(char* out, size_t size, const std::string& code) {
  const size_t n = std::min(code.size(), size - 1);
  std::memcpy(out, code.data(), n);
  out[n] = '\0';
}

}  // namespace

double SidePrice(double price, int volume) {
  // A non-value is missing whatever the volume; a price of 0 is missing only when the volume is 0
  // or less, and with volume 5 it stays 0.
  if (!IsQuoteValue(price) || (price == 0 && volume <= 0)) return kGridMissingValue;
  return price;
}

Quote_Item_tag FillQuoteItem(const CST::MarketData& quote, const CST::ContractData* contract) {
  Quote_Item_tag item;
  // A negative multiple becomes 0, the same as an unknown contract.
  item.nPriceMultiple = contract != nullptr ? static_cast<unsigned int>(std::max(contract->multiple(), 0)) : 0;
  item.nVolumeMultiple = contract != nullptr ? contract->hands() : 0;
  item.dPriceTick = contract != nullptr ? contract->step() : 0;
  CopyCode(item.szContract, sizeof item.szContract, quote.instrumentid());
  // Only the first byte of the exchange id is kept; an empty id gives 0.
  item.cExchange = quote.exchangeid().empty() ? 0 : quote.exchangeid()[0];
  item.OpenPrice = quote.openprice();
  item.PreClosePrice = quote.precloseprice();
  item.HighestPrice = quote.highestprice();
  item.LowestPrice = quote.lowestprice();
  // Only the two best side prices go through SidePrice; the other prices are copied as they are,
  // non-values included.
  item.BidPrice1 = SidePrice(quote.bidprice1(), quote.bidvolume1());
  item.AskPrice1 = SidePrice(quote.askprice1(), quote.askvolume1());
  item.LastPrice = quote.lastprice();
  item.lastVol = quote.lastvol();
  item.Volume = quote.volume();
  item.OpenInterest = quote.openinterest();
  item.BidVolume1 = quote.bidvolume1();
  item.AskVolume1 = quote.askvolume1();
  item.ClosePrice = quote.closeprice();
  item.Turnover = quote.turnover();
  item.AveragePrice = quote.averageprice();
  item.PreSettlementPrice = quote.presettlementprice();
  item.UpperLimitPrice = quote.upperlimitprice();
  item.LowerLimitPrice = quote.lowerlimitprice();
  return item;
}

double QuoteClickPrice(const CST::MarketData* quote, QuotePick pick) {
  if (quote == nullptr) return kGridMissingValue;
  double price = quote->lastprice();
  if (pick == QuotePick::Bid) price = quote->bidprice1();
  if (pick == QuotePick::Ask) price = quote->askprice1();
  // A price of 0 would go out as an order at any price.
  if (!IsQuoteValue(price) || price == 0) return kGridMissingValue;
  return price;
}

QuoteToOrder MakeQuoteToOrder(const std::string& code, const CST::MarketData* quote, const CST::ContractData* contract,
                              int column) {
  QuoteToOrder click;
  click.contract = code;
  // A column beyond the table picks the last price.
  const QuotePick pick = QuotePickOf(column);
  click.price = QuoteClickPrice(quote, pick);
  // As the board shows it: the contract's decimals, the price's own while
  // the contract is unknown.
  click.decimals =
      textkit::PriceTextDigits(contract != nullptr ? std::optional<int>(contract->decimal()) : std::nullopt,
                               IsQuoteValue(click.price) ? GridQuotedPrice(click.price, std::nullopt) : 0);
  // A click on the bid column sells into the bid; every other column buys.
  click.side = pick == QuotePick::Bid ? QuoteOrderSide::Sell : QuoteOrderSide::Buy;
  return click;
}

std::string QuoteToOrderPriceText(const QuoteToOrder& click) {
  // A missing price gives kQuoteNoPriceText instead of a number.
  if (!IsQuoteValue(click.price)) return kQuoteNoPriceText;
  return textkit::FixedText(click.price, click.decimals);
}

Deep_Quote_Item_tag FillDepthRow(const CST::MarketData& quote, const CST::ContractData* contract) {
  Deep_Quote_Item_tag row;
  CopyCode(row.szContract, sizeof row.szContract, quote.instrumentid());
  const double asks[5] = {quote.askprice1(), quote.askprice2(), quote.askprice3(), quote.askprice4(),
                          quote.askprice5()};
  const int askVolumes[5] = {quote.askvolume1(), quote.askvolume2(), quote.askvolume3(), quote.askvolume4(),
                             quote.askvolume5()};
  const double bids[5] = {quote.bidprice1(), quote.bidprice2(), quote.bidprice3(), quote.bidprice4(),
                          quote.bidprice5()};
  const int bidVolumes[5] = {quote.bidvolume1(), quote.bidvolume2(), quote.bidvolume3(), quote.bidvolume4(),
                             quote.bidvolume5()};
  // Each of the five levels per side goes through SidePrice, so an empty level loses its price
  // while its volume is still copied.
  for (int i = 0; i < 5; ++i) {
    row.AskPrice[i] = SidePrice(asks[i], askVolumes[i]);
    row.AskVolume[i] = askVolumes[i];
    row.BidPrice[i] = SidePrice(bids[i], bidVolumes[i]);
    row.BidVolume[i] = bidVolumes[i];
  }
  row.LastPrice = quote.lastprice();
  row.UpperLimitPrice = quote.upperlimitprice();
  row.LowerLimitPrice = quote.lowerlimitprice();
  // An unknown contract gives multiple 1, which DepthPriceDecimals turns into 0 decimals.
  row.nMultiple = contract != nullptr ? contract->multiple() : 1;
  row.PreSettlementPrice = quote.presettlementprice();
  row.lastVol = quote.lastvol();
  return row;
}

Deep_Quote_Item_tag DepthRowOfCode(const std::string& code) {
  Deep_Quote_Item_tag row;
  CopyCode(row.szContract, sizeof row.szContract, code);
  return row;
}

// Multiples below 1 give 2 decimals; otherwise 1000 gives 3 and 50 gives 1.
int DepthPriceDecimals(int multiple) { return multiple >= 1 ? QuotePriceDecimals(multiple) : 2; }

std::string DepthFormat(double value, int decimals) {
  if (decimals < 0 || !IsQuoteValue(value)) return std::string();
  return textkit::FixedText(value, decimals);
}

std::string DepthVolume(double price, int volume) {
  // A volume shows only beside a price that passes IsQuoteValue and when it is not negative, so 0
  // shows as "0".
  if (!IsQuoteValue(price) || volume < 0) return std::string();
  return std::to_string(volume);
}

DepthPriceText DepthFormatPrice(double current, double previous, double settlement, int decimals) {
  DepthPriceText t;
  // A current price without value leaves the default text.
  if (!IsQuoteValue(current)) return t;
  const double c = current;
  // A previous price without value counts as 0, so any valued non-zero current price then gets an
  // arrow.
  const double p = Priced(previous);
  // Exactly 0 is flat whatever the settlement; otherwise above the settlement is rise, below is
  // fall and equal is flat, so 3510 against 3500 rises.
  if (c == 0)
    t.color = kQuoteFlat;
  else if (c > settlement)
    t.color = kQuoteRise;
  else if (c < settlement)
    t.color = kQuoteFall;
  else
    t.color = kQuoteFlat;
  // The comparison is exact, with no epsilon. An unchanged price gets no arrow and an unchanged 0
  // shows as "0"; 3510 after 3505 gives arrow 1.
  if (c == p) {
    t.number = c == 0 ? std::string("0") : DepthFormat(c, decimals);
  } else {
    t.arrow = c > p ? 1 : -1;
    t.number = DepthFormat(c, decimals);
  }
  return t;
}
