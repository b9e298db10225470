// The quote view's rules without a window: a tab's quote record, the price
// text of a quote click, the depth panel's rows, formats, arrows and colours,
// and the auto-lock count read from the box's text.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "QuoteViewLogic.h"

namespace {

// The largest finite double, which the quote record treats as "no value"; the checks below expect
// it passed on as it is, never turned into 0.
constexpr double kMarker = 1.7976931348623157e308;

// One contract's quote with a last price and a bid at level 1 but no ask at level 1 (the marker,
// with volume 0), and the marker in close, turnover and average price, so each test meets both
// priced and priceless fields.
CST::MarketData Quote(const std::string& code) {
  CST::MarketData q;
  q.set_instrumentid(code);
  q.set_exchangeid("SHFE");
  q.set_lastprice(3655);
  q.set_presettlementprice(3650);
  q.set_precloseprice(3657);
  q.set_openprice(3651);
  q.set_highestprice(3660);
  q.set_lowestprice(3640);
  q.set_closeprice(kMarker);
  q.set_turnover(kMarker);
  q.set_averageprice(kMarker);
  q.set_upperlimitprice(3869);
  q.set_lowerlimitprice(3431);
  q.set_bidprice1(3654);
  q.set_bidvolume1(7);
  q.set_askprice1(kMarker);
  q.set_askvolume1(0);
  q.set_askprice2(3658);
  q.set_bidprice5(3649);
  q.set_volume(120);
  q.set_openinterest(143000);
  q.set_lastvol(3);
  return q;
}

// Only decimal, multiple and step vary the record; step 1 is what the quote record reports as its
// tick below.
CST::ContractData Contract(int decimal, int multiple) {
  CST::ContractData c;
  c.set_contract("rb2410");
  c.set_decimal(decimal);
  c.set_multiple(multiple);
  c.set_hands(10);
  c.set_step(1);
  return c;
}

}  // namespace

TEST(QuoteViewLogic, QuoteRecordTakesTheContractAndPassesMissingPricesOn) {
  const CST::ContractData contract = Contract(1, 10);
  const Quote_Item_tag known = FillQuoteItem(Quote("rb2410"), &contract);
  EXPECT_EQ(known.nPriceMultiple, 10u);
  EXPECT_EQ(known.nVolumeMultiple, 10);
  EXPECT_DOUBLE_EQ(known.dPriceTick, 1);
  EXPECT_STREQ(known.szContract, "rb2410");
  // The exchange id "SHFE" reaches the record as its first letter only.
  EXPECT_EQ(known.cExchange, 'S');
  // Passed on unchanged: the grid shows them as no value.
  EXPECT_EQ(known.AskPrice1, kMarker);
  EXPECT_EQ(known.ClosePrice, kMarker);
  EXPECT_EQ(known.AveragePrice, kMarker);
  EXPECT_EQ(known.Turnover, kMarker);
  EXPECT_DOUBLE_EQ(known.LastPrice, 3655);
  EXPECT_EQ(known.Volume, 120);
  EXPECT_EQ(known.OpenInterest, 143000);
  EXPECT_EQ(known.BidVolume1, 7);

  // A 40-character code against a 30-character expectation: the record keeps the first 30
  // characters, and with no contract the multiples and tick stay 0.
  const Quote_Item_tag unknown = FillQuoteItem(Quote(std::string(40, 'x')), nullptr);
  // Unknown: the board shows each price with its own decimals.
  EXPECT_EQ(unknown.nPriceMultiple, 0u);
  EXPECT_EQ(unknown.nVolumeMultiple, 0);
  EXPECT_DOUBLE_EQ(unknown.dPriceTick, 0);
  EXPECT_EQ(std::string(unknown.szContract), std::string(30, 'x'));
}

TEST(QuoteViewLogic, ClickPriceByColumn) {
  const CST::MarketData q = Quote("rb2410");
  // QuotePickOf maps column 2 to the bid and column 3 to the ask; every other column, negative or
  // past the table, picks the last price.
  EXPECT_DOUBLE_EQ(QuoteClickPrice(&q, QuotePickOf(2)), 3654);
  EXPECT_EQ(QuoteClickPrice(&q, QuotePickOf(3)), kMarker);  // no ask: no price, never 0
  EXPECT_DOUBLE_EQ(QuoteClickPrice(&q, QuotePickOf(0)), 3655);
  EXPECT_DOUBLE_EQ(QuoteClickPrice(&q, QuotePickOf(7)), 3655);
  EXPECT_DOUBLE_EQ(QuoteClickPrice(&q, QuotePickOf(19)), 3655);  // beyond the table
  EXPECT_DOUBLE_EQ(QuoteClickPrice(&q, QuotePickOf(-1)), 3655);
  EXPECT_EQ(QuoteClickPrice(nullptr, QuotePick::Bid), kMarker);
}

// A click sells on the bid column only; every other column buys.
TEST(QuoteViewLogic, ClickSellsOnlyOnTheBidColumn) {
  const CST::MarketData q = Quote("rb2410");
  // Columns from -1 to 20 cover below, inside and beyond the table; the side depends on the column
  // alone.
  for (int column = -1; column <= 20; ++column) {
    const QuoteToOrder click = MakeQuoteToOrder("rb2410", &q, nullptr, column);
    EXPECT_EQ(click.contract, "rb2410");
    EXPECT_EQ(click.side, column == 2 ? QuoteOrderSide::Sell : QuoteOrderSide::Buy) << column;
  }
  EXPECT_EQ(MakeQuoteToOrder("x", nullptr, nullptr, 2).side, QuoteOrderSide::Sell);  // even without a price
  EXPECT_EQ(static_cast<int>(QuoteOrderSide::Buy), 0);                               // the order entries' numbers
  EXPECT_EQ(static_cast<int>(QuoteOrderSide::Sell), 1);
}

TEST(QuoteViewLogic, EveryValueThatIsNoPriceIsNoPriceForAClickAndShowsNothing) {
  // Values far from any price, not only the marker itself, count as no price: its negative, both
  // infinities, NaN and ±1e300 all fail IsQuoteValue and show as empty text.
  const double values[] = {kMarker,
                           -kMarker,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           1e300,
                           -1e300};
  for (const double v : values) {
    CST::MarketData q = Quote("rb2410");
    q.set_askprice1(v);
    q.set_lastprice(v);
    EXPECT_EQ(QuoteClickPrice(&q, QuotePick::Ask), kMarker) << v;
    EXPECT_EQ(QuoteClickPrice(&q, QuotePick::Last), kMarker) << v;
    // Column 3 picks the ask; a click without a price gives "inf" as its text.
    EXPECT_EQ(QuoteToOrderPriceText(MakeQuoteToOrder("rb2410", &q, nullptr, 3)), "inf") << v;
    EXPECT_FALSE(IsQuoteValue(v)) << v;
    EXPECT_EQ(DepthFormat(v, 2), "") << v;
    EXPECT_EQ(DepthFormatPrice(v, 3650, 3650, 2).number, "") << v;
    EXPECT_EQ(DepthVolume(v, 5), "") << v;
    const Quote_Item_tag item = FillQuoteItem(q, nullptr);
    EXPECT_FALSE(IsQuoteValue(item.AskPrice1)) << v;
    EXPECT_FALSE(IsQuoteValue(item.LastPrice)) << v;
  }
  // A price of 0 would be an order at any price.
  CST::MarketData zero = Quote("rb2410");
  zero.set_bidprice1(0);
  // A bid of 0 becomes the marker for a click, unlike a negative value.
  EXPECT_EQ(QuoteClickPrice(&zero, QuotePick::Bid), kMarker);
  EXPECT_TRUE(IsQuoteValue(-12.5));  // a negative price is a price
}

TEST(QuoteViewLogic, ClickPriceTextHasTheContractsDecimals) {
  // Known contracts give their decimals, clamped to 0..8; unknown ones print the price with no
  // padding ("0", "3550.25").
  const struct {
    double price;
    bool known;
    int decimal;
    const char* text;
  } cases[] = {
      {3550, true, 1, "3550.0"},      {0, true, 2, "0.00"}, {0, false, 2, "0"},
      {3550.25, false, 2, "3550.25"},  // unknown contract: the price as in the book
      {1.5, true, 12, "1.50000000"},   // at most 8 decimals
      {1.5, true, -3, "2"},            // no fewer than none
      {kMarker, true, 2, "inf"},       // no price
  };
  for (const auto& c : cases) {
    // Multiple 1: only the decimals of the contract matter to the text.
    const CST::ContractData contract = Contract(c.decimal, 1);
    CST::MarketData q = Quote("rb2410");
    q.set_lastprice(c.price);
    QuoteToOrder click = MakeQuoteToOrder("rb2410", &q, c.known ? &contract : nullptr, 1);
    // The click's own price: 0 would be an order at any price, so the text
    // of a 0 is that of a price the caller set.
    click.price = c.price;
    EXPECT_EQ(QuoteToOrderPriceText(click), c.text) << c.text;
  }
}

TEST(QuoteViewLogic, DepthRowOfAQuote) {
  const CST::ContractData contract = Contract(1, 10);
  // The depth row takes the five levels of each side by index, so AskPrice[1] is level 2 and
  // BidPrice[4] is level 5.
  const Deep_Quote_Item_tag row = FillDepthRow(Quote("rb2410"), &contract);
  EXPECT_STREQ(row.szContract, "rb2410");
  EXPECT_EQ(row.nMultiple, 10);
  EXPECT_DOUBLE_EQ(row.BidPrice[0], 3654);
  EXPECT_EQ(row.BidVolume[0], 7);
  EXPECT_DOUBLE_EQ(row.AskPrice[1], 3658);
  EXPECT_DOUBLE_EQ(row.BidPrice[4], 3649);
  EXPECT_DOUBLE_EQ(row.LastPrice, 3655);
  EXPECT_DOUBLE_EQ(row.PreSettlementPrice, 3650);
  EXPECT_EQ(row.lastVol, 3);
  // Without a contract the row's multiple is 1, not 0.
  EXPECT_EQ(FillDepthRow(Quote("rb2410"), nullptr).nMultiple, 1);
  // A 21-character code is kept as its first 16 characters.
  EXPECT_STREQ(DepthRowOfCode("abcdefghijklmnopqrstu").szContract, "abcdefghijklmnop");
}

TEST(QuoteViewLogic, DepthDecimalsFromTheMultiple) {
  const struct {
    int multiple;
    int decimals;
  } cases[] = {{100, 2}, {10, 1}, {1, 0}, {0, 2}, {1000, 3}, {-1, 2}};
  for (const auto& c : cases) EXPECT_EQ(DepthPriceDecimals(c.multiple), c.decimals) << c.multiple;
  EXPECT_EQ(DepthFormat(3650.5, 2), "3650.50");
  EXPECT_EQ(DepthFormat(kMarker, 1), "");
  EXPECT_EQ(DepthFormat(0, 1), "0.0");
  // Negative decimals give no text at all.
  EXPECT_EQ(DepthFormat(3650.5, -1), "");  // before any format
}

TEST(QuoteViewLogic, DepthPriceColourArrowAndText) {
  const struct {
    double current;
    double previous;
    double settlement;
    int decimals;
    COLORREF color;
    int arrow;
    const char* number;
  } cases[] = {
      {3650, 3650, 3650, 1, kQuoteFlat, 0, "3650.0"},     {3651, 3650, 3650, 1, kQuoteRise, 1, "3651.0"},
      {3649, 3650, 3650, 1, kQuoteFall, -1, "3649.0"},    {0, 0, 3650, 1, kQuoteFlat, 0, "0"},
      {kMarker, 0, 3650, 1, kQuoteFlat, 0, ""},  // no value shows nothing
      {kMarker, 3650, 3650, 1, kQuoteFlat, 0, ""},        {0, 3650, 3650, 1, kQuoteFlat, -1, "0.0"},
      {3651, kMarker, 3650, 2, kQuoteRise, 1, "3651.00"}, {0, 0, 3650, -1, kQuoteFlat, 0, "0"},
      {3651, 3651, 3650, -1, kQuoteRise, 0, ""},
  };
  // Colour comes from current against settlement, arrow from current against previous: 3651 after
  // 3651 is rise-coloured with arrow 0. A current of 0 is flat in colour but still points down
  // from 3650, showing "0.0"; with a previous of 0 too it shows "0" whatever the decimals. A 3651
  // after a priceless previous points up.
  for (const auto& c : cases) {
    const DepthPriceText t = DepthFormatPrice(c.current, c.previous, c.settlement, c.decimals);
    EXPECT_EQ(t.color, c.color) << c.current << " " << c.previous;
    EXPECT_EQ(t.arrow, c.arrow) << c.current << " " << c.previous;
    EXPECT_EQ(t.number, c.number) << c.current << " " << c.previous;
  }
}

TEST(QuoteViewLogic, AnEmptySideHasNoPrice) {
  const struct {
    double price;
    int volume;
    double shown;
  } cases[] = {
      {3650, 12, 3650}, {0, 0, kMarker}, {0, -1, kMarker}, {0, 3, 0}, {kMarker, 0, kMarker}, {-5, 1, -5},
  };
  // A price of 0 with no volume (0 or negative) is an empty side and becomes the marker; 0 with
  // volume, and any non-zero price, stay as they are.
  for (const auto& c : cases) EXPECT_EQ(SidePrice(c.price, c.volume), c.shown) << c.price << " " << c.volume;
  // The store's empty best level reaches the grid and the depth row as no price.
  CST::MarketData q = Quote("rb2410");
  q.set_askprice1(0);
  q.set_askvolume1(0);
  // FillQuoteItem and FillDepthRow both apply this to the best ask; the bid at 3654 with volume 11
  // is kept.
  EXPECT_EQ(FillQuoteItem(q, nullptr).AskPrice1, kMarker);
  EXPECT_EQ(FillDepthRow(q, nullptr).AskPrice[0], kMarker);
  EXPECT_EQ(FillDepthRow(q, nullptr).BidPrice[0], 3654);
}

TEST(QuoteViewLogic, DepthVolumeShowsNoNegativeNorASideWithoutPrice) {
  const struct {
    double price;
    int volume;
    const char* text;
  } cases[] = {
      {3650, 12, "12"}, {3650, 0, "0"}, {0, 0, "0"}, {3650, -1, ""}, {kMarker, 0, ""}, {-kMarker, 3, ""},
  };
  // The volume text is empty for negative volumes and for priceless sides; a price of 0 still
  // shows its volume.
  for (const auto& c : cases) EXPECT_EQ(DepthVolume(c.price, c.volume), c.text) << c.price << " " << c.volume;
}
