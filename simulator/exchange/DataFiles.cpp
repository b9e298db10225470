/*
 * Reads the simulator's data directory into a MarketData. exchange.txt holds 'key value' lines;
 * the instrument, account, position, bank and bank-account files are '|'-separated tables whose
 * first non-comment line names the columns. Table keeps one file's rows with their file line
 * numbers, and Row checks one row's cells by column name, converting texts to GBK where the record
 * keeps GBK. The first bad value stops loading and is reported as 'file:line: what'. The loaders
 * run in a fixed order, because positions and bank accounts are checked against the accounts,
 * instruments and banks loaded before them.
 */
#include "exchange/DataFiles.h"

#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "auth/PasswordHash.h"
#include "exchange/PriceLimits.h"

namespace sim {

// Converts in one iconv call into a buffer of twice the input plus four bytes. A buffer that ran
// short would make iconv return -1 (E2BIG), so the result fails rather than being cut. Invalid or
// unconvertible input also returns -1, and *out is left unchanged.
bool Utf8ToGbk(const std::string& in, std::string* out) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result(in.size() * 2 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = &result[0];
  std::size_t dstLeft = result.size();
  std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return false;
  // dstLeft is the unused tail of the buffer. For one three-byte UTF-8 character the buffer is 10
  // bytes, GBK writes 2 and dstLeft is 8, so the result is resized to 2.
  result.resize(result.size() - dstLeft);
  *out = result;
  return true;
}

namespace {

// Strips spaces, tabs and carriage returns, so CRLF files read like LF files. An all-blank string
// gives "".
std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) parts.push_back(Trim(cur));
  // getline yields no field after a trailing separator, so it is added here. "a|b|" gives three
  // cells, "a", "b" and "", and the row keeps the width its header declares.
  if (!s.empty() && s.back() == sep) parts.push_back("");
  return parts;
}

// One '|'-separated table: the first line names the columns.
class Table {
 public:
  // Line numbers count every physical line, blank and comment lines included, so errors point at
  // the real file line. The header is the first line that is neither blank nor starts with '#'
  // after trimming. A repeated column name keeps the later index.
  bool Load(const std::string& dir, const std::string& name, std::string* error) {
    file_ = name;
    std::ifstream in(dir + "/" + name);
    if (!in) return Fail(0, "cannot open file", error);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
      ++no;
      std::string t = Trim(line);
      if (t.empty() || t[0] == '#') continue;
      std::vector<std::string> cells = Split(t, '|');
      if (columns_.empty()) {
        for (std::size_t i = 0; i < cells.size(); ++i) columns_[cells[i]] = i;
        width_ = cells.size();
        continue;
      }
      // Every data row must have exactly as many cells as the header. A row with a missing or
      // extra '|' fails with the count found.
      if (cells.size() != width_)
        return Fail(no, "expected " + std::to_string(width_) + " fields, found " + std::to_string(cells.size()), error);
      rows_.push_back(cells);
      lines_.push_back(no);
    }
    if (columns_.empty()) return Fail(0, "no header line", error);
    return true;
  }
  // Must pass before Cell is used: Cell looks columns up with at(), which throws for an unknown
  // name.
  bool Require(const std::vector<std::string>& names, std::string* error) const {
    for (const auto& n : names)
      if (!columns_.count(n)) return Fail(0, "missing column '" + n + "'", error);
    return true;
  }
  std::size_t Rows() const { return rows_.size(); }
  const std::string& Cell(std::size_t row, const std::string& col) const { return rows_[row][columns_.at(col)]; }
  int Line(std::size_t row) const { return lines_[row]; }
  bool Fail(int line, const std::string& what, std::string* error) const {
    *error = file_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
    return false;
  }

 private:
  std::string file_;
  std::map<std::string, std::size_t> columns_;
  std::size_t width_ = 0;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> lines_;
};

// Rejects empty text, trailing characters, out-of-range values (ERANGE) and the inf or nan that
// strtod would otherwise accept.
bool ToDouble(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtod(s.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(*v);
}

bool ToInt(const std::string& s, int* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long x = std::strtol(s.c_str(), &end, 10);
  // long may be wider than int, so the range is checked here. The lower bound is -2147483647, one
  // above the smallest int.
  if (errno != 0 || *end != '\0' || x < -2147483647L || x > 2147483647L) return false;
  *v = static_cast<int>(x);
  return true;
}

// Checks the shape only, eight digits, not the month or day values.
bool IsDate(const std::string& s) { return s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos; }

// Field checks of one row: each returns false after writing the error.
struct Row {
  const Table& t;
  std::size_t r;
  std::string* error;
  // With gbk the text is converted before the length check, so maxLen counts GBK bytes. A name of
  // 20 common Chinese characters is 60 bytes in UTF-8 but 40 in GBK, and passes a 40-byte limit.
  bool Text(const std::string& col, std::size_t maxLen, std::string* out, bool gbk = false) const {
    const std::string& v = t.Cell(r, col);
    if (v.empty()) return t.Fail(t.Line(r), col + " is empty", error);
    std::string conv = v;
    if (gbk && !Utf8ToGbk(v, &conv)) return t.Fail(t.Line(r), col + " is not valid UTF-8 text", error);
    if (conv.size() > maxLen)
      return t.Fail(t.Line(r), col + " longer than " + std::to_string(maxLen) + " bytes", error);
    *out = conv;
    return true;
  }
  // The default min of 0 rejects negatives. The message prints min through to_string, e.g. '>=
  // 0.000000'.
  bool Number(const std::string& col, double* out, double min = 0) const {
    if (!ToDouble(t.Cell(r, col), out) || *out < min)
      return t.Fail(t.Line(r), col + " is not a number >= " + std::to_string(min), error);
    return true;
  }
  bool Integer(const std::string& col, int* out, int min = 0) const {
    if (!ToInt(t.Cell(r, col), out) || *out < min)
      return t.Fail(t.Line(r), col + " is not an integer >= " + std::to_string(min), error);
    return true;
  }
  bool Fail(const std::string& what) const { return t.Fail(t.Line(r), what, error); }
};

bool LoadSettings(const std::string& dir, MarketData* d, std::string* error) {
  const std::string name = "exchange.txt";
  std::ifstream in(dir + "/" + name);
  if (!in) {
    *error = name + ": cannot open file";
    return false;
  }
  std::map<std::string, std::string> kv;
  std::string line;
  int no = 0;
  // The key runs to the first space or tab and the rest, trimmed, is the value. A repeated key
  // keeps its last value. A line that is only a key is an error.
  while (std::getline(in, line)) {
    ++no;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) {
      *error = name + ":" + std::to_string(no) + ": expected 'key value'";
      return false;
    }
    kv[t.substr(0, sp)] = Trim(t.substr(sp + 1));
  }
  auto need = [&](const std::string& key, std::size_t maxLen, std::string* out) {
    auto it = kv.find(key);
    if (it == kv.end() || it->second.empty() || it->second.size() > maxLen) {
      *error = name + ": '" + key + "' missing or longer than " + std::to_string(maxLen);
      return false;
    }
    *out = it->second;
    return true;
  };
  if (!need("broker_id", 10, &d->brokerId) || !need("trading_day", 8, &d->tradingDay)) return false;
  if (!IsDate(d->tradingDay)) {
    *error = name + ": trading_day is not YYYYMMDD";
    return false;
  }
  // md_user and system_name are optional and fall back to fixed defaults. The system name is
  // limited to 40 bytes after GBK conversion.
  d->mdUser = kv.count("md_user") ? kv["md_user"] : "zephtrader";
  std::string sys = kv.count("system_name") ? kv["system_name"] : "Kestrum";
  if (!Utf8ToGbk(sys, &d->systemName) || d->systemName.size() > 40) {
    *error = name + ": system_name is not valid UTF-8 or longer than 40 bytes";
    return false;
  }
  return true;
}

bool LoadInstruments(const std::string& dir, MarketData* d, std::string* error) {
  Table t;
  if (!t.Load(dir, "instruments.txt", error)) return false;
  if (!t.Require({"instrument",
                  "exchange",
                  "product",
                  "name",
                  "tick",
                  "multiple",
                  "long_margin",
                  "short_margin",
                  "open_by_money",
                  "open_by_volume",
                  "close_by_money",
                  "close_by_volume",
                  "close_today_by_money",
                  "close_today_by_volume",
                  "pre_settlement",
                  "pre_close",
                  "upper_limit",
                  "lower_limit",
                  "pre_open_interest",
                  "delivery",
                  "start_deliv",
                  "end_deliv",
                  "max_volume"},
                 error))
    return false;
  static const std::set<std::string> exchanges = {"SHFE", "DCE", "CZCE", "CFFEX"};
  std::set<std::string> seen;
  for (std::size_t r = 0; r < t.Rows(); ++r) {
    Row row{t, r, error};
    InstrumentData i;
    int delivery = 0;
    // The || chain stops at the first failing field, whose check has already written *error.
    // Numbers default to a minimum of 0; multiple and max_volume must be at least 1.
    if (!row.Text("instrument", 30, &i.id) || !row.Text("exchange", 8, &i.exchange) ||
        !row.Text("product", 30, &i.product) || !row.Text("name", 40, &i.name, true) || !row.Number("tick", &i.tick) ||
        !row.Integer("multiple", &i.multiple, 1) || !row.Number("long_margin", &i.longMargin) ||
        !row.Number("short_margin", &i.shortMargin) || !row.Number("open_by_money", &i.openByMoney) ||
        !row.Number("open_by_volume", &i.openByVolume) || !row.Number("close_by_money", &i.closeByMoney) ||
        !row.Number("close_by_volume", &i.closeByVolume) || !row.Number("close_today_by_money", &i.closeTodayByMoney) ||
        !row.Number("close_today_by_volume", &i.closeTodayByVolume) ||
        !row.Number("pre_settlement", &i.preSettlement) || !row.Number("pre_close", &i.preClose) ||
        !row.Number("upper_limit", &i.upperLimit) || !row.Number("lower_limit", &i.lowerLimit) ||
        !row.Number("pre_open_interest", &i.preOpenInterest) || !row.Integer("delivery", &delivery) ||
        !row.Text("start_deliv", 8, &i.startDeliv) || !row.Text("end_deliv", 8, &i.endDeliv) ||
        !row.Integer("max_volume", &i.maxVolume, 1))
      return false;
    if (!exchanges.count(i.exchange)) return row.Fail("exchange must be SHFE, DCE, CZCE or CFFEX");
    if (!seen.insert(i.id).second) return row.Fail("instrument " + i.id + " listed twice");
    // Rejects zero, negative and any tick below 1e-6.
    if (i.tick <= 0 || i.tick < 1e-6) return row.Fail("tick must be positive");
    // Ratios are already at least 0 from Number, so each margin ratio lies in [0, 1).
    if (i.longMargin >= 1 || i.shortMargin >= 1) return row.Fail("margin ratios must be below 1");
    {
      // In the units the exchange trades in, by the rule it trades by.
      const std::int64_t scale = PriceScale(i.tick);
      std::int64_t tick = 0, preSettle = 0;
      PriceLimits limits;
      const char* problem = "limits and pre-settlement must be on the tick grid";
      // Tick, pre-settlement and both limits are turned into integer units at the tick's scale. If
      // any conversion fails, the preset grid message is reported. Otherwise limits.Problem judges
      // them, and nullptr means they pass.
      if (PriceUnits(i.tick, scale, &tick) && PriceUnits(i.preSettlement, scale, &preSettle) &&
          PriceUnits(i.lowerLimit, scale, &limits.lower) && PriceUnits(i.upperLimit, scale, &limits.upper))
        problem = limits.Problem(preSettle, tick);
      if (problem != nullptr) return row.Fail(problem);
    }
    // delivery is YYYYMM with a month from 1 to 12. For 210003 it stores year 2100 and month 3;
    // 210013 fails.
    if (delivery < 190001 || delivery > 299912 || delivery % 100 < 1 || delivery % 100 > 12)
      return row.Fail("delivery is not YYYYMM");
    i.deliveryYear = delivery / 100;
    i.deliveryMonth = delivery % 100;
    if (!IsDate(i.startDeliv) || !IsDate(i.endDeliv)) return row.Fail("delivery dates are not YYYYMMDD");
    d->instruments.push_back(i);
  }
  // A directory without any instrument row fails, with no line number. Accounts, positions and
  // banks may be empty.
  if (d->instruments.empty()) return t.Fail(0, "no instruments", error);
  return true;
}

bool LoadAccounts(const std::string& dir, MarketData* d, std::string* error) {
  Table t;
  if (!t.Load(dir, "accounts.txt", error)) return false;
  if (!t.Require({"account", "password", "name", "funds", "id_card", "telephone", "address"}, error)) return false;
  std::set<std::string> seen;
  for (std::size_t r = 0; r < t.Rows(); ++r) {
    Row row{t, r, error};
    AccountData a;
    if (!row.Text("account", 15, &a.id) || !row.Text("password", 200, &a.passwordLine) ||
        !row.Text("name", 80, &a.name, true) || !row.Number("funds", &a.funds) || !row.Text("id_card", 50, &a.idCard) ||
        !row.Text("telephone", 40, &a.telephone) || !row.Text("address", 100, &a.address, true))
      return false;
    // The password cell must already be a hash line as IsPasswordLine accepts it; plain passwords
    // are refused.
    if (!IsPasswordLine(a.passwordLine))
      return row.Fail("password is not a salted hash line (make one with sim-passwd)");
    if (!seen.insert(a.id).second) return row.Fail("account " + a.id + " listed twice");
    d->accounts.push_back(a);
  }
  return true;
}

bool LoadPositions(const std::string& dir, MarketData* d, std::string* error) {
  Table t;
  if (!t.Load(dir, "positions.txt", error)) return false;
  if (!t.Require({"account", "instrument", "direction", "hedge", "volume"}, error)) return false;
  // Lookup sets built from what LoadAccounts and LoadInstruments stored, so this must run after
  // both.
  std::set<std::string> accounts, instruments;
  for (const auto& a : d->accounts) accounts.insert(a.id);
  for (const auto& i : d->instruments) instruments.insert(i.id);
  for (std::size_t r = 0; r < t.Rows(); ++r) {
    Row row{t, r, error};
    YdPositionData p;
    std::string dir2, hedge;
    if (!row.Text("account", 15, &p.account) || !row.Text("instrument", 30, &p.instrument) ||
        !row.Text("direction", 5, &dir2) || !row.Text("hedge", 5, &hedge) || !row.Integer("volume", &p.volume, 1))
      return false;
    if (!accounts.count(p.account)) return row.Fail("unknown account " + p.account);
    if (!instruments.count(p.instrument)) return row.Fail("unknown instrument " + p.instrument);
    // The words map to the codes the position records use: long is '2', short is '3', spec is '1'
    // and hedge is '3'. Any other word fails the row.
    if (dir2 == "long")
      p.direction = '2';
    else if (dir2 == "short")
      p.direction = '3';
    else
      return row.Fail("direction must be long or short");
    if (hedge == "spec")
      p.hedge = '1';
    else if (hedge == "hedge")
      p.hedge = '3';
    else
      return row.Fail("hedge must be spec or hedge");
    d->positions.push_back(p);
  }
  return true;
}

bool LoadBanks(const std::string& dir, MarketData* d, std::string* error) {
  Table t;
  if (!t.Load(dir, "banks.txt", error)) return false;
  if (!t.Require({"bank_id", "branch_id", "name"}, error)) return false;
  for (std::size_t r = 0; r < t.Rows(); ++r) {
    Row row{t, r, error};
    BankData b;
    if (!row.Text("bank_id", 3, &b.id) || !row.Text("branch_id", 4, &b.branch) || !row.Text("name", 100, &b.name, true))
      return false;
    d->banks.push_back(b);
  }
  Table a;
  // The second table may only name accounts and bank ids that are already loaded, so the banks.txt
  // rows above are read first.
  if (!a.Load(dir, "bank_accounts.txt", error)) return false;
  if (!a.Require({"account", "bank_id", "branch_id", "bank_account", "type"}, error)) return false;
  std::set<std::string> accounts, banks;
  for (const auto& x : d->accounts) accounts.insert(x.id);
  for (const auto& x : d->banks) banks.insert(x.id);
  for (std::size_t r = 0; r < a.Rows(); ++r) {
    Row row{a, r, error};
    BankAccountData b;
    std::string type;
    if (!row.Text("account", 15, &b.account) || !row.Text("bank_id", 3, &b.bankId) ||
        !row.Text("branch_id", 4, &b.branch) || !row.Text("bank_account", 40, &b.bankAccount) ||
        !row.Text("type", 1, &type))
      return false;
    if (!accounts.count(b.account)) return row.Fail("unknown account " + b.account);
    if (!banks.count(b.bankId)) return row.Fail("unknown bank " + b.bankId);
    // Text with maxLen 1 already limits type to one byte; this limits it to 1, 2 or 3, kept as the
    // character.
    if (type != "1" && type != "2" && type != "3") return row.Fail("type must be 1, 2 or 3");
    b.accType = type[0];
    d->bankAccounts.push_back(b);
  }
  return true;
}

}  // namespace

// Loads into a local copy and moves it into *data only when every file passes, so a failure leaves
// *data as it was. *error then holds the first failure met.
bool LoadMarketData(const std::string& dir, MarketData* data, std::string* error) {
  MarketData d;
  if (!LoadSettings(dir, &d, error) || !LoadInstruments(dir, &d, error) || !LoadAccounts(dir, &d, error) ||
      !LoadPositions(dir, &d, error) || !LoadBanks(dir, &d, error))
    return false;
  *data = std::move(d);
  return true;
}

}  // namespace sim
