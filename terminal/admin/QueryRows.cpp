/*
 * Turns the store's order, deal, position, fund and contract records into grid rows and total rows
 * for the query pages, without any window. Each page's columns are a static pick list built on
 * first use. Row builders and totals read that same list, so totals find their cells by caption.
 * The row keepers are cleared with a new query, fed each record as it is listed, and then asked
 * for their total rows. The fund totals also decide when their row is first due.
 */
#include "QueryRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CstText.h"
#include "GlobleData.h"
#include "TextKit.h"

namespace query {

namespace {

// The rows are GBK like the core's texts; this file is compiled as UTF-8, so
// its own words are written as GBK bytes.
const char kTotalLines[] = "(\xBA\xCF\xBC\xC6)%d\xCC\xF5";  // (合计)%d条
const char kBuySubtotal[] = "\xC2\xF2\xD0\xA1\xBC\xC6";     // 买小计
const char kSellSubtotal[] = "\xC2\xF4\xD0\xA1\xBC\xC6";    // 卖小计
const char kInAll[] = "\xB9\xB2%d\xCC\xF5";                 // 共%d条
const char kTotal[] = "\xBA\xCF\xBC\xC6";                   // 合计
const char kTotalCount[] = "\xBA\xCF\xBC\xC6:%d";           // 合计:%d

// The formats here carry one int; a longer result would be cut at 63 bytes by snprintf.
std::string Format(const char* format, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// An empty filter matches every value; otherwise only an exact, case-sensitive match passes.
bool Differs(const std::string& filter, const std::string& value) { return !filter.empty() && filter != value; }

}  // namespace

// --- keys ---

std::string TotalKey(const std::string& name) { return "T" + name; }

std::string ContractRowKey(const CST::ContractData& contract) { return RowKey({ContractKeyOf(contract)}); }

Grid_Cell_tag TextCell(const std::string& gbk) {
  Grid_Cell_tag cell;
  cell.strText = gbk;
  return cell;
}

Grid_Cell_tag NumberCell(double value, int decimals) {
  Grid_Cell_tag cell;
  cell.cType = 'N';
  cell.dValue = value;
  cell.nDecimals = decimals;
  return cell;
}

// --- store lookups ---

std::vector<CST::OrderData> CollectOrders(const CGlobleData& store, const std::string& account) {
  return store.AccountOrders(account);
}

std::vector<CST::DealData> CollectDeals(const CGlobleData& store, const std::string& account) {
  return store.AccountDeals(account);
}

std::vector<CST::OrderData> OldestFirst(std::vector<CST::OrderData> orders) {
  struct Timed {
    double value;
    double tie;
    size_t index;
  };
  // The sort keys are collected together with each order's index, so the orders themselves are
  // moved only once, at the end.
  std::vector<Timed> timed;
  timed.reserve(orders.size());
  for (size_t i = 0; i < orders.size(); ++i) {
    const CST::OrderData& o = orders[i];
    const GridCellValue v = recordrows::SessionTimeValue(o.order_time(), o.order_date(), o.sys_order());
    timed.push_back({v.number, v.tie, i});
  }
  // Unreadable times (NaN) sort before every readable one, and among themselves they keep their
  // input order. Equal times fall back to the tie value. Example: values 5, NaN, 3 give NaN, 3, 5.
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
    const bool na = std::isnan(a.value), nb = std::isnan(b.value);
    if (na != nb) return na;
    if (na) return false;
    return a.value < b.value || (a.value == b.value && a.tie < b.tie);
  });
  std::vector<CST::OrderData> sorted;
  sorted.reserve(orders.size());
  for (const Timed& t : timed) sorted.push_back(std::move(orders[t.index]));
  return sorted;
}

std::vector<std::string> LoggedInAccounts(const CGlobleData& store) {
  std::vector<std::string> accounts;
  // Only logged-in accounts are copied; the caller's queries then run after the visit has
  // returned.
  store.VisitAccounts([&](const std::string& account, const AccountState& state) {
    if (state.logged_in) accounts.push_back(account);
  });
  return accounts;
}

// --- order and rejected-order pages ---

bool OrderListed(const CST::OrderData& order, const OrderFilter& filter) {
  // With all set, every other test is skipped, the status list included.
  if (filter.all) return true;
  if (Differs(filter.contract, order.contract())) return false;
  if (Differs(filter.exchange, order.exch())) return false;
  // The status list's items, in its order.
  static const char* const kItems[5] = {CST::ORDER_STATUS_ENTERED, CST::ORDER_STATUS_PART_CANCELLED,
                                        CST::ORDER_STATUS_ALL_TRADED, CST::ORDER_STATUS_CANCELLED,
                                        CST::ORDER_STATUS_PART_TRADED};
  const std::string& status = order.status();
  // A status among the five items is decided by its check box alone. Example: with status[3]
  // false, an order in ORDER_STATUS_CANCELLED is hidden even when its contract and exchange match.
  for (int i = 0; i < 5; ++i)
    if (status == kItems[i]) return filter.status[i];
  // Any other status is listed unless it is a refused one, which belongs to the rejected page.
  return !CST::IsRefusedStatus(status);
}

bool RejectedListed(const CST::OrderData& order) { return CST::IsRefusedStatus(order.status()); }

void COrderRows::Clear() { m_sums[0] = m_sums[1] = Sums(); }

// Each page picks its columns from its record's table; the captions are the
// layout file's.

const GridColumns<OrderRecord>& OrderColumns() {
  // Built once on first call; the totals find their columns by these captions.
  static const GridColumns<OrderRecord> columns =
      GridColumnsPicked(recordrows::OrderColumns(),
                        {"委托时间", "委托号", "本地号", "客户号", "客户名称", "合约", "状态", "买卖", "开平", "委托量",
                         "委托价", "成交量", "成交均价", "未成交量", "投保", "报单时间", "撤单时间", "交易所"});
  return columns;
}

const GridColumns<OrderRecord>& RejectedColumns() {
  static const GridColumns<OrderRecord> columns = GridColumnsPicked(
      recordrows::OrderColumns(), {"委托时间", "委托号", "本地号", "客户号", "合约", "状态", "买卖", "开平", "委托量",
                                   "委托价", "投保", "报单时间", "交易所", "错误信息", "客户名称"});
  return columns;
}

CFillAverages::CFillAverages(const std::vector<CST::DealData>& deals) {
  for (const CST::DealData& d : deals) {
    // Deals without volume or with a non-finite price add nothing, so they can neither turn an
    // average into NaN nor leave a zero volume to divide by.
    if (d.cvol() <= 0 || !std::isfinite(d.cprice())) continue;
    // The order number is trimmed so that padding blanks do not split one order's fills. Of
    // matches this key against the order's order_date.
    Sum& sum = m_sums[RowKey({d.account_no(), d.exch(), textkit::Trim(d.sys_order()), d.trading_day()})];
    sum.amount += d.cprice() * d.cvol();
    sum.volume += d.cvol();
  }
}

double CFillAverages::Of(const CST::OrderData& order) const {
  // With nothing traded, the order's own price is returned as it stands.
  if (order.cvol() <= 0) return order.cprice();
  const auto it =
      m_sums.find(RowKey({order.account_no(), order.exch(), textkit::Trim(order.sys_order()), order.order_date()}));
  const bool fills = it != m_sums.end() && it->second.volume > 0;
  // Fills that make up the traded volume are the exchange's own account.
  if (fills && it->second.volume == order.cvol()) return it->second.amount / it->second.volume;
  // When the fills fall short of the traded volume, the order's own nonzero price wins; only a
  // zero price falls back to the known fills. Example: with cvol 3 and fills of 2 at 100 and 1 at
  // 103, the line above gives 303 / 3 = 101. If only the 2 at 100 are known and the order price is
  // 0, the result is 100.
  if (order.cprice() != 0 || !fills) return order.cprice();
  return it->second.amount / it->second.volume;
}

const GridColumns<OrderRecord>& COrderRows::Columns() const {
  return m_page == Page::Orders ? OrderColumns() : RejectedColumns();
}

QueryRow COrderRows::Add(const OrderRecord& record) {
  const CST::OrderData& o = record.order;
  // Index 0 is buy and 1 is sell, matching subtotal rows 1 and 2 of Totals.
  Sums& side = m_sums[CST::IsBuy(o.bs_flag()) ? 0 : 1];
  ++side.rows;
  side.vol += o.vol();
  side.cvol += o.cvol();
  side.nvol += o.nvol();
  return Row(record);
}

QueryRow COrderRows::Row(const OrderRecord& record) const {
  return {OrderRowKey(record.order), GridCells(Columns(), record)};
}

std::vector<QueryRow> COrderRows::Totals() const {
  // The captions count rows; the volume columns hold the sums of the rows
  // they stand under; every other cell stays empty.
  const GridColumns<OrderRecord>& columns = Columns();
  // Row 0 adds both sides. Example: buys of 5 and 3 lots and one sell of 4 give row counts 3, 2
  // and 1 with 委托量 12, 8 and 4.
  const Sums all{m_sums[0].rows + m_sums[1].rows, m_sums[0].vol + m_sums[1].vol, m_sums[0].cvol + m_sums[1].cvol,
                 m_sums[0].nvol + m_sums[1].nvol};
  std::vector<QueryRow> rows;
  for (int i = 0; i < 3; ++i) {
    const Sums& sums = i == 0 ? all : m_sums[i - 1];
    // Keys T0, T1 and T2 are the same on every call, so setting the rows again replaces the old
    // totals.
    QueryRow row{TotalKey(std::to_string(i)), GridBlankCells(columns)};
    row.cells[GridColumnOf(columns, "本地号")] =
        TextCell(i == 0 ? Format(kTotalLines, sums.rows) : (i == 1 ? kBuySubtotal : kSellSubtotal));
    row.cells[GridColumnOf(columns, "客户号")] = TextCell(i == 0 ? "" : Format(kInAll, sums.rows));
    const std::pair<const char*, int> volumes[] = {
        {"委托量", sums.vol}, {"成交量", sums.cvol}, {"未成交量", sums.nvol}};
    // Searched by caption rather than GridColumnOf because the rejected page has no 成交量 or 未成交量
    // column; an absent caption places nothing.
    for (const auto& [caption, sum] : volumes)
      for (size_t c = 0; c < columns.size(); ++c)
        if (std::string(columns[c].caption) == caption) row.cells[c] = NumberCell(sum, 0);
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- deal page ---

bool DealListed(const CST::DealData& deal, const DealFilter& filter) {
  // Deals are filtered by contract and exchange only; there is no account test here.
  return !Differs(filter.contract, deal.contract()) && !Differs(filter.exchange, deal.exch());
}

void CDealRows::Clear() { m_nBuyCount = m_nBuyVolume = m_nSellCount = m_nSellVolume = 0; }

const GridColumns<DealRecord>& DealColumns() {
  static const GridColumns<DealRecord> columns = GridColumnsPicked(
      recordrows::DealColumns(), {"成交时间", "成交号", "客户号", "委托号", "合约", "买卖", "开平", "投保", "成交量",
                                  "成交价", "状态", "剩余量", "本地号", "交易所", "客户名称"});
  return columns;
}

QueryRow CDealRows::Add(const DealRecord& record) {
  const CST::DealData& d = record.deal;
  // Any flag not read as buy is counted as sell.
  if (CST::IsBuy(d.bs_flag())) {
    ++m_nBuyCount;
    m_nBuyVolume += d.cvol();
  } else {
    ++m_nSellCount;
    m_nSellVolume += d.cvol();
  }
  return Row(record);
}

QueryRow CDealRows::Row(const DealRecord& record) {
  return {DealRowKey(record.deal), GridCells(DealColumns(), record)};
}

std::vector<QueryRow> CDealRows::Totals() const {
  const GridColumns<DealRecord>& columns = DealColumns();
  std::vector<QueryRow> rows;
  // Index 0 is both sides together, then buy, then sell, in the order of the rows below.
  const int volumes[3] = {m_nBuyVolume + m_nSellVolume, m_nBuyVolume, m_nSellVolume};
  for (int i = 0; i < 3; ++i) {
    QueryRow row{TotalKey(std::to_string(i)), GridBlankCells(columns)};
    row.cells[GridColumnOf(columns, "客户号")] =
        TextCell(i == 0 ? Format(kTotalLines, m_nBuyCount + m_nSellCount) : (i == 1 ? kBuySubtotal : kSellSubtotal));
    row.cells[GridColumnOf(columns, "成交量")] = NumberCell(volumes[i], 0);
    row.cells[GridColumnOf(columns, "客户名称")] =
        TextCell(i == 0 ? "" : Format(kInAll, i == 1 ? m_nBuyCount : m_nSellCount));
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- position page ---

bool PositionListed(const CST::PositionData& p, const PositionFilter& filter) {
  return !Differs(filter.account, p.account_no()) && !Differs(filter.contract, p.contract()) &&
         !Differs(filter.exchange, p.exch());
}

const GridColumns<PositionRecord>& PositionColumns() {
  static const GridColumns<PositionRecord> columns =
      GridColumnsPicked(recordrows::PositionColumns(),
                        {"客户号",   "合约",     "买持仓",   "卖持仓",   "今买仓",   "今卖仓",   "买可平",   "卖可平",
                         "今买可平", "今卖可平", "买开均价", "卖开均价", "买持均价", "卖持均价", "持仓盈亏", "浮动盈亏",
                         "平仓盈亏", "买保证金", "卖保证金", "投保",     "交易所",   "客户名称"});
  return columns;
}

void CPositionRows::Clear() { m_rows.clear(); }

QueryRow CPositionRows::Add(const PositionRecord& record) {
  // Keyed by the row key, so a record listed again replaces its earlier cells instead of adding to
  // the sums.
  QueryRow row{PositionRowKey(record.position), GridCells(PositionColumns(), record)};
  m_rows[row.key] = row.cells;
  return row;
}

QueryRow CPositionRows::TotalRow() const {
  // Volumes, profits and margins add up; a sum of average prices means
  // nothing, so those cells stay empty.
  static const char* const kSummed[] = {"买持仓",   "卖持仓",   "今买仓",   "今卖仓",   "买可平",
                                        "卖可平",   "今买可平", "今卖可平", "持仓盈亏", "浮动盈亏",
                                        "平仓盈亏", "买保证金", "卖保证金"};
  const GridColumns<PositionRecord>& columns = PositionColumns();
  QueryRow row{TotalKey(kTotal), GridBlankCells(columns)};
  for (const char* caption : kSummed) {
    const size_t column = GridColumnOf(columns, caption);
    double sum = 0;
    // Each row's dValue in this column is added up over every stored row; the totals row itself is
    // never stored here.
    for (const auto& entry : m_rows) sum += entry.second[column].dValue;
    // The sum is made into a cell of the column's own kind, keeping that column's number format.
    row.cells[column] = MakeGridCell(columns[column].kind, sum);
  }
  row.cells[GridColumnOf(columns, "客户号")] = TextCell(kTotal);
  row.cells[GridColumnOf(columns, "客户名称")] = TextCell(Format(kTotalCount, RowCount()));
  return row;
}

// --- fund page ---

const GridColumns<FundRecord>& FundColumns() {
  static const GridColumns<FundRecord> columns = GridColumnsPicked(
      recordrows::FundColumns(), {"客户号", "可用资金", "动态权益", "浮动盈亏", "风险度", "预留", "上日结存",
                                  "冻结手续费", "冻结保证金", "保证金", "出入金", "平仓盈亏", "手续费", "客户名称"});
  return columns;
}

QueryRow FundRow(const CST::FundData& f, const std::string& accountName) {
  return {FundRowKey(f), GridCells(FundColumns(), FundRecord{f, accountName})};
}

void CFundTotals::Begin() {
  m_state = State::Pending;
  // Sending stays on until EndSending, so answers that arrive in the meantime are counted but
  // never report the totals as due.
  m_bSending = true;
  m_expected.clear();
  m_latest.clear();
  m_nAnswered = 0;
}

void CFundTotals::Expect(const std::string& account) {
  // Only a pending round takes expectations, and an account expected twice counts once.
  if (m_state != State::Pending || !m_expected.insert(account).second) return;
  if (m_latest.count(account) != 0) ++m_nAnswered;  // it answered while the queries went out
}

bool CFundTotals::EndSending() {
  m_bSending = false;
  // If every answer already came back during sending, the totals are due right here.
  if (m_state != State::Pending || !Complete()) return false;
  m_state = State::Shown;
  return true;
}

void CFundTotals::Cancel() {
  m_state = State::Idle;
  m_bSending = false;
  m_expected.clear();
  m_latest.clear();
  m_nAnswered = 0;
}

bool CFundTotals::Add(const CST::FundData& fund) {
  // Without a round (a one-account query, or after Cancel) no records are kept.
  if (m_state == State::Idle) return false;
  // A later record of the account (a refresh, a second answer) replaces its
  // earlier one, as its row does, and is not counted again.
  const bool first = m_latest.insert_or_assign(fund.account_no(), fund).second;
  if (m_state == State::Shown) return true;
  // Example: A and B are expected, and A answers after Expect(A) while still sending, so answered
  // is 1 but nothing is due. EndSending then finds 1 of 2. B's answer makes 2 of 2, and the state
  // becomes Shown.
  if (first && m_expected.count(fund.account_no()) != 0) ++m_nAnswered;
  if (m_bSending || !Complete()) return false;
  m_state = State::Shown;
  return true;
}

// An empty round never completes, so a round that sent no query never shows totals.
bool CFundTotals::Complete() const { return !m_expected.empty() && m_nAnswered == static_cast<int>(m_expected.size()); }

QueryRow CFundTotals::TotalRow() const {
  // Every money column adds up; the risk ratio is that of the summed
  // funds (empty when they have no base), the name column the number of
  // accounts.
  const GridColumns<FundRecord>& columns = FundColumns();
  QueryRow row{TotalKey(kTotal), GridBlankCells(columns)};
  std::vector<double> sums(columns.size(), 0.0);
  // The six summed fields feed RiskRatioText, giving the ratio of the summed funds rather than a
  // sum of ratios.
  CST::FundData all;
  for (const auto& listed : m_latest) {
    const CST::FundData& f = listed.second;
    const FundRecord record{f};
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].kind == GridColumnKind::Money) sums[c] += columns[c].value(record).number;
    all.set_last_remain(all.last_remain() + f.last_remain());
    all.set_drop_profit(all.drop_profit() + f.drop_profit());
    all.set_commi(all.commi() + f.commi());
    all.set_today_inout(all.today_inout() + f.today_inout());
    all.set_hold_profit(all.hold_profit() + f.hold_profit());
    all.set_hold_margin(all.hold_margin() + f.hold_margin());
  }
  for (size_t c = 0; c < columns.size(); ++c)
    if (columns[c].kind == GridColumnKind::Money) row.cells[c] = MakeGridCell(GridColumnKind::Money, sums[c]);
  row.cells[GridColumnOf(columns, "客户号")] = TextCell(kTotal);
  const std::string ratio = RiskRatioText(all);
  // A ratio text of "0" is shown as an empty cell.
  row.cells[GridColumnOf(columns, "风险度")] = TextCell(ratio == "0" ? std::string() : ratio);
  // The name column gives the number of accounts listed, each counted once.
  row.cells[GridColumnOf(columns, "客户名称")] = TextCell(std::to_string(m_latest.size()));
  return row;
}

// --- contract page ---

std::vector<CST::ContractData> CollectContracts(const CGlobleData& store, const std::string& exchange) {
  // Exact exchange match; an empty exchange text keeps every contract.
  return store.CopyContracts([&](const CST::ContractData& c) { return !Differs(exchange, c.exch()); });
}

const GridColumns<CST::ContractData>& ContractColumns() {
  using K = GridColumnKind;
  using R = CST::ContractData;
  static const GridColumns<R> columns = {
      {"交易所代码", K::Text, [](const R& c) { return c.exch(); }},
      {"交易所", K::Text, [](const R& c) { return CGlobleData::GetExchText(c.exch()); }},
      {"合约", K::Text, [](const R& c) { return c.contract(); }},
      {"合约乘数", K::Whole, [](const R& c) { return c.hands(); }},
      {"最小变动价位", K::Price, [](const R& c) { return GridCellValue(c.step(), c.decimal()); }},
      {"合约名称", K::Text, [](const R& c) { return c.contract_name(); }},
  };
  return columns;
}

QueryRow ContractRow(const CST::ContractData& c) { return {ContractRowKey(c), GridCells(ContractColumns(), c)}; }

}  // namespace query
