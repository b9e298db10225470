#include "QueryRows.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "CstText.h"
#include "GlobleData.h"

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

std::string Format(const char* format, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool Differs(const std::string& filter, const std::string& value) { return !filter.empty() && filter != value; }

}  // namespace

// --- keys ---

std::string RowKey(std::initializer_list<std::string> fields) {
  std::string key = "R";
  for (const std::string& field : fields) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
  }
  return key;
}

std::string TotalKey(const std::string& name) { return "T" + name; }

// Each row key is the text of the record's store key.

std::string OrderRowKey(const CST::OrderData& order) {
  const OrderKey key = OrderKeyOf(order);
  return RowKey(
      {key.account_no, std::to_string(key.local_no), std::to_string(key.session_id), std::to_string(key.front_id)});
}

std::string DealRowKey(const CST::DealData& deal) {
  const DealKey key = DealKeyOf(deal);
  return RowKey({key.account_no, key.exch, key.sys_order, key.sys_match, key.trading_day});
}

std::string PositionRowKey(const CST::PositionData& position) {
  const PositionKey key = PositionKeyOf(position);
  return RowKey({key.account_no, key.contract, key.bs_flag, key.sh_flag});
}

std::string FundRowKey(const CST::FundData& fund) { return RowKey({FundKeyOf(fund)}); }

std::string ContractRowKey(const CST::ContractData& contract) { return RowKey({ContractKeyOf(contract)}); }

// --- texts and numbers ---

std::string OrderSideText(const std::string& bs_flag) {
  return CST::BsFlagBrief(CST::IsBuy(bs_flag) ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL);
}

std::string DealSideText(const std::string& bs_flag) { return CST::BsFlagBrief(bs_flag); }

std::string OpenCloseText(const std::string& eo_flag) { return CST::EoFlagBrief(eo_flag); }

std::string DealTimeText(const std::string& match_time) {
  // Deals after this time belong to the night session, which opens the
  // trading day.
  static const std::string kNightSessionStart = "20:00:00";
  std::string time = match_time.size() < 8 ? "0" + match_time : match_time;
  return (time > kNightSessionStart ? "A " : "B ") + time;
}

int64_t ReadTradeNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, whose range holds both signs' limits.
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (negative) return value;
  return value == std::numeric_limits<int64_t>::min() ? 0 : -value;
}

double DynamicEquity(const CST::FundData& fund) {
  return fund.last_remain() - fund.commi() + fund.drop_profit() + fund.float_profit() + fund.today_inout();
}

std::string RiskRatioText(const CST::FundData& fund) {
  const double d = fund.last_remain() + fund.drop_profit() - fund.commi() + fund.today_inout() + fund.hold_profit();
  if (d == 0) return "0";
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%0.2f%%", fund.hold_margin() * 100 / d);
  return buffer;
}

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

int PriceDecimals(const CGlobleData& store, const std::string& contract, double value) {
  return GridPriceDecimals(ContractDecimals(store, contract), value);
}

std::optional<int> ContractDecimals(const CGlobleData& store, const std::string& contract) {
  CST::ContractData data;
  return store.FindContract(contract, &data) ? std::optional<int>(data.decimal()) : std::nullopt;
}

int ContractMultiplier(const CGlobleData& store, const std::string& contract) {
  CST::ContractData data;
  if (store.FindContract(contract, &data) && data.hands() > 0) return data.hands();
  return 1;
}

bool LatestPrice(const CGlobleData& store, const std::string& contract, double* price) {
  CST::MarketData quote;
  if (!store.FindQuote(contract, &quote)) return false;
  const double last = quote.lastprice();
  if (!std::isfinite(last) || last >= kGridMissingValue) return false;
  *price = last;
  return true;
}

std::vector<CST::OrderData> CollectOrders(const CGlobleData& store, const std::string& account) {
  return store.AccountOrders(account);
}

std::vector<CST::DealData> CollectDeals(const CGlobleData& store, const std::string& account) {
  return store.AccountDeals(account);
}

std::vector<std::string> LoggedInAccounts(const CGlobleData& store) {
  std::vector<std::string> accounts;
  store.VisitAccounts([&](const std::string& account, const AccountState& state) {
    if (state.logged_in) accounts.push_back(account);
  });
  return accounts;
}

// --- order and rejected-order pages ---

bool OrderListed(const CST::OrderData& order, const OrderFilter& filter) {
  if (filter.all) return true;
  if (Differs(filter.contract, order.contract())) return false;
  if (Differs(filter.exchange, order.exch())) return false;
  // The status list's items, in its order.
  static const char* const kItems[5] = {CST::ORDER_STATUS_ENTERED, CST::ORDER_STATUS_PART_CANCELLED,
                                        CST::ORDER_STATUS_ALL_TRADED, CST::ORDER_STATUS_CANCELLED,
                                        CST::ORDER_STATUS_PART_TRADED};
  const std::string& status = order.status();
  for (int i = 0; i < 5; ++i)
    if (status == kItems[i]) return filter.status[i];
  return !CST::IsRefusedStatus(status);
}

bool RejectedListed(const CST::OrderData& order) { return CST::IsRefusedStatus(order.status()); }

void COrderRows::Clear() { m_sums[0] = m_sums[1] = Sums(); }

// One column table per grid; the captions are the layout file's.

const GridColumns<OrderRecord>& OrderColumns() {
  using K = GridColumnKind;
  using R = OrderRecord;
  static const GridColumns<R> columns = {
      {"委托时间", K::Text, [](const R& r) { return r.order.order_time(); }},
      {"委托号", K::NumberText, [](const R& r) { return r.order.sys_order(); }},
      {"本地号", K::Whole, [](const R& r) { return r.order.local_no(); }},
      {"客户号", K::Text, [](const R& r) { return r.order.account_no(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
      {"合约", K::Text, [](const R& r) { return r.order.contract(); }},
      {"状态", K::Text, [](const R& r) { return CST::StatusText(r.order.status()); }},
      {"买卖", K::Text, [](const R& r) { return OrderSideText(r.order.bs_flag()); }},
      {"开平", K::Text, [](const R& r) { return OpenCloseText(r.order.eo_flag()); }},
      {"委托量", K::Whole, [](const R& r) { return r.order.vol(); }},
      {"委托价", K::Price, [](const R& r) { return GridCellValue(r.order.price(), r.priceDecimals); }},
      {"成交量", K::Whole, [](const R& r) { return r.order.cvol(); }},
      {"成交均价", K::Price,
       [](const R& r) { return GridCellValue(GridAverageValue(r.order.cprice(), r.priceDecimals), r.priceDecimals); }},
      {"未成交量", K::Whole, [](const R& r) { return r.order.nvol(); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.order.sh_flag()); }},
      {"报单时间", K::Text, [](const R& r) { return r.order.order_time(); }},
      {"撤单时间", K::Text, [](const R& r) { return r.order.del_time(); }},
      {"交易所", K::Text, [](const R& r) { return r.order.exch(); }},
  };
  return columns;
}

const GridColumns<OrderRecord>& RejectedColumns() {
  static const GridColumns<OrderRecord> columns = [] {
    GridColumns<OrderRecord> from = OrderColumns();
    from.push_back({"错误信息", GridColumnKind::Text, [](const OrderRecord& r) { return r.order.status_msg(); }});
    return GridColumnsPicked(from, {"委托时间", "委托号", "本地号", "客户号", "合约", "状态", "买卖", "开平", "委托量",
                                    "委托价", "投保", "报单时间", "交易所", "错误信息", "客户名称"});
  }();
  return columns;
}

namespace {
std::string Trimmed(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}
}  // namespace

CFillAverages::CFillAverages(const std::vector<CST::DealData>& deals) {
  for (const CST::DealData& d : deals) {
    if (d.cvol() <= 0 || !std::isfinite(d.cprice())) continue;
    Sum& sum = m_sums[RowKey({d.account_no(), d.exch(), Trimmed(d.sys_order()), d.trading_day()})];
    sum.amount += d.cprice() * d.cvol();
    sum.volume += d.cvol();
  }
}

double CFillAverages::Of(const CST::OrderData& order) const {
  if (order.cprice() != 0 || order.cvol() <= 0) return order.cprice();
  const auto it =
      m_sums.find(RowKey({order.account_no(), order.exch(), Trimmed(order.sys_order()), order.order_date()}));
  if (it == m_sums.end() || it->second.volume <= 0) return 0;
  return it->second.amount / it->second.volume;
}

const GridColumns<OrderRecord>& COrderRows::Columns() const {
  return m_page == Page::Orders ? OrderColumns() : RejectedColumns();
}

QueryRow COrderRows::Add(const CST::OrderData& o, int priceDecimals, const std::string& accountName) {
  Sums& side = m_sums[CST::IsBuy(o.bs_flag()) ? 0 : 1];
  ++side.rows;
  side.vol += o.vol();
  side.cvol += o.cvol();
  side.nvol += o.nvol();
  return {OrderRowKey(o), GridCells(Columns(), OrderRecord{o, priceDecimals, accountName})};
}

std::vector<QueryRow> COrderRows::Totals() const {
  // The captions count rows; the volume columns hold the sums of the rows
  // they stand under; the price columns show 0, text columns nothing.
  const GridColumns<OrderRecord>& columns = Columns();
  const Sums all{m_sums[0].rows + m_sums[1].rows, m_sums[0].vol + m_sums[1].vol, m_sums[0].cvol + m_sums[1].cvol,
                 m_sums[0].nvol + m_sums[1].nvol};
  std::vector<QueryRow> rows;
  for (int i = 0; i < 3; ++i) {
    const Sums& sums = i == 0 ? all : m_sums[i - 1];
    QueryRow row{TotalKey(std::to_string(i)), GridBlankCells(columns)};
    row.cells[GridColumnOf(columns, "委托号")] = TextCell("0");
    row.cells[GridColumnOf(columns, "本地号")] =
        TextCell(i == 0 ? Format(kTotalLines, sums.rows) : (i == 1 ? kBuySubtotal : kSellSubtotal));
    row.cells[GridColumnOf(columns, "客户号")] = TextCell(i == 0 ? "" : Format(kInAll, sums.rows));
    const std::pair<const char*, int> volumes[] = {
        {"委托量", sums.vol}, {"成交量", sums.cvol}, {"未成交量", sums.nvol}};
    for (const auto& [caption, sum] : volumes)
      for (size_t c = 0; c < columns.size(); ++c)
        if (std::string(columns[c].caption) == caption) row.cells[c] = NumberCell(sum, 0);
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- deal page ---

bool DealListed(const CST::DealData& deal, const DealFilter& filter) {
  return !Differs(filter.contract, deal.contract()) && !Differs(filter.exchange, deal.exch());
}

void CDealRows::Clear() { m_nBuyCount = m_nBuyVolume = m_nSellCount = m_nSellVolume = 0; }

const GridColumns<DealRecord>& DealColumns() {
  using K = GridColumnKind;
  using R = DealRecord;
  static const GridColumns<R> columns = {
      {"成交时间", K::Text, [](const R& r) { return DealTimeText(r.deal.match_time()); }},
      {"成交号", K::Whole, [](const R& r) { return static_cast<double>(ReadTradeNumber(r.deal.sys_match())); }},
      {"客户号", K::Text, [](const R& r) { return r.deal.account_no(); }},
      {"委托号", K::NumberText, [](const R& r) { return r.deal.sys_order(); }},
      {"合约", K::Text, [](const R& r) { return r.deal.contract(); }},
      {"买卖", K::Text, [](const R& r) { return DealSideText(r.deal.bs_flag()); }},
      {"开平", K::Text, [](const R& r) { return OpenCloseText(r.deal.eo_flag()); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.deal.sh_flag()); }},
      {"成交量", K::Whole, [](const R& r) { return r.deal.cvol(); }},
      {"成交价", K::Price, [](const R& r) { return GridCellValue(r.deal.cprice(), r.priceDecimals); }},
      {"本地号", K::Whole, [](const R& r) { return r.deal.local_no(); }},
      {"交易所", K::Text, [](const R& r) { return r.deal.exch(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
  };
  return columns;
}

QueryRow CDealRows::Add(const CST::DealData& d, int priceDecimals, const std::string& accountName) {
  if (CST::IsBuy(d.bs_flag())) {
    ++m_nBuyCount;
    m_nBuyVolume += d.cvol();
  } else {
    ++m_nSellCount;
    m_nSellVolume += d.cvol();
  }
  return {DealRowKey(d), GridCells(DealColumns(), DealRecord{d, priceDecimals, accountName})};
}

std::vector<QueryRow> CDealRows::Totals() const {
  const GridColumns<DealRecord>& columns = DealColumns();
  std::vector<QueryRow> rows;
  const int volumes[3] = {m_nBuyVolume + m_nSellVolume, m_nBuyVolume, m_nSellVolume};
  for (int i = 0; i < 3; ++i) {
    QueryRow row{TotalKey(std::to_string(i)), GridBlankCells(columns)};
    row.cells[GridColumnOf(columns, "成交号")] = TextCell("0");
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

double AveragePrice(double cost, int multiplier, int totalPosition) {
  if (cost <= 0 || totalPosition <= 0 || multiplier <= 0) return 0;
  return cost / multiplier / totalPosition;
}

double FloatingProfit(const CST::PositionData& p, int multiplier, bool hasLast, double last) {
  if (!hasLast || p.total_position() <= 0) return 0;
  const double open = AveragePrice(p.open_cost(), multiplier, p.total_position());
  const double perUnit = CST::IsBuy(p.bs_flag()) ? last - open : open - last;
  return perUnit * p.total_position() * multiplier;
}

const GridColumns<PositionRecord>& PositionColumns() {
  using K = GridColumnKind;
  using R = PositionRecord;
  // A buy position fills the buy columns and shows 0 in the sell columns.
  static const GridColumns<R> columns = {
      {"客户号", K::Text, [](const R& r) { return r.position.account_no(); }},
      {"合约", K::Text, [](const R& r) { return r.position.contract(); }},
      {"买持仓", K::Whole, [](const R& r) { return r.Buy(r.position.total_position()); }},
      {"卖持仓", K::Whole, [](const R& r) { return r.Sell(r.position.total_position()); }},
      {"今买仓", K::Whole, [](const R& r) { return r.Buy(r.position.today_position()); }},
      {"今卖仓", K::Whole, [](const R& r) { return r.Sell(r.position.today_position()); }},
      {"买可平", K::Whole, [](const R& r) { return r.Buy(r.position.total_can_offset()); }},
      {"卖可平", K::Whole, [](const R& r) { return r.Sell(r.position.total_can_offset()); }},
      {"今买可平", K::Whole, [](const R& r) { return r.Buy(r.position.today_can_offset()); }},
      {"今卖可平", K::Whole, [](const R& r) { return r.Sell(r.position.today_can_offset()); }},
      {"买开均价", K::Price, [](const R& r) { return r.Average(r.Buy(r.OpenAverage())); }},
      {"卖开均价", K::Price, [](const R& r) { return r.Average(r.Sell(r.OpenAverage())); }},
      {"买持均价", K::Price, [](const R& r) { return r.Average(r.Buy(r.HoldAverage())); }},
      {"卖持均价", K::Price, [](const R& r) { return r.Average(r.Sell(r.HoldAverage())); }},
      {"持仓盈亏", K::Money, [](const R& r) { return r.position.hold_profit(); }},
      {"浮动盈亏", K::Money, [](const R& r) { return FloatingProfit(r.position, r.multiplier, r.hasLast, r.last); }},
      {"平仓盈亏", K::Money, [](const R& r) { return r.position.drop_profit(); }},
      {"买保证金", K::Money, [](const R& r) { return r.Buy(r.position.hold_margin()); }},
      {"卖保证金", K::Money, [](const R& r) { return r.Sell(r.position.hold_margin()); }},
      {"投保", K::Text, [](const R& r) { return r.position.sh_flag(); }},
      {"交易所", K::Text, [](const R& r) { return r.position.exch(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
  };
  return columns;
}

bool PositionRecord::IsBuy() const { return CST::IsBuy(position.bs_flag()); }

double PositionRecord::OpenAverage() const {
  return AveragePrice(position.open_cost(), multiplier, position.total_position());
}

double PositionRecord::HoldAverage() const {
  return AveragePrice(position.position_cost(), multiplier, position.total_position());
}

GridCellValue PositionRecord::Average(double value) const {
  const int decimals = GridAverageDecimals(contractDecimals);
  return GridCellValue(GridAverageValue(value, decimals), decimals);
}

void CPositionRows::Clear() { m_rows.clear(); }

QueryRow CPositionRows::Add(const CST::PositionData& p, int multiplier, bool hasLast, double last,
                            const std::string& accountName, std::optional<int> contractDecimals) {
  QueryRow row{PositionRowKey(p), GridCells(PositionColumns(), PositionRecord{p, multiplier, hasLast, last, accountName,
                                                                              contractDecimals})};
  m_rows[row.key] = row.cells;
  return row;
}

QueryRow CPositionRows::TotalRow() const {
  // Volumes, profits and margins add up; a sum of average prices means
  // nothing, so those cells stay empty.
  static const char* const kSummed[] = {"买持仓",   "卖持仓",   "今买仓",   "今卖仓",   "买可平",
                                        "卖可平",   "今买可平", "今卖可平", "持仓盈亏", "浮动盈亏",
                                        "平仓盈亏", "买保证金", "卖保证金"};
  static const char* const kEmpty[] = {"买开均价", "卖开均价", "买持均价", "卖持均价"};
  const GridColumns<PositionRecord>& columns = PositionColumns();
  QueryRow row{TotalKey(kTotal), GridBlankCells(columns)};
  for (const char* caption : kSummed) {
    const size_t column = GridColumnOf(columns, caption);
    double sum = 0;
    for (const auto& entry : m_rows) sum += entry.second[column].dValue;
    row.cells[column].dValue = sum;
  }
  for (const char* caption : kEmpty) row.cells[GridColumnOf(columns, caption)] = TextCell("");
  row.cells[GridColumnOf(columns, "客户号")] = TextCell(kTotal);
  row.cells[GridColumnOf(columns, "客户名称")] = TextCell(Format(kTotalCount, RowCount()));
  return row;
}

// --- fund page ---

const GridColumns<FundRecord>& FundColumns() {
  using K = GridColumnKind;
  using R = FundRecord;
  static const GridColumns<R> columns = {
      {"客户号", K::Text, [](const R& r) { return r.fund.account_no(); }},
      {"可用资金", K::Money, [](const R& r) { return r.fund.avail_fund(); }},
      {"动态权益", K::Money, [](const R& r) { return DynamicEquity(r.fund); }},
      {"浮动盈亏", K::Money, [](const R& r) { return r.fund.float_profit(); }},
      {"风险度", K::Text, [](const R& r) { return RiskRatioText(r.fund); }},
      {"预留", K::Whole, [](const R&) { return 0.0; }},
      {"上日结存", K::Money, [](const R& r) { return r.fund.last_remain(); }},
      {"冻结手续费", K::Money, [](const R& r) { return r.fund.frozen_commi(); }},
      {"冻结保证金", K::Money, [](const R& r) { return r.fund.frozen_margin(); }},
      {"保证金", K::Money, [](const R& r) { return r.fund.hold_margin(); }},
      {"出入金", K::Money, [](const R& r) { return r.fund.today_inout(); }},
      {"平仓盈亏", K::Money, [](const R& r) { return r.fund.drop_profit(); }},
      {"手续费", K::Money, [](const R& r) { return r.fund.commi(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
  };
  return columns;
}

QueryRow FundRow(const CST::FundData& f, const std::string& accountName) {
  return {FundRowKey(f), GridCells(FundColumns(), FundRecord{f, accountName})};
}

void CFundTotals::Begin() {
  m_state = State::Pending;
  m_bSending = true;
  m_expected.clear();
  m_latest.clear();
  m_nAnswered = 0;
}

void CFundTotals::Expect(const std::string& account) {
  if (m_state != State::Pending || !m_expected.insert(account).second) return;
  if (m_latest.count(account) != 0) ++m_nAnswered;  // it answered while the queries went out
}

bool CFundTotals::EndSending() {
  m_bSending = false;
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
  if (m_state == State::Idle) return false;
  // A later record of the account (a refresh, a second answer) replaces its
  // earlier one, as its row does, and is not counted again.
  const bool first = m_latest.insert_or_assign(fund.account_no(), fund).second;
  if (m_state == State::Shown) return true;
  if (first && m_expected.count(fund.account_no()) != 0) ++m_nAnswered;
  if (m_bSending || !Complete()) return false;
  m_state = State::Shown;
  return true;
}

bool CFundTotals::Complete() const { return !m_expected.empty() && m_nAnswered == static_cast<int>(m_expected.size()); }

QueryRow CFundTotals::TotalRow() const {
  // Every money column adds up; the risk ratio shows "0.00%" and the name
  // column the number of accounts.
  const GridColumns<FundRecord>& columns = FundColumns();
  QueryRow row{TotalKey(kTotal), GridBlankCells(columns)};
  const std::string noName;
  for (const auto& listed : m_latest) {
    const FundRecord record{listed.second, noName};
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].kind == GridColumnKind::Money) row.cells[c].dValue += columns[c].value(record).number;
  }
  row.cells[GridColumnOf(columns, "客户号")] = TextCell(kTotal);
  row.cells[GridColumnOf(columns, "风险度")] = TextCell("0.00%");
  row.cells[GridColumnOf(columns, "客户名称")] = TextCell(std::to_string(m_latest.size()));
  return row;
}

// --- contract page ---

std::vector<CST::ContractData> CollectContracts(const CGlobleData& store, const std::string& exchange) {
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
