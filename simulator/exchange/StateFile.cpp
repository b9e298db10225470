// The state file: the exchange's state as text, written atomically before the
// events of a change are delivered, and read back at the start.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exchange/ExchangeImpl.h"
#include "state/StateTrailer.h"
#include "state/StateWriter.h"

namespace sim {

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

bool SimExchange::Impl::SaveNow() {
  std::string text;
  std::uint64_t seq;
  {
    std::lock_guard<std::mutex> m(mutex);
    {
      std::lock_guard<std::mutex> q(queueMutex);
      seq = queuedSeq;
      savingSeq = std::max(savingSeq, seq);
    }
    text = StateText();
  }
  if (text != lastSaved) {
    std::string error;
    if (!writer.Rewrite(text, &error)) {
      if (!saveFailed)
        std::fprintf(stderr, "kestrum-sim: state file not written: %s; answers wait until it is\n", error.c_str());
      saveFailed = true;
      return false;
    }
    if (saveFailed) std::fprintf(stderr, "kestrum-sim: state file written again; answers go on\n");
    saveFailed = false;
    lastSaved = std::move(text);
  }
  {
    std::lock_guard<std::mutex> q(queueMutex);
    persistedSeq = std::max(persistedSeq, seq);
  }
  queueCv.notify_all();
  return true;
}

// ---- state file --------------------------------------------------------------------
//
// Text, one record a line, fields separated by one blank; doubles in %.17g,
// CTP records as the hex of their bytes, closed by the end line of
// state/StateTrailer.h (files with header version 1 were written without it):
//   kestrum-sim-state 2
//   day YYYYMMDD
//   next SYS TRADE LOCAL SERIAL SESSION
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

namespace {

const char kStateHeader[] = "kestrum-sim-state 2";
const char kStateHeaderWithoutEnd[] = "kestrum-sim-state 1";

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

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    *error = tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

std::string SimExchange::Impl::StateText() const {
  std::string out = std::string(kStateHeader) + "\n";
  out += "day " + data.tradingDay + "\n";
  out += "next " + std::to_string(nextSysId) + " " + std::to_string(nextTradeId) + " " + std::to_string(nextLocalId) +
         " " + std::to_string(nextSerial) + " " + std::to_string(nextSession) + "\n";
  for (const Instrument& in : instruments) {
    out += "instrument " + in.d.id + " " + std::to_string(in.preSettle) + " " + std::to_string(in.preClose) + " " +
           std::to_string(in.upper) + " " + std::to_string(in.lower) + " " + (in.traded ? "1" : "0") + " " +
           std::to_string(in.last) + " " + std::to_string(in.open) + " " + std::to_string(in.high) + " " +
           std::to_string(in.low) + " " + std::to_string(in.volume) + " " + Num(in.turnover) + " " +
           Num(in.openInterest) + " " + Num(in.d.preOpenInterest) + "\n";
    out += "book " + in.d.id;
    for (const auto* side : {&in.bids, &in.asks}) {
      out += " " + std::to_string(side->size());
      for (const PxLevel& l : *side) out += " " + std::to_string(l.px) + " " + std::to_string(l.vol);
    }
    out += "\n";
  }
  for (const auto& kv : accounts) {
    const Account& a = kv.second;
    out += "account " + a.d.id + " " + Num(a.d.funds) + " " + Num(a.deposit) + " " + Num(a.withdraw) + " " +
           Num(a.closeProfit) + " " + Num(a.commission) + " " + std::to_string(a.maxOrderRef) + " " +
           (a.confirmed ? "1" : "0") + "\n";
    for (const auto& pkv : a.positions) {
      const Position& p = pkv.second;
      out += "position " + a.d.id + " " + instruments[std::get<0>(pkv.first)].d.id + " " +
             std::to_string(static_cast<int>(std::get<1>(pkv.first))) + " " +
             std::to_string(static_cast<int>(std::get<2>(pkv.first))) + " " + std::to_string(p.ydStart) + " " +
             std::to_string(p.yd) + " " + std::to_string(p.today) + " " + std::to_string(p.frozenYd) + " " +
             std::to_string(p.frozenToday) + " " + Num(p.todayOpenAmount) + " " + std::to_string(p.openVolume) + " " +
             std::to_string(p.closeVolume) + " " + Num(p.openAmount) + " " + Num(p.closeAmount) + " " +
             Num(p.closeProfit) + " " + Num(p.commission) + "\n";
    }
    for (const auto& t : a.trades) out += "trade " + a.d.id + " " + Hex(t) + "\n";
    for (const auto& t : a.transfers) out += "transfer " + a.d.id + " " + Hex(t) + "\n";
  }
  for (const Order& o : orders) {
    out += "order " + o.account + " " + instruments[o.instrument].d.id + " " + (o.working ? "1" : "0") + " " +
           (o.anyPrice ? "1" : "0") + " " + std::to_string(o.limit) + " " + std::to_string(o.frozenYd) + " " +
           std::to_string(o.frozenToday) + " " + Num(o.marginPerLot) + " " + Num(o.commissionPerLot) + " " +
           instruments[std::get<0>(o.closes)].d.id + " " + std::to_string(static_cast<int>(std::get<1>(o.closes))) +
           " " + std::to_string(static_cast<int>(std::get<2>(o.closes))) + " " + Hex(o.f) + "\n";
  }
  return out + EndLine(out);
}

bool SimExchange::Impl::LoadState(const std::string& file, std::string* error) {
  // A file of this version is read only when its end line vouches for every
  // line before it; one of the first version has none and is read as it is.
  std::size_t size = file.size();
  if (file.compare(0, sizeof kStateHeader, std::string(kStateHeader) + "\n") == 0) {
    std::size_t restAt = 0;
    std::string why;
    if (!CheckEndLine(file, &size, &restAt, &why)) {
      *error = options.stateFile + ": " + why + "; the file is left as it is";
      return false;
    }
    if (restAt != file.size()) {
      *error = options.stateFile + ": lines after the end line; the file is left as it is";
      return false;
    }
  }
  const std::string text = file.substr(0, size);
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    *error = options.stateFile + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  auto instrument = [&](const std::string& id, int* idx) {
    auto it = instrumentIndex.find(id);
    if (it == instrumentIndex.end()) return false;
    *idx = it->second;
    return true;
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
      if (line != kStateHeader && line != kStateHeaderWithoutEnd) return fail("not a state file of this simulator");
      continue;
    }
    if (line.empty()) continue;
    Words w(line);
    const std::string kind = w.Text();
    if (kind == "day") {
      data.tradingDay = w.Text();
      if (!IsTradingDayText(data.tradingDay)) return fail("day is not YYYYMMDD");
    } else if (kind == "next") {
      nextSysId = w.Int();
      nextTradeId = w.Int();
      nextLocalId = w.Int();
      nextSerial = w.Int();
      nextSession = static_cast<SessionId>(w.Int());
    } else if (kind == "instrument" || kind == "book") {
      int idx = 0;
      const std::string id = w.Text();
      if (!instrument(id, &idx)) return fail("unknown instrument " + id);
      Instrument& in = instruments[idx];
      if (kind == "instrument") {
        in.preSettle = w.Int();
        in.preClose = w.Int();
        in.upper = w.Int();
        in.lower = w.Int();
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
    } else if (kind == "account" || kind == "position" || kind == "trade" || kind == "transfer") {
      const std::string id = w.Text();
      auto it = accounts.find(id);
      if (it == accounts.end()) return fail("unknown account " + id);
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
        if (!instrument(inst, &idx)) return fail("unknown instrument " + inst);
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
        if (!FromHex(w.Text(), &t)) return fail("bad trade record");
        a.trades.push_back(t);
      } else {
        auto t = Zeroed<CThostFtdcTransferSerialField>();
        if (!FromHex(w.Text(), &t)) return fail("bad transfer record");
        a.transfers.push_back(t);
      }
    } else if (kind == "order") {
      Order o;
      o.account = w.Text();
      auto acc = accounts.find(o.account);
      if (acc == accounts.end()) return fail("unknown account " + o.account);
      const std::string inst = w.Text();
      if (!instrument(inst, &o.instrument)) return fail("unknown instrument " + inst);
      o.working = w.Int() != 0;
      o.anyPrice = w.Int() != 0;
      o.limit = w.Int();
      o.frozenYd = static_cast<int>(w.Int());
      o.frozenToday = static_cast<int>(w.Int());
      o.marginPerLot = w.Real();
      o.commissionPerLot = w.Real();
      int closesIdx = 0;
      const std::string closesInst = w.Text();
      if (!instrument(closesInst, &closesIdx)) return fail("unknown instrument " + closesInst);
      const char closesDir = static_cast<char>(w.Int());
      const char closesHedge = static_cast<char>(w.Int());
      o.closes = PosKey{closesIdx, closesDir, closesHedge};
      if (!FromHex(w.Text(), &o.f)) return fail("bad order record");
      o.index = orders.size();
      orders.push_back(o);
      acc->second.orders.push_back(o.index);
      const Order& added = orders.back();
      ordersByRef[{added.f.FrontID, added.f.SessionID, GetTrimmed(added.f.OrderRef)}] = added.index;
      const std::string sys = GetTrimmed(added.f.OrderSysID);
      if (!sys.empty()) ordersBySys[sys] = added.index;
      if (added.working) instruments[added.instrument].resting.push_back(added.index);
    } else {
      return fail("unknown record " + kind);
    }
    if (!w.Done()) return fail("bad " + kind + " record");
  }
  if (lineNo == 0) return fail("empty");
  return true;
}

}  // namespace sim
