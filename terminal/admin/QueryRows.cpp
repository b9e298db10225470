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
  return RowKey({key.account_no, key.exch, key.sys_order, key.sys_match});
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
  std::string time = match_time.size() < 8 ? "0" + match_time : match_time;
  return (time > "20:00:00" ? "A " : "B ") + time;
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
  CST::ContractData data;
  if (store.FindContract(contract, &data)) return data.decimal();
  int32_t multiplier = 1, digits = 0;
  CGlobleData::GetPriceDigits(value, multiplier, digits);
  return digits;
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

void COrderRows::Clear() { m_nBuyVolume = m_nSellVolume = 0; }

QueryRow COrderRows::Add(const CST::OrderData& o, int priceDecimals, const std::string& accountName) {
  (CST::IsBuy(o.bs_flag()) ? m_nBuyVolume : m_nSellVolume) += o.vol();
  const std::string status = CST::StatusText(o.status());
  const std::string hedge = CST::ShFlagText(o.sh_flag());
  QueryRow row{OrderRowKey(o), {}};
  if (m_page == Page::Orders) {
    row.cells = {TextCell(o.order_time()),
                 GridNumberTextCell(o.sys_order()),
                 NumberCell(o.local_no(), 0),
                 TextCell(o.account_no()),
                 TextCell(accountName),
                 TextCell(o.contract()),
                 TextCell(status),
                 TextCell(OrderSideText(o.bs_flag())),
                 TextCell(OpenCloseText(o.eo_flag())),
                 NumberCell(o.vol(), 0),
                 NumberCell(o.price(), priceDecimals),
                 NumberCell(o.cvol(), 0),
                 NumberCell(o.cprice(), priceDecimals),
                 NumberCell(o.nvol(), 0),
                 TextCell(hedge),
                 TextCell(o.order_time()),
                 TextCell(o.del_time()),
                 TextCell(o.exch())};
  } else {
    row.cells = {TextCell(o.order_time()),
                 GridNumberTextCell(o.sys_order()),
                 NumberCell(o.local_no(), 0),
                 TextCell(o.account_no()),
                 TextCell(o.contract()),
                 TextCell(status),
                 TextCell(OrderSideText(o.bs_flag())),
                 TextCell(OpenCloseText(o.eo_flag())),
                 NumberCell(o.vol(), 0),
                 NumberCell(o.price(), priceDecimals),
                 TextCell(hedge),
                 TextCell(o.order_time()),
                 TextCell(o.exch()),
                 TextCell(o.status_msg()),
                 TextCell(accountName)};
  }
  return row;
}

std::vector<QueryRow> COrderRows::Totals() const {
  // Columns 5.. : texts, then the order page's five numbers (the rejected
  // page's two), then texts to the end.
  const size_t firstNumber = m_page == Page::Orders ? 9 : 8;
  const size_t numbers = m_page == Page::Orders ? 5 : 2;
  const size_t cells = m_page == Page::Orders ? 18 : 15;
  std::vector<QueryRow> rows;
  for (int i = 0; i < 3; ++i) {
    QueryRow row{TotalKey(std::to_string(i)), {}};
    row.cells.push_back(TextCell(""));
    row.cells.push_back(TextCell("0"));
    row.cells.push_back(
        TextCell(i == 0 ? Format(kTotalLines, m_nBuyVolume + m_nSellVolume) : (i == 1 ? kBuySubtotal : kSellSubtotal)));
    row.cells.push_back(TextCell(i == 0 ? "" : Format(kInAll, i == 1 ? m_nBuyVolume : m_nSellVolume)));
    for (size_t c = 4; c < cells; ++c) {
      const bool number = c >= firstNumber && c < firstNumber + numbers;
      row.cells.push_back(number ? NumberCell(0, 0) : TextCell(""));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- deal page ---

bool DealListed(const CST::DealData& deal, const DealFilter& filter) {
  return !Differs(filter.contract, deal.contract()) && !Differs(filter.exchange, deal.exch());
}

void CDealRows::Clear() { m_nBuyCount = m_nBuyVolume = m_nSellCount = m_nSellVolume = 0; }

QueryRow CDealRows::Add(const CST::DealData& d, int priceDecimals, const std::string& accountName) {
  if (CST::IsBuy(d.bs_flag())) {
    ++m_nBuyCount;
    m_nBuyVolume += d.cvol();
  } else {
    ++m_nSellCount;
    m_nSellVolume += d.cvol();
  }
  QueryRow row{DealRowKey(d), {}};
  row.cells = {TextCell(DealTimeText(d.match_time())),
               NumberCell(static_cast<double>(ReadTradeNumber(d.sys_match())), 0),
               TextCell(d.account_no()),
               GridNumberTextCell(d.sys_order()),
               TextCell(d.contract()),
               TextCell(DealSideText(d.bs_flag())),
               TextCell(OpenCloseText(d.eo_flag())),
               TextCell(CST::ShFlagText(d.sh_flag())),
               NumberCell(d.cvol(), 0),
               NumberCell(d.cprice(), priceDecimals),
               NumberCell(d.local_no(), 0),
               TextCell(d.exch()),
               TextCell(accountName)};
  return row;
}

std::vector<QueryRow> CDealRows::Totals() const {
  std::vector<QueryRow> rows;
  const int volumes[3] = {m_nBuyVolume + m_nSellVolume, m_nBuyVolume, m_nSellVolume};
  for (int i = 0; i < 3; ++i) {
    QueryRow row{TotalKey(std::to_string(i)), {}};
    row.cells.push_back(TextCell(""));
    row.cells.push_back(TextCell("0"));
    row.cells.push_back(
        TextCell(i == 0 ? Format(kTotalLines, m_nBuyCount + m_nSellCount) : (i == 1 ? kBuySubtotal : kSellSubtotal)));
    for (int c = 4; c <= 8; ++c) row.cells.push_back(TextCell(""));
    row.cells.push_back(NumberCell(volumes[i], 0));
    row.cells.push_back(NumberCell(0, 0));
    row.cells.push_back(NumberCell(0, 0));
    row.cells.push_back(TextCell(""));
    row.cells.push_back(TextCell(i == 0 ? "" : Format(kInAll, i == 1 ? m_nBuyCount : m_nSellCount)));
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

void CPositionRows::Clear() { m_rows.clear(); }

QueryRow CPositionRows::Add(const CST::PositionData& p, int multiplier, bool hasLast, double last,
                            const std::string& accountName) {
  const bool buy = CST::IsBuy(p.bs_flag());
  const int side = buy ? 0 : 1;
  QueryRow row{PositionRowKey(p), {}};
  Contribution& mine = m_rows[row.key];
  mine = Contribution();
  row.cells.push_back(TextCell(p.account_no()));
  row.cells.push_back(TextCell(p.contract()));
  const int volumes[4] = {p.total_position(), p.today_position(), p.total_can_offset(), p.today_can_offset()};
  for (int v = 0; v < 4; ++v) {
    mine.volumes[v * 2 + side] = volumes[v];
    row.cells.push_back(NumberCell(buy ? volumes[v] : 0, 0));
    row.cells.push_back(NumberCell(buy ? 0 : volumes[v], 0));
  }
  const double open = AveragePrice(p.open_cost(), multiplier, p.total_position());
  const double hold = AveragePrice(p.position_cost(), multiplier, p.total_position());
  row.cells.push_back(NumberCell(buy ? open : 0, 2));
  row.cells.push_back(NumberCell(buy ? 0 : open, 2));
  row.cells.push_back(NumberCell(buy ? hold : 0, 2));
  row.cells.push_back(NumberCell(buy ? 0 : hold, 2));
  row.cells.push_back(NumberCell(p.hold_profit(), 2));
  row.cells.push_back(NumberCell(FloatingProfit(p, multiplier, hasLast, last), 2));
  row.cells.push_back(NumberCell(p.drop_profit(), 2));
  mine.margin[side] = p.hold_margin();
  row.cells.push_back(NumberCell(buy ? p.hold_margin() : 0, 2));
  row.cells.push_back(NumberCell(buy ? 0 : p.hold_margin(), 2));
  row.cells.push_back(TextCell(p.sh_flag()));
  row.cells.push_back(TextCell(p.exch()));
  row.cells.push_back(TextCell(accountName));
  return row;
}

QueryRow CPositionRows::TotalRow() const {
  Contribution sum;
  for (const auto& entry : m_rows) {
    for (int v = 0; v < 8; ++v) sum.volumes[v] += entry.second.volumes[v];
    sum.margin[0] += entry.second.margin[0];
    sum.margin[1] += entry.second.margin[1];
  }
  QueryRow row{TotalKey(kTotal), {}};
  row.cells.push_back(TextCell(kTotal));
  row.cells.push_back(TextCell(""));
  for (int v = 0; v < 8; ++v) row.cells.push_back(NumberCell(sum.volumes[v], 0));
  for (int c = 11; c <= 17; ++c) row.cells.push_back(NumberCell(0, 2));
  row.cells.push_back(NumberCell(sum.margin[0], 2));
  row.cells.push_back(NumberCell(sum.margin[1], 2));
  row.cells.push_back(TextCell(""));
  row.cells.push_back(TextCell(""));
  row.cells.push_back(TextCell(Format(kTotalCount, RowCount())));
  return row;
}

// --- fund page ---

QueryRow FundRow(const CST::FundData& f, const std::string& accountName) {
  QueryRow row{FundRowKey(f), {}};
  row.cells = {TextCell(f.account_no()),         NumberCell(f.avail_fund(), 2),
               NumberCell(DynamicEquity(f), 2),  NumberCell(f.float_profit(), 2),
               TextCell(RiskRatioText(f)),       NumberCell(0, 0),
               NumberCell(f.last_remain(), 2),   NumberCell(f.frozen_commi(), 2),
               NumberCell(f.frozen_margin(), 2), NumberCell(f.hold_margin(), 2),
               NumberCell(f.today_inout(), 2),   NumberCell(f.drop_profit(), 2),
               NumberCell(f.commi(), 2),         TextCell(accountName)};
  return row;
}

void CFundTotals::Begin() {
  m_bSumAll = true;
  m_bSending = true;
  m_expected.clear();
  m_latest.clear();
  m_nAnswered = 0;
}

void CFundTotals::Expect(const std::string& account) {
  if (!m_bSumAll || !m_expected.insert(account).second) return;
  if (m_latest.count(account) != 0) ++m_nAnswered;  // it answered while the queries went out
}

bool CFundTotals::EndSending() {
  m_bSending = false;
  if (!Complete()) return false;
  m_bSumAll = false;
  return true;
}

void CFundTotals::Cancel() {
  m_bSumAll = false;
  m_bSending = false;
  m_expected.clear();
  m_latest.clear();
  m_nAnswered = 0;
}

bool CFundTotals::Add(const CST::FundData& fund) {
  if (!m_bSumAll) return false;
  // A later record of the account (a refresh, a second answer) replaces its
  // earlier one, as its row does, and is not counted again.
  if (m_latest.insert_or_assign(fund.account_no(), fund).second && m_expected.count(fund.account_no()) != 0)
    ++m_nAnswered;
  if (m_bSending || !Complete()) return false;
  m_bSumAll = false;
  return true;
}

bool CFundTotals::Complete() const { return !m_expected.empty() && m_nAnswered == static_cast<int>(m_expected.size()); }

QueryRow CFundTotals::TotalRow() const {
  double sums[10] = {};
  for (const std::string& account : m_expected) {
    auto it = m_latest.find(account);
    if (it == m_latest.end()) continue;
    const CST::FundData& f = it->second;
    const double values[10] = {f.avail_fund(),    DynamicEquity(f), f.float_profit(), f.last_remain(), f.frozen_commi(),
                               f.frozen_margin(), f.hold_margin(),  f.today_inout(),  f.drop_profit(), f.commi()};
    for (int i = 0; i < 10; ++i) sums[i] += values[i];
  }
  QueryRow row{TotalKey(kTotal), {}};
  row.cells.push_back(TextCell(kTotal));
  for (int i = 0; i < 3; ++i) row.cells.push_back(NumberCell(sums[i], 2));
  row.cells.push_back(TextCell("0.00%"));
  row.cells.push_back(NumberCell(0, 0));
  for (int i = 3; i < 10; ++i) row.cells.push_back(NumberCell(sums[i], 2));
  row.cells.push_back(TextCell(std::to_string(Expected())));
  return row;
}

// --- contract page ---

std::vector<CST::ContractData> CollectContracts(const CGlobleData& store, const std::string& exchange) {
  return store.CopyContracts([&](const CST::ContractData& c) { return !Differs(exchange, c.exch()); });
}

QueryRow ContractRow(const CST::ContractData& c) {
  QueryRow row{ContractRowKey(c), {}};
  row.cells = {TextCell(c.exch()),
               TextCell(CGlobleData::GetExchText(c.exch())),
               TextCell(c.contract()),
               NumberCell(c.hands(), 0),
               NumberCell(c.step(), c.decimal()),
               TextCell(c.contract_name())};
  return row;
}

}  // namespace query
