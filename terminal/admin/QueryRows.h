// What the query window's pages list and add up, without any window: the
// filters of the order, deal, position and fund pages, the cells of every
// row, the row keys and the total rows.
//
// Texts are the core's GBK bytes, like the grid cells that these rows become.
// Each page's columns are one table (GridColumns.h), in the order and with
// the captions of the page's layout in "config/ConfigListDef.xml"; rows and
// total rows are built from it.
// Row keys: every data row's key is built from its fields with each field's
// length in front ("R" then "<bytes>:<field>" per field), so that two
// different field sets never give the same key however the fields run
// together; total rows' keys start with "T" and never meet a data row's key.
//
// Threads: the classes keep no locks; the pages use them on the GUI thread.
// The store lookups read each map under its own lock, one map at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "GridColumns.h"
#include "GridRows.h"

class CGlobleData;

namespace query {

// One row to set into a page's grid: its key and its data cells (data
// column 1 first; the grid puts the key in front).
struct QueryRow {
  std::string key;
  GridRow cells;
};

// --- keys ---

std::string RowKey(std::initializer_list<std::string> fields);
std::string TotalKey(const std::string& name);
// An order by account, order reference, session and front; a deal by
// account, exchange, order number, trade number and trading day (both legs
// of a self-trade share exchange and trade number; the exchange numbers
// afresh every day); a position by account,
// contract, side and hedge flag; a fund record by account; a contract by code.
std::string OrderRowKey(const CST::OrderData& order);
std::string DealRowKey(const CST::DealData& deal);
std::string PositionRowKey(const CST::PositionData& position);
std::string FundRowKey(const CST::FundData& fund);
std::string ContractRowKey(const CST::ContractData& contract);

// --- texts and numbers ---

// "买" for "0", otherwise "卖" (order rows).
std::string OrderSideText(const std::string& bs_flag);
// "买" for "0", "卖" for "1", empty otherwise (deal rows).
std::string DealSideText(const std::string& bs_flag);
// "开" for "0", "平" for "1", "今" for "3", empty otherwise.
std::string OpenCloseText(const std::string& eo_flag);
// A deal's time: a "0" in front of a text shorter than 8 characters, then
// "A " in front when it compares (byte-wise) greater than "20:00:00", else
// "B ", so that night deals sort after the day's in descending order.
std::string DealTimeText(const std::string& match_time);
// The trade number as a decimal integer: leading blanks skipped, an optional
// sign, then the digits up to the first other character. No digits, or a
// value beyond 64 bits, reads as 0.
int64_t ReadTradeNumber(const std::string& text);
// last_remain - commi + drop_profit + float_profit + today_inout.
double DynamicEquity(const CST::FundData& fund);
// "%0.2f%%" of hold_margin x 100 / d with d = last_remain + drop_profit -
// commi + today_inout + hold_profit; "0" when d is 0.
std::string RiskRatioText(const CST::FundData& fund);

Grid_Cell_tag TextCell(const std::string& gbk);
Grid_Cell_tag NumberCell(double value, int decimals);

// --- store lookups ---

// The contract's price decimals when the store knows the contract, else the
// decimals the value itself shows (GridValueDecimals).
int PriceDecimals(const CGlobleData& store, const std::string& contract, double value);
// The contract's price decimals; none while the store does not know it.
std::optional<int> ContractDecimals(const CGlobleData& store, const std::string& contract);
// The contract's volume multiple (hands); 1 for an unknown contract or one
// without a positive multiple.
int ContractMultiplier(const CGlobleData& store, const std::string& contract);
// The latest price of the contract; false without a quote, and for the
// feed's no-value marker or a value that is not finite.
bool LatestPrice(const CGlobleData& store, const std::string& contract, double* price);
// The store's orders (deals) of one account, or of every account for an
// empty text, in key order, copied out under the map's lock.
std::vector<CST::OrderData> CollectOrders(const CGlobleData& store, const std::string& account);
std::vector<CST::DealData> CollectDeals(const CGlobleData& store, const std::string& account);
// Accounts whose login state is logged in, in key order, copied out under
// the map's lock so that the caller queries without holding it.
std::vector<std::string> LoggedInAccounts(const CGlobleData& store);

// --- order and rejected-order pages ---

struct OrderFilter {
  std::string contract;  // empty: every contract
  std::string exchange;  // empty: every exchange
  bool all = false;      // "所有委托单": everything, no other test
  // Items of the status list: "a", "b", "c", "d", "p".
  bool status[5] = {true, true, true, true, true};
};
// The order page's filter: with all, every order; otherwise exact contract
// and exchange, a/b/c/d/p only while their item is checked, e and q never,
// any other status always.
bool OrderListed(const CST::OrderData& order, const OrderFilter& filter);
// The rejected-order page lists "e" and "q" only.
bool RejectedListed(const CST::OrderData& order);

// What an order row is read from: the order, its price decimals and the
// account's name.
struct OrderRecord {
  const CST::OrderData& order;
  int priceDecimals;
  const std::string& accountName;
};
// The order page's columns ("querypanelorder") and the rejected page's
// ("querypanelerrorder").
const GridColumns<OrderRecord>& OrderColumns();
const GridColumns<OrderRecord>& RejectedColumns();

// The average prices of orders' fills, from the deals the store holds: an
// order answered after a restart may carry no average (0) although traded.
// A deal belongs to the order of its account, exchange, order number
// (blanks aside) and trading day.
class CFillAverages {
 public:
  explicit CFillAverages(const std::vector<CST::DealData>& deals);
  // The order's own average when it has one or nothing traded; otherwise
  // that of its fills, 0 without any.
  double Of(const CST::OrderData& order) const;

 private:
  struct Sum {
    double amount = 0;
    long long volume = 0;
  };
  std::map<std::string, Sum> m_sums;
};

class COrderRows {
 public:
  enum class Page { Orders, Rejected };
  explicit COrderRows(Page page) : m_page(page) {}

  // A new query: the counts and sums start at 0.
  void Clear();
  // The row of one order (the page's columns); it is counted on its side and
  // its volumes go to the sums of its side.
  QueryRow Add(const CST::OrderData& order, int priceDecimals, const std::string& accountName);
  // The three total rows, i = 0, 1, 2, in the order they are set: all rows,
  // the buy rows, the sell rows. "(合计)n条" and "共n条" count rows; the
  // volume columns (委托量, 成交量, 未成交量) hold the sums of those rows.
  std::vector<QueryRow> Totals() const;

 private:
  const GridColumns<OrderRecord>& Columns() const;
  struct Sums {
    int rows = 0;
    int vol = 0;
    int cvol = 0;
    int nvol = 0;
  };

  Page m_page;
  Sums m_sums[2];  // buy, sell
};

// --- deal page ---

struct DealFilter {
  std::string contract;
  std::string exchange;
};
bool DealListed(const CST::DealData& deal, const DealFilter& filter);

struct DealRecord {
  const CST::DealData& deal;
  int priceDecimals;
  const std::string& accountName;
};
// "querypaneldeal"
const GridColumns<DealRecord>& DealColumns();

class CDealRows {
 public:
  void Clear();
  // The cells of one deal (DealColumns); counts it and its volume on its side.
  QueryRow Add(const CST::DealData& deal, int priceDecimals, const std::string& accountName);
  std::vector<QueryRow> Totals() const;

  int BuyVolume() const { return m_nBuyVolume; }
  int SellVolume() const { return m_nSellVolume; }

 private:
  int m_nBuyCount = 0;
  int m_nBuyVolume = 0;
  int m_nSellCount = 0;
  int m_nSellVolume = 0;
};

// --- position page ---

// Texts of the account, contract and exchange boxes when a record arrives:
// a non-empty text that differs from the record's field filters it out.
struct PositionFilter {
  std::string account;
  std::string contract;
  std::string exchange;
};
bool PositionListed(const CST::PositionData& position, const PositionFilter& filter);

// What a position row is read from. multiplier: the contract's (at least 1);
// hasLast/last: the latest price; contractDecimals: the contract's price
// decimals, those of the average prices (GridAverageDecimals).
struct PositionRecord {
  const CST::PositionData& position;
  int multiplier;
  bool hasLast;
  double last;
  const std::string& accountName;
  std::optional<int> contractDecimals;

  bool IsBuy() const;
  // A value of the buy (sell) column: the value on the position's side, 0 on
  // the other.
  double Buy(double value) const { return IsBuy() ? value : 0; }
  double Sell(double value) const { return IsBuy() ? 0 : value; }
  double OpenAverage() const;
  double HoldAverage() const;
  // An average price cell: rounded to the contract's decimals.
  GridCellValue Average(double value) const;
};
// "positionpanel"
const GridColumns<PositionRecord>& PositionColumns();

class CPositionRows {
 public:
  // A new query: no rows, sums 0.
  void Clear();
  // The cells of one position (PositionColumns, PositionRecord). A row
  // replaced under the same key keeps one contribution to the sums.
  QueryRow Add(const CST::PositionData& position, int multiplier, bool hasLast, double last,
               const std::string& accountName, std::optional<int> contractDecimals = std::nullopt);
  // Whether rows were set since the query (the totals row is then due with
  // every last record of an answer).
  bool HasRows() const { return !m_rows.empty(); }
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  QueryRow TotalRow() const;

 private:
  std::map<std::string, GridRow> m_rows;  // the cells of each row, for the sums
};

// Open or holding average price: cost / multiplier / total_position when the
// cost is above 0 and the position is not empty, else 0.
double AveragePrice(double cost, int multiplier, int totalPosition);
// Floating profit of a position at the latest price: (last - open average)
// for a buy, (open average - last) for a sell, times volume and multiplier;
// 0 without a price or for an empty position.
double FloatingProfit(const CST::PositionData& position, int multiplier, bool hasLast, double last);

// --- fund page ---

struct FundRecord {
  const CST::FundData& fund;
  const std::string& accountName;
};
// "fundgrid"
const GridColumns<FundRecord>& FundColumns();
// The row of one fund record.
QueryRow FundRow(const CST::FundData& fund, const std::string& accountName);

// The totals row of a query of all accounts. The accounts whose query went
// out are expected; the row is first due when every expected account has
// answered, whenever that is (a later refresh of a missing account completes
// them). From then on it is due again with every record the page lists (the
// store's periodic refresh among them), and it always adds up the rows
// listed since the query: each account's latest record once, whether its
// query was one of the round's or not. A query of one account, or the page's
// reset, ends it with the rows.
class CFundTotals {
 public:
  // A query of all accounts starts: nothing expected yet, nothing listed.
  void Begin();
  // The query of account went out.
  void Expect(const std::string& account);
  // Every query of the round has been sent; true when the totals are due
  // now (answers that arrived while sending).
  bool EndSending();
  // Ends the totals (a query of one account, the page's reset).
  void Cancel();
  // A record the page lists; true when the totals row is due now: when the
  // round completes, and with every later record.
  bool Add(const CST::FundData& fund);

  // Waiting for the round's answers.
  bool Pending() const { return m_state == State::Pending; }
  // The totals row is up and follows its rows.
  bool Shown() const { return m_state == State::Shown; }
  int Expected() const { return static_cast<int>(m_expected.size()); }
  int Answered() const { return m_nAnswered; }
  // The sums of the listed rows; the name column gives their number.
  QueryRow TotalRow() const;

 private:
  enum class State { Idle, Pending, Shown };
  bool Complete() const;

  State m_state = State::Idle;
  bool m_bSending = false;
  std::set<std::string> m_expected;
  std::map<std::string, CST::FundData> m_latest;  // what each listed row shows
  int m_nAnswered = 0;                            // expected accounts among them
};

// --- contract page ---

// Every contract of the store in code order whose exch equals exchange
// exactly (all of them for an empty text).
std::vector<CST::ContractData> CollectContracts(const CGlobleData& store, const std::string& exchange);
// "contractgrid"
const GridColumns<CST::ContractData>& ContractColumns();
QueryRow ContractRow(const CST::ContractData& contract);

}  // namespace query
