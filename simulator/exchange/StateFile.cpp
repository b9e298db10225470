// The state file: the exchange's state as text, made safe on disk before the
// events of a change are delivered (appended as changes, written whole now
// and then), and read back at the start.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exchange/ExchangeImpl.h"
#include "state/StateTrailer.h"
#include "state/StateWriter.h"

namespace sim {

// ---- state file --------------------------------------------------------------------
//
// Text, one record a line, fields separated by one blank; doubles in %.17g,
// CTP records as the hex of their bytes, closed by the end line of
// state/StateTrailer.h:
//   kestrum-sim-state 3
//   day YYYYMMDD
//   next SYS TRADE LOCAL SERIAL SESSION
//   saves N                                   the last save folded into these lines
//   instrument ID PRESETTLE PRECLOSE UPPER LOWER TRADED LAST OPEN HIGH LOW VOLUME TURNOVER OI PRE_OI
//   book ID NBIDS (PX VOL)... NASKS (PX VOL)...        prices in tick units of the scale
//   account ID FUNDS DEPOSIT WITHDRAW CLOSEPROFIT COMMISSION MAXORDERREF CONFIRMED
//   position ACCOUNT INSTRUMENT DIR HEDGE YDSTART YD TODAY FROZENYD FROZENTODAY TODAYOPENAMOUNT
//            OPENVOL CLOSEVOL OPENAMOUNT CLOSEAMOUNT CLOSEPROFIT COMMISSION
//   order ACCOUNT INSTRUMENT WORKING ANYPRICE LIMIT FROZENYD FROZENTODAY MARGIN COMMISSION
//         CLOSESINSTRUMENT CLOSESDIR CLOSESHEDGE RECORD
//   trade ACCOUNT RECORD
//   transfer ACCOUNT RECORD
//   end LINES CHECKSUM
//   + CHECKSUM LINE        a change since: one of the lines above,
//                          each replacing the record of its key (trades and
//                          transfers are added), or "order-at INDEX ..." with
//                          an order's fields, the order of that place in the
//                          day's list (the next place: a new order)
//   = SAVE LINES CHECKSUM  closes the changes of save SAVE (N + 1, N + 2, ...)
// Earlier versions: 2 has no saves line and no closing lines (each change
// stands alone), 1 has no end line either.

namespace {

const char kStateHeader[] = "kestrum-sim-state 3";
const char kStateHeaderWithoutSaves[] = "kestrum-sim-state 2";
const char kStateHeaderWithoutEnd[] = "kestrum-sim-state 1";
// Changes appended before the file is written whole again (and at least as
// many as the file had lines when it was last written whole).
const std::size_t kAppendsBeforeRewrite = 4096;

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

template <class R>
std::string Hex(const R& record) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
  std::string out;
  out.reserve(2 * sizeof record);
  for (std::size_t i = 0; i < sizeof record; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

template <class R>
bool FromHex(const std::string& text, R* record) {
  if (text.size() != 2 * sizeof(R)) return false;
  unsigned char* p = reinterpret_cast<unsigned char*>(record);
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < sizeof(R); ++i) {
    int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    p[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

// The words of one line, read in order; a failed read sets `bad`.
struct Words {
  std::vector<std::string> w;
  std::size_t next = 0;
  bool bad = false;

  explicit Words(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      if (j > i) w.push_back(line.substr(i, j - i));
      i = j + 1;
    }
  }
  std::string Text() {
    if (next >= w.size()) {
      bad = true;
      return std::string();
    }
    return w[next++];
  }
  long long Int() {
    std::string t = Text();
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0') bad = true;
    return v;
  }
  double Real() {
    std::string t = Text();
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || !std::isfinite(v)) bad = true;
    return v;
  }
  bool Done() const { return !bad && next == w.size(); }
};

std::string PosText(const PosKey& k, const std::vector<Instrument>& instruments) {
  return instruments[std::get<0>(k)].d.id + " " + std::to_string(static_cast<int>(std::get<1>(k))) + " " +
         std::to_string(static_cast<int>(std::get<2>(k)));
}

std::string InstrumentLine(const Instrument& in) {
  return "instrument " + in.d.id + " " + std::to_string(in.preSettle) + " " + std::to_string(in.preClose) + " " +
         std::to_string(in.limits.upper) + " " + std::to_string(in.limits.lower) + " " + (in.traded ? "1" : "0") + " " +
         std::to_string(in.last) + " " + std::to_string(in.open) + " " + std::to_string(in.high) + " " +
         std::to_string(in.low) + " " + std::to_string(in.volume) + " " + Num(in.turnover) + " " +
         Num(in.openInterest) + " " + Num(in.d.preOpenInterest);
}

std::string BookLine(const Instrument& in) {
  std::string out = "book " + in.d.id;
  for (const auto* side : {&in.bids, &in.asks}) {
    out += " " + std::to_string(side->size());
    for (const PxLevel& l : *side) out += " " + std::to_string(l.px) + " " + std::to_string(l.vol);
  }
  return out;
}

std::string AccountLine(const Account& a) {
  return "account " + a.d.id + " " + Num(a.d.funds) + " " + Num(a.deposit) + " " + Num(a.withdraw) + " " +
         Num(a.closeProfit) + " " + Num(a.commission) + " " + std::to_string(a.maxOrderRef) + " " +
         (a.confirmed ? "1" : "0");
}

std::string PositionLine(const Account& a, const PosKey& k, const Position& p,
                         const std::vector<Instrument>& instruments) {
  return "position " + a.d.id + " " + PosText(k, instruments) + " " + std::to_string(p.ydStart) + " " +
         std::to_string(p.yd) + " " + std::to_string(p.today) + " " + std::to_string(p.frozenYd) + " " +
         std::to_string(p.frozenToday) + " " + Num(p.todayOpenAmount) + " " + std::to_string(p.openVolume) + " " +
         std::to_string(p.closeVolume) + " " + Num(p.openAmount) + " " + Num(p.closeAmount) + " " + Num(p.closeProfit) +
         " " + Num(p.commission);
}

// An order's fields after its kind ("order " or "order-at INDEX ").
std::string OrderFields(const Order& o, const std::vector<Instrument>& instruments) {
  return o.account + " " + instruments[o.instrument].d.id + " " + (o.working ? "1" : "0") + " " +
         (o.anyPrice ? "1" : "0") + " " + std::to_string(o.limit) + " " + std::to_string(o.frozenYd) + " " +
         std::to_string(o.frozenToday) + " " + Num(o.marginPerLot) + " " + Num(o.commissionPerLot) + " " +
         PosText(o.closes, instruments) + " " + Hex(o.f);
}

// The nth blank-separated word of a line and where the rest starts.
std::string WordAt(const std::string& line, int n, std::size_t* restAt = nullptr) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find(' ', at);
    if (at == std::string::npos) return std::string();
    ++at;
  }
  std::size_t end = line.find(' ', at);
  if (restAt) *restAt = end == std::string::npos ? line.size() : end + 1;
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The lines of a state file of this version, its appended changes folded in,
// as the file written whole: each record once, as its last change left it.
// Works on the text alone, so that it needs no lock of the market.
class Fold {
 public:
  bool Apply(const std::string& line, std::string* why) {
    const std::string kind = WordAt(line, 0);
    if (kind == "day") {
      m_day = line;
    } else if (kind == "next") {
      m_next = line;
    } else if (kind == "saves") {
      // Text numbers it
    } else if (kind == "instrument" || kind == "book") {
      auto& lines = Keyed(m_instruments, m_instrumentOrder, WordAt(line, 1));
      (kind == "instrument" ? lines.first : lines.second) = line;
    } else if (kind == "account" || kind == "position" || kind == "trade" || kind == "transfer") {
      auto found = m_accounts.find(WordAt(line, 1));
      if (found == m_accounts.end()) {
        m_accountOrder.push_back(WordAt(line, 1));
        found = m_accounts.emplace(WordAt(line, 1), AccountLines()).first;
      }
      AccountLines& a = found->second;
      if (kind == "account") {
        a.line = line;
      } else if (kind == "position") {
        std::size_t restAt = 0;
        WordAt(line, 4, &restAt);
        const std::string key = line.substr(0, restAt);
        if (a.positions.emplace(key, line).second)
          a.positionOrder.push_back(key);
        else
          a.positions[key] = line;
      } else {
        (kind == "trade" ? a.trades : a.transfers).push_back(line);
      }
    } else if (kind == "order") {
      m_orders.push_back(line);
    } else if (kind == "order-at") {
      std::size_t restAt = 0;
      const std::string index = WordAt(line, 1, &restAt);
      char* end = nullptr;
      const unsigned long long i = std::strtoull(index.c_str(), &end, 10);
      if (index.empty() || *end != '\0' || i > m_orders.size()) {
        *why = "order-at beyond the orders";
        return false;
      }
      const std::string order = "order " + line.substr(restAt);
      if (i == m_orders.size())
        m_orders.push_back(order);
      else
        m_orders[i] = order;
    } else if (!line.empty()) {
      *why = "unknown record " + kind;
      return false;
    }
    return true;
  }

  // The lines folded, as the file written whole behind save number `saves`.
  std::string Text(std::uint64_t saves) const {
    std::string out = std::string(kStateHeader) + "\n";
    auto put = [&](const std::string& line) {
      if (!line.empty()) out += line + "\n";
    };
    put(m_day);
    put(m_next);
    put("saves " + std::to_string(saves));
    for (const std::string& id : m_instrumentOrder) {
      put(m_instruments.at(id).first);
      put(m_instruments.at(id).second);
    }
    for (const std::string& id : m_accountOrder) {
      const AccountLines& a = m_accounts.at(id);
      put(a.line);
      for (const std::string& key : a.positionOrder) put(a.positions.at(key));
      for (const std::string& t : a.trades) put(t);
      for (const std::string& t : a.transfers) put(t);
    }
    for (const std::string& o : m_orders) put(o);
    return out + EndLine(out);
  }

 private:
  struct AccountLines {
    std::string line;
    std::vector<std::string> positionOrder;
    std::map<std::string, std::string> positions;
    std::vector<std::string> trades, transfers;
  };
  template <class Map>
  static typename Map::mapped_type& Keyed(Map& map, std::vector<std::string>& order, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) {
      order.push_back(key);
      it = map.emplace(key, typename Map::mapped_type()).first;
    }
    return it->second;
  }

  std::string m_day, m_next;
  std::vector<std::string> m_instrumentOrder;
  std::map<std::string, std::pair<std::string, std::string>> m_instruments;
  std::vector<std::string> m_accountOrder;
  std::map<std::string, AccountLines> m_accounts;
  std::vector<std::string> m_orders;
};

// The number N of a file's "saves N" line among the lines before its end
// line; false when there is none.
bool SavesOf(const std::string& file, std::size_t bodySize, std::uint64_t* saves) {
  for (std::size_t at = 0; at < bodySize;) {
    const std::size_t nl = file.find('\n', at);
    if (file.compare(at, 6, "saves ") == 0) {
      const std::string n = file.substr(at + 6, nl - at - 6);
      char* end = nullptr;
      *saves = std::strtoull(n.c_str(), &end, 10);
      return !n.empty() && *end == '\0' && n[0] != '-';
    }
    at = nl + 1;
  }
  return false;
}

// The records of a state file of this version: the lines before its end line
// and behind them the changes of its whole saves. *saves: the number of the
// last one; *leftOut: the lines of a last save cut short.
bool RecordsOf(const std::string& file, std::string* records, std::uint64_t* saves, std::size_t* leftOut,
               std::string* why) {
  std::size_t bodySize = 0, restAt = 0;
  if (!CheckEndLine(file, &bodySize, &restAt, why)) return false;
  std::uint64_t folded = 0;
  if (!SavesOf(file, bodySize, &folded)) {
    *why = "no saves line before the end line";
    return false;
  }
  Saves read;
  if (!ReadSaves(file, restAt, folded + 1, &read, why)) return false;
  *records = file.substr(0, bodySize) + read.changes;
  *saves = read.last;
  *leftOut = read.leftOut;
  return true;
}

// Folds a file of this version, as far as its appends reach, into its whole
// text.
bool FoldFile(const std::string& file, std::string* out, std::string* why) {
  if (file.compare(0, sizeof kStateHeader, std::string(kStateHeader) + "\n") != 0) {
    *why = "not a state file of this version";
    return false;
  }
  std::string records;
  std::uint64_t saves = 0;
  std::size_t leftOut = 0;
  if (!RecordsOf(file, &records, &saves, &leftOut, why)) return false;
  if (leftOut != 0) {
    *why = "a save without its closing line";
    return false;
  }
  Fold fold;
  for (std::size_t at = sizeof kStateHeader; at < records.size();) {
    const std::size_t nl = records.find('\n', at);
    if (!fold.Apply(records.substr(at, nl - at), why)) return false;
    at = nl + 1;
  }
  *out = fold.Text(saves);
  return true;
}

}  // namespace

std::string SimExchange::Impl::StateText() const {
  std::string out = std::string(kStateHeader) + "\n";
  out += DayLine() + "\n";
  out += NextLine() + "\n";
  out += "saves 0\n";  // the saves appended behind are numbered from 1
  for (const Instrument& in : instruments) out += InstrumentLine(in) + "\n" + BookLine(in) + "\n";
  for (const auto& kv : accounts) {
    const Account& a = kv.second;
    out += AccountLine(a) + "\n";
    for (const auto& p : a.positions) out += PositionLine(a, p.first, p.second, instruments) + "\n";
    for (const auto& t : a.trades) out += "trade " + a.d.id + " " + Hex(t) + "\n";
    for (const auto& t : a.transfers) out += "transfer " + a.d.id + " " + Hex(t) + "\n";
  }
  for (const Order& o : orders) out += "order " + OrderFields(o, instruments) + "\n";
  return out + EndLine(out);
}

// ---- saving -----------------------------------------------------------------------
//
// Under the market lock a save only collects what changed since the last one
// (records the requests and fills marked, and the few records of contracts
// and the day, compared with what the file holds): its cost follows the
// changes, not the day. The saver appends them to the file; once enough are
// appended, the rewriter thread folds the file into its records and writes
// it whole beside the appends, without any lock of the market.

// A save that fails is tried again, first after 100 ms, then up to every
// 2 s; the events it covers wait for it, so that no client is told what the
// file does not know.
void SimExchange::Impl::SaverLoop() {
  std::chrono::milliseconds retry(0);
  for (;;) {
    {
      std::unique_lock<std::mutex> q(queueMutex);
      auto due = [&] { return stopSaver || queuedSeq > persistedSeq; };
      if (retry.count() == 0)
        saverCv.wait(q, due);
      else
        saverCv.wait_for(q, retry, [&] { return stopSaver; });
      if (stopSaver) return;
    }
    retry = SaveNow() ? std::chrono::milliseconds(0)
                      : std::min(std::max(retry * 2, std::chrono::milliseconds(100)), std::chrono::milliseconds(2000));
  }
}

void SimExchange::Impl::Touch(Order& o) {
  if (!persist) return;
  const auto a = accounts.find(o.account);
  if (a != accounts.end()) MarkChanged(a->second);
  if (o.dirty) return;
  o.dirty = true;
  dirtyOrders.push_back(o.index);
}

void SimExchange::Impl::TouchAccount(const std::string& id) {
  if (persist) dirtyAccounts.insert(id);
}

std::string SimExchange::Impl::DayLine() const { return "day " + data.tradingDay; }

std::string SimExchange::Impl::NextLine() const {
  return "next " + std::to_string(nextSysId) + " " + std::to_string(nextTradeId) + " " + std::to_string(nextLocalId) +
         " " + std::to_string(nextSerial) + " " + std::to_string(nextSession);
}

void SimExchange::Impl::ResetSaved() {
  savedDay = DayLine();
  savedNext = NextLine();
  savedInstruments.clear();
  for (const Instrument& in : instruments) savedInstruments.emplace_back(InstrumentLine(in), BookLine(in));
  savedAccounts.clear();
  for (const auto& kv : accounts) {
    const Account& a = kv.second;
    SavedAccount& saved = savedAccounts[a.d.id];
    saved.line = AccountLine(a);
    for (const auto& p : a.positions) saved.positions[p.first] = PositionLine(a, p.first, p.second, instruments);
    saved.trades = a.trades.size();
    saved.transfers = a.transfers.size();
  }
  for (std::size_t i : dirtyOrders)
    if (i < orders.size()) orders[i].dirty = false;
  dirtyOrders.clear();
  dirtyAccounts.clear();
}

SimExchange::Impl::Collected SimExchange::Impl::CollectChanges() {
  Collected c;
  auto put = [&](std::string& saved, std::string now) {
    if (now == saved) return;
    saved = now;
    c.replaced.push_back(&saved);
    c.lines.push_back(std::move(now));
  };
  put(savedDay, DayLine());
  put(savedNext, NextLine());
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    put(savedInstruments[i].first, InstrumentLine(instruments[i]));
    put(savedInstruments[i].second, BookLine(instruments[i]));
  }
  for (const std::string& id : dirtyAccounts) {
    const Account& a = accounts.at(id);
    SavedAccount& saved = savedAccounts[id];
    c.accounts.emplace_back(id, saved.trades, saved.transfers);
    put(saved.line, AccountLine(a));
    for (const auto& p : a.positions) put(saved.positions[p.first], PositionLine(a, p.first, p.second, instruments));
    for (; saved.trades < a.trades.size(); ++saved.trades)
      c.lines.push_back("trade " + id + " " + Hex(a.trades[saved.trades]));
    for (; saved.transfers < a.transfers.size(); ++saved.transfers)
      c.lines.push_back("transfer " + id + " " + Hex(a.transfers[saved.transfers]));
  }
  dirtyAccounts.clear();
  std::sort(dirtyOrders.begin(), dirtyOrders.end());
  for (std::size_t i : dirtyOrders) {
    Order& o = orders[i];
    o.dirty = false;
    c.lines.push_back("order-at " + std::to_string(i) + " " + OrderFields(o, instruments));
  }
  c.orders.swap(dirtyOrders);
  return c;
}

void SimExchange::Impl::UncollectChanges(const Collected& c) {
  for (std::string* saved : c.replaced) saved->clear();  // no line is empty: each is compared again
  for (const auto& a : c.accounts) {
    dirtyAccounts.insert(std::get<0>(a));
    SavedAccount& saved = savedAccounts[std::get<0>(a)];
    saved.trades = std::get<1>(a);
    saved.transfers = std::get<2>(a);
  }
  for (std::size_t i : c.orders) Touch(orders[i]);
}

bool SimExchange::Impl::SaveNow() {
  std::string whole;
  Collected changes;
  std::uint64_t seq;
  {
    std::lock_guard<std::mutex> m(mutex);
    {
      std::lock_guard<std::mutex> q(queueMutex);
      seq = queuedSeq;
    }
    // A new day leaves little of the old one, and a file that can no longer
    // be appended to has to be replaced: the file is written whole.
    if (wholeSave || !writer.CanAppend()) {
      whole = StateText();
      ResetSaved();
      wholeSave = false;
    } else {
      changes = CollectChanges();
    }
  }
  std::string error;
  if (!(whole.empty() ? AppendSave(changes.lines, &error) : WriteWhole(whole, &error))) {
    {
      // Nothing of it is on file: the next save takes it up again from the
      // state as it is then.
      std::lock_guard<std::mutex> m(mutex);
      if (whole.empty())
        UncollectChanges(changes);
      else
        wholeSave = true;
      refuseChanges = true;
    }
    if (!saveFailed)
      std::fprintf(
          stderr,
          "kestrum-sim: state file not written: %s; returns of changes wait until it is, and changes are refused\n",
          error.c_str());
    saveFailed = true;
    {
      std::lock_guard<std::mutex> q(queueMutex);
      savesFailing = true;
    }
    flushCv.notify_all();
    return false;
  }
  if (saveFailed) {
    std::fprintf(stderr, "kestrum-sim: state file written again; answers go on\n");
    std::lock_guard<std::mutex> m(mutex);
    refuseChanges = false;
  }
  saveFailed = false;
  {
    std::lock_guard<std::mutex> q(queueMutex);
    persistedSeq = std::max(persistedSeq, seq);
    savesFailing = false;
  }
  queueCv.notify_all();
  flushCv.notify_all();
  return true;
}

bool SimExchange::Impl::WriteWhole(const std::string& text, std::string* error) {
  if (!writer.Rewrite(text, error)) return false;
  savesOnFile = 0;
  std::lock_guard<std::mutex> r(rewriteMutex);
  appended = 0;
  linesAtRewrite = CountLines(text);
  return true;
}

// One save is one append: its change lines and the line that closes them,
// so that a file cut inside it reads as it was before it.
bool SimExchange::Impl::AppendSave(const std::vector<std::string>& lines, std::string* error) {
  if (lines.empty()) return true;
  std::string text;
  for (const std::string& line : lines) text += ChangeLine(line);
  text += SaveLine(savesOnFile + 1, text);
  if (!writer.Append(text, error)) return false;
  ++savesOnFile;
  std::lock_guard<std::mutex> r(rewriteMutex);
  appended += lines.size() + 1;
  if (!rewriteAsked && appended >= std::max(kAppendsBeforeRewrite, linesAtRewrite) && appended >= rewriteRetryAt) {
    rewriteAsked = true;
    rewriteCv.notify_one();
  }
  return true;
}

// The rewriter thread: folds the file as it is up to its present end into
// its records and writes them whole beside it, while the saver goes on
// appending; what was appended meanwhile follows them into the new file.
void SimExchange::Impl::RewriterLoop() {
  std::unique_lock<std::mutex> r(rewriteMutex);
  for (;;) {
    rewriteCv.wait(r, [&] { return stopRewriter || rewriteAsked; });
    if (stopRewriter) return;
    const std::uint64_t generation = writer.Generation(), upTo = writer.Size();
    const std::size_t appendedBefore = appended;
    r.unlock();
    std::string file, folded, error;
    bool done = false, read = true;
    int fd = -1;
    // In pieces, so that the appends in between do not wait for all of it.
    const std::uint64_t piece = 4 << 20;
    for (std::uint64_t at = 0; read && at < upTo; at += piece) {
      std::string part;
      read = writer.Read(generation, at, static_cast<std::size_t>(std::min(piece, upTo - at)), &part);
      file += part;
    }
    if (!read) {
      error = writer.Path() + ": cannot be read back";
    } else if (FoldFile(file, &folded, &error)) {
      file = std::string();
      fd = writer.BeginRewrite(&error);
    }
    if (fd >= 0) {
      if (writer.FillRewrite(fd, folded, &error))
        done = writer.FinishRewrite(fd, generation, upTo, &error);
      else
        writer.AbortRewrite(fd);
    }
    const bool moved = writer.Generation() != generation;
    r.lock();
    rewriteAsked = false;
    if (done) {
      appended -= std::min(appended, appendedBefore);
      linesAtRewrite = CountLines(folded);
      rewriteRetryAt = 0;
    } else if (!moved) {
      // Appending goes on; the next try waits for as many changes again.
      std::fprintf(stderr, "kestrum-sim: state file not written whole: %s; changes are appended meanwhile\n",
                   error.c_str());
      rewriteRetryAt = appended + kAppendsBeforeRewrite;
    } else if (!writer.CanAppend()) {
      // In place, but its rename not on disk: the saver writes it whole.
      std::fprintf(stderr, "kestrum-sim: state file not written whole: %s\n", error.c_str());
    }
  }
}

// A file of this version is read only when its end line vouches for every
// line before it, and its saves behind it for their changes: a save cut
// short by a kill while it was written is left out (the file is written
// whole at the start), any other damage refuses the file. One of the
// second version has no saves, each change stands alone; one of the first
// has no end line either and is read as it is.
bool SimExchange::Impl::StateRecords(const std::string& file, std::string* text, std::string* error) const {
  auto refuse = [&](const std::string& why) {
    *error = options.stateFile + ": " + why + "; the file is left as it is";
    return false;
  };
  auto firstLineIs = [&](const char* header) {
    return file.compare(0, std::strlen(header) + 1, std::string(header) + "\n") == 0;
  };
  if (firstLineIs(kStateHeader)) {
    std::string why;
    std::uint64_t saves = 0;
    std::size_t leftOut = 0;
    if (!RecordsOf(file, text, &saves, &leftOut, &why)) return refuse(why);
    if (leftOut != 0)
      std::fprintf(stderr, "kestrum-sim: %s: the last save was cut short while it was written (%zu lines); left out\n",
                   options.stateFile.c_str(), leftOut);
    return true;
  }
  if (!firstLineIs(kStateHeaderWithoutSaves)) {
    *text = file;
    return true;
  }
  std::size_t size = 0, restAt = 0;
  std::string why;
  if (!CheckEndLine(file, &size, &restAt, &why)) return refuse(why);
  // The last change may have been cut short by a kill while it was
  // written: it is left out.
  *text = file.substr(0, size);
  std::size_t changes = 0;
  for (std::size_t at = restAt; at < file.size();) {
    const std::size_t nl = file.find('\n', at);
    if (nl == std::string::npos) {
      std::fprintf(stderr, "kestrum-sim: %s: the last change was cut short while it was written; left out\n",
                   options.stateFile.c_str());
      break;
    }
    std::string change;
    if (file.compare(at, 2, "+ ") != 0) return refuse("lines after the end line that are not changes");
    if (!ChangeOf(file.substr(at, nl - at), &change))
      return refuse("change " + std::to_string(changes + 1) + " after the end line is damaged");
    *text += change + "\n";
    ++changes;
    at = nl + 1;
  }
  return true;
}

namespace {

bool IndexOf(const std::map<std::string, int>& index, const std::string& id, int* idx) {
  auto it = index.find(id);
  if (it == index.end()) return false;
  *idx = it->second;
  return true;
}

bool Fail(std::string* why, const std::string& what) {
  *why = what;
  return false;
}

// The record's words all read, and each one well-formed.
bool Whole(const Words& w, const std::string& kind, std::string* why) {
  return w.Done() || Fail(why, "bad " + kind + " record");
}

}  // namespace

bool SimExchange::Impl::LoadStateLine(const std::string& line, std::string* why) {
  Words w(line);
  const std::string kind = w.Text();
  if (kind == "instrument" || kind == "book") return LoadInstrumentLine(line, why);
  if (kind == "account" || kind == "position" || kind == "trade" || kind == "transfer")
    return LoadAccountLine(line, why);
  if (kind == "order" || kind == "order-at") return LoadOrderLine(line, why);
  if (kind == "day") {
    data.tradingDay = w.Text();
    if (!IsTradingDayText(data.tradingDay)) return Fail(why, "day is not YYYYMMDD");
  } else if (kind == "next") {
    nextSysId = w.Int();
    nextTradeId = w.Int();
    nextLocalId = w.Int();
    nextSerial = w.Int();
    nextSession = static_cast<SessionId>(w.Int());
  } else if (kind == "saves") {
    w.Int();  // numbers the saves behind the records (RecordsOf)
  } else {
    return Fail(why, "unknown record " + kind);
  }
  return Whole(w, kind, why);
}

bool SimExchange::Impl::LoadInstrumentLine(const std::string& line, std::string* why) {
  Words w(line);
  const std::string kind = w.Text();
  int idx = 0;
  const std::string id = w.Text();
  if (!IndexOf(instrumentIndex, id, &idx)) return Fail(why, "unknown instrument " + id);
  Instrument& in = instruments[idx];
  if (kind == "instrument") {
    in.preSettle = w.Int();
    in.preClose = w.Int();
    in.limits.upper = w.Int();
    in.limits.lower = w.Int();
    in.traded = w.Int() != 0;
    in.last = w.Int();
    in.open = w.Int();
    in.high = w.Int();
    in.low = w.Int();
    in.volume = static_cast<int>(w.Int());
    in.turnover = w.Real();
    in.openInterest = w.Real();
    in.d.preOpenInterest = w.Real();
  } else {
    for (auto* side : {&in.bids, &in.asks}) {
      side->clear();
      const long long n = w.Int();
      for (long long i = 0; i < n && i < 5 && !w.bad; ++i) {
        PxLevel l;
        l.px = w.Int();
        l.vol = static_cast<int>(w.Int());
        side->push_back(l);
      }
    }
  }
  return Whole(w, kind, why);
}

bool SimExchange::Impl::LoadAccountLine(const std::string& line, std::string* why) {
  Words w(line);
  const std::string kind = w.Text();
  const std::string id = w.Text();
  auto it = accounts.find(id);
  if (it == accounts.end()) return Fail(why, "unknown account " + id);
  Account& a = it->second;
  if (kind == "account") {
    a.d.funds = w.Real();
    a.deposit = w.Real();
    a.withdraw = w.Real();
    a.closeProfit = w.Real();
    a.commission = w.Real();
    a.maxOrderRef = w.Int();
    a.confirmed = w.Int() != 0;
  } else if (kind == "position") {
    int idx = 0;
    const std::string inst = w.Text();
    if (!IndexOf(instrumentIndex, inst, &idx)) return Fail(why, "unknown instrument " + inst);
    const char dir = static_cast<char>(w.Int());
    const char hedge = static_cast<char>(w.Int());
    Position& p = a.positions[PosKey{idx, dir, hedge}];
    p.ydStart = static_cast<int>(w.Int());
    p.yd = static_cast<int>(w.Int());
    p.today = static_cast<int>(w.Int());
    p.frozenYd = static_cast<int>(w.Int());
    p.frozenToday = static_cast<int>(w.Int());
    p.todayOpenAmount = w.Real();
    p.openVolume = static_cast<int>(w.Int());
    p.closeVolume = static_cast<int>(w.Int());
    p.openAmount = w.Real();
    p.closeAmount = w.Real();
    p.closeProfit = w.Real();
    p.commission = w.Real();
  } else if (kind == "trade") {
    auto t = Zeroed<CThostFtdcTradeField>();
    if (!FromHex(w.Text(), &t)) return Fail(why, "bad trade record");
    a.trades.push_back(t);
  } else {
    auto t = Zeroed<CThostFtdcTransferSerialField>();
    if (!FromHex(w.Text(), &t)) return Fail(why, "bad transfer record");
    a.transfers.push_back(t);
  }
  return Whole(w, kind, why);
}

bool SimExchange::Impl::LoadOrderLine(const std::string& line, std::string* why) {
  Words w(line);
  const std::string kind = w.Text();
  Order o;
  std::size_t at = orders.size();
  if (kind == "order-at") {
    const long long i = w.Int();
    if (w.bad || i < 0 || static_cast<std::size_t>(i) > orders.size()) return Fail(why, "order-at beyond the orders");
    at = static_cast<std::size_t>(i);
  }
  o.account = w.Text();
  auto acc = accounts.find(o.account);
  if (acc == accounts.end()) return Fail(why, "unknown account " + o.account);
  const std::string inst = w.Text();
  if (!IndexOf(instrumentIndex, inst, &o.instrument)) return Fail(why, "unknown instrument " + inst);
  o.working = w.Int() != 0;
  o.anyPrice = w.Int() != 0;
  o.limit = w.Int();
  o.frozenYd = static_cast<int>(w.Int());
  o.frozenToday = static_cast<int>(w.Int());
  o.marginPerLot = w.Real();
  o.commissionPerLot = w.Real();
  int closesIdx = 0;
  const std::string closesInst = w.Text();
  if (!IndexOf(instrumentIndex, closesInst, &closesIdx)) return Fail(why, "unknown instrument " + closesInst);
  const char closesDir = static_cast<char>(w.Int());
  const char closesHedge = static_cast<char>(w.Int());
  o.closes = PosKey{closesIdx, closesDir, closesHedge};
  if (!FromHex(w.Text(), &o.f)) return Fail(why, "bad order record");
  o.index = at;
  if (at == orders.size()) {
    orders.push_back(o);
    acc->second.orders.push_back(o.index);
  } else {
    if (orders[at].account != o.account) return Fail(why, "order-at names another account's order");
    orders[at] = o;
  }
  const Order& added = orders[at];
  ordersByRef[{added.f.FrontID, added.f.SessionID, GetTrimmed(added.f.OrderRef)}] = added.index;
  const std::string sys = GetTrimmed(added.f.OrderSysID);
  if (!sys.empty()) ordersBySys[{GetTrimmed(added.f.ExchangeID), sys}] = added.index;
  return Whole(w, kind, why);
}

bool SimExchange::Impl::LoadState(const std::string& file, std::string* error) {
  std::string text;
  if (!StateRecords(file, &text, error)) return false;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    *error = options.stateFile + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  for (auto& kv : accounts) kv.second.positions.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (lineNo == 1) {
      if (line != kStateHeader && line != kStateHeaderWithoutSaves && line != kStateHeaderWithoutEnd)
        return fail("not a state file of this simulator");
      continue;
    }
    std::string why;
    if (!line.empty() && !LoadStateLine(line, &why)) return fail(why);
  }
  if (lineNo == 0) return fail("empty");
  // Working orders rest in the order they came.
  for (Instrument& in : instruments) in.resting.clear();
  for (const Order& o : orders)
    if (o.working) instruments[o.instrument].resting.push_back(o.index);
  // Orders keep their numbers all day: each exchange's series (and the
  // market's one) goes on above the highest number its orders carry.
  RenumberFromOrders();
  return true;
}

}  // namespace sim
