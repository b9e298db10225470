// What the query window's pages list and add up, without any window: the
// filters of the order, deal, position and fund pages, the cells of every
// row, the row keys and the total rows.
//
// Texts are the core's GBK bytes, like the grid cells that these rows become.
// Each page's columns are a pick list of its record's one table
// (RecordRows.h), in the order and with the captions of the page's layout in
// "config/ConfigListDef.xml"; rows and total rows are built from it.
// Records, keys and the formats of every field are the one row model of
// RecordRows.h; total rows' keys start with "T" and never meet a data row's
// key ("R...").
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
#include "RecordRows.h"

class CGlobleData;

namespace query {

// One row to set into a page's grid: its key and its data cells (data
// column 1 first; the grid puts the key in front).
struct QueryRow {
  std::string key;
  GridRow cells;
};

// --- keys, texts, numbers and store lookups (RecordRows.h) ---

using recordrows::ContractDecimals;
using recordrows::ContractMultiplier;
using recordrows::DealRecord;
using recordrows::DealRowKey;
using recordrows::DynamicEquity;
using recordrows::FundRecord;
using recordrows::FundRowKey;
using recordrows::LastPrice;
using recordrows::OrderRecord;
using recordrows::OrderRowKey;
using recordrows::PositionRecord;
using recordrows::PositionRowKey;
using recordrows::RiskRatioText;
using recordrows::RowKey;

std::string TotalKey(const std::string& name);
// A contract by its code.
std::string ContractRowKey(const CST::ContractData& contract);

Grid_Cell_tag TextCell(const std::string& gbk);
Grid_Cell_tag NumberCell(double value, int decimals);

// The store's orders (deals) of one account, or of every account for an
// empty text, in key order, copied out under the map's lock.
std::vector<CST::OrderData> CollectOrders(const CGlobleData& store, const std::string& account);
std::vector<CST::DealData> CollectDeals(const CGlobleData& store, const std::string& account);
// The orders in the trading day's time order, oldest first (the order their
// rows are set on top, so that the latest ends on top): by SessionTimeValue
// of their time, trading day and number; orders whose time does not read
// first, so that they end at the bottom.
std::vector<CST::OrderData> OldestFirst(std::vector<CST::OrderData> orders);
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
  // The average of the order's fills when they make up its traded volume;
  // otherwise the order's own when it has one or nothing traded, else that
  // of the fills known, 0 without any.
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
  QueryRow Add(const OrderRecord& record);
  // The row of one order, not counted (a row drawn again).
  QueryRow Row(const OrderRecord& record) const;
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

// "querypaneldeal"
const GridColumns<DealRecord>& DealColumns();

class CDealRows {
 public:
  void Clear();
  // The cells of one deal (DealColumns); counts it and its volume on its side.
  QueryRow Add(const DealRecord& record);
  // The row of one deal, not counted (a row drawn again).
  static QueryRow Row(const DealRecord& record);
  std::vector<QueryRow> Totals() const;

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

// "positionpanel"
const GridColumns<PositionRecord>& PositionColumns();

class CPositionRows {
 public:
  // A new query: no rows, sums 0.
  void Clear();
  // The cells of one position (PositionColumns, PositionRecord). A row
  // replaced under the same key keeps one contribution to the sums.
  QueryRow Add(const PositionRecord& record);
  // Whether rows were set since the query (the totals row is then due with
  // every last record of an answer).
  bool HasRows() const { return !m_rows.empty(); }
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  QueryRow TotalRow() const;

 private:
  std::map<std::string, GridRow> m_rows;  // the cells of each row, for the sums
};

// --- fund page ---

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
