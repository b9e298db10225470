// The exchange's state file on disk: a file that lost lines (cut at a line
// boundary, or lines taken out) is refused and left as it was; a whole file
// and those of the earlier versions are read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/Records.h"
#include "exchange/SimExchange.h"
#include "state/StateTrailer.h"

namespace {

using sim::Put;

std::chrono::system_clock::time_point FixedTime() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1718155815250LL));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l + "\n");
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

// A limit order of rb2410 for the day.
CThostFtdcInputOrderField OrderOf(char offset, char direction, double price, int volume) {
  auto o = sim::Zeroed<CThostFtdcInputOrderField>();
  Put(o.InstrumentID, "rb2410");
  o.Direction = direction;
  o.CombOffsetFlag[0] = offset;
  o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
  o.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
  o.LimitPrice = price;
  o.VolumeTotalOriginal = volume;
  o.TimeCondition = THOST_FTDC_TC_GFD;
  o.VolumeCondition = THOST_FTDC_VC_AV;
  o.ContingentCondition = THOST_FTDC_CC_Immediately;
  return o;
}

class SimStateEndLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrum-sim-end-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/state.txt";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::unique_ptr<sim::SimExchange> Start(std::string* err) {
    sim::Options o;
    o.dataDir = KESTRUM_SIM_DATA;
    o.runMarket = false;
    o.clock = FixedTime;
    o.stateFile = path;
    return sim::SimExchange::Create(o, err);
  }

  // A state file with the shipped positions and two working orders.
  std::string WriteAState() {
    std::string err;
    auto ex = Start(&err);
    EXPECT_TRUE(ex) << err;
    if (!ex) return std::string();
    sim::TradeSink sink;
    const sim::SessionId sid = ex->OpenTradeSession(&sink);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(login.BrokerID, "9999");
    Put(login.UserID, "80010001");
    Put(login.Password, "123456");
    ex->ReqUserLogin(sid, login, 1);
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
    for (int i = 0; i < 2; ++i)
      ex->ReqOrderInsert(sid, OrderOf(THOST_FTDC_OF_Open, THOST_FTDC_D_Buy, 3500 + i, 1), 3 + i);
    ex->Flush();
    ex->CloseSession(sid);
    ex.reset();
    return ReadAll(path);
  }

  // A day of saves, one a request, as a kill would leave its file: a login
  // (the session numbering), the settlement confirmed, a close order that
  // freezes lots, its fill in two trades at a book set to reach it, and an
  // open order. *ends: the file's size after each save (its first: the file
  // as written at the start).
  std::string ADayOfSaves(std::vector<std::size_t>* ends) {
    std::string err;
    auto ex = Start(&err);
    EXPECT_TRUE(ex) << err;
    if (!ex) return std::string();
    auto saved = [&] {
      ex->Flush();  // delivered, so on file
      ends->push_back(ReadAll(path).size());
    };
    saved();
    sim::TradeSink sink;
    const sim::SessionId sid = ex->OpenTradeSession(&sink);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(login.BrokerID, "9999");
    Put(login.UserID, "80010001");
    ex->ReqUserLogin(sid, login, 1, true);
    saved();
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
    saved();
    auto order = [&](char offset, char direction, double price, int volume, int rid) {
      ex->ReqOrderInsert(sid, OrderOf(offset, direction, price, volume), rid);
      saved();
    };
    order(THOST_FTDC_OF_Close, THOST_FTDC_D_Sell, 3800, 3, 3);  // 3 of the 10 long lots frozen
    sim::Book book;
    book.bids[0] = {3801, 2};
    book.bids[1] = {3800, 1};
    book.bids[2] = {3799, 5};
    book.asks[0] = {3802, 5};
    EXPECT_TRUE(ex->SetBook("rb2410", book));
    saved();
    order(THOST_FTDC_OF_Open, THOST_FTDC_D_Buy, 3500, 1, 4);
    const std::string file = ReadAll(path);
    ex->CloseSession(sid);
    return file;
  }

  // What an exchange started from `text` holds: the file it writes at the start.
  std::string StateAfterLoading(const std::string& text, std::string* err) {
    WriteAll(path, text);
    if (!Start(err)) return std::string();
    return ReadAll(path);
  }

  std::string dir, path;
};

std::size_t LastLineOf(const std::vector<std::string>& lines, const std::string& kind) {
  std::size_t at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, kind.size() + 1, kind + " ") == 0) at = i;
  return at;
}

TEST_F(SimStateEndLine, AFileThatLostLinesIsRefusedAndLeftAsItIs) {
  const std::string whole = WriteAState();
  const std::vector<std::string> lines = Lines(whole);
  const std::size_t lastPosition = LastLineOf(lines, "position");
  const std::size_t lastOrder = LastLineOf(lines, "order");
  ASSERT_LT(lastPosition, lines.size());
  ASSERT_LT(lastOrder, lines.size());
  ASSERT_GE(lastOrder, 1u);
  ASSERT_EQ(lines[lastOrder - 1].compare(0, 6, "order "), 0) << "two order lines";

  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  auto without = [&](std::size_t from, std::size_t to) {
    std::vector<std::string> l = lines;
    l.erase(l.begin() + static_cast<long>(from), l.begin() + static_cast<long>(to));
    return Join(l);
  };
  std::string changed = whole;
  changed[changed.find("\nposition ") + 1 + 9] ^= 1;  // a letter of the first position's account
  const Case cases[] = {
      {"cut before the last position", Join({lines.begin(), lines.begin() + static_cast<long>(lastPosition)}),
       "cut short: the end line is missing"},
      {"a position line taken out", without(lastPosition, lastPosition + 1), "cut short or changed"},
      {"the order lines taken out", without(lastOrder - 1, lastOrder + 1), "cut short or changed"},
      {"the end line taken out", without(lines.size() - 1, lines.size()), "cut short: the end line is missing"},
      {"a byte changed", changed, "checksum of the end line does not match"},
      {"a line after the end line", whole + lines[lastOrder], "lines after the end line"},
  };
  for (const Case& c : cases) {
    WriteAll(path, c.text);
    std::string err;
    EXPECT_FALSE(Start(&err)) << c.what;
    EXPECT_NE(err.find(path + ": "), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(ReadAll(path), c.text) << c.what << ": the file is left as it was";
  }

  WriteAll(path, whole);
  std::string err;
  EXPECT_TRUE(Start(&err)) << err;
  EXPECT_EQ(ReadAll(path), whole) << "a whole file is read back and written the same";
}

// A kill before a save reached the disk cuts the file anywhere inside it: at
// a line boundary or inside a line. Every such file reads as the state
// before the save, never as a part of it (lots frozen without their order, a
// fill whose order is still working).
TEST_F(SimStateEndLine, EveryCutOfASaveReadsAsTheStateBeforeIt) {
  std::vector<std::size_t> ends;
  const std::string file = ADayOfSaves(&ends);
  ASSERT_EQ(ends.size(), 6u);
  ASSERT_EQ(ends.back(), file.size());
  std::vector<std::string> before;  // the state after each save
  for (std::size_t end : ends) {
    std::string err;
    before.push_back(StateAfterLoading(file.substr(0, end), &err));
    ASSERT_FALSE(before.back().empty()) << err;
  }
  ASSERT_NE(before[3], before[4]) << "the fill is a save of its own";

  std::vector<std::size_t> cuts;
  for (std::size_t at = ends.front(); at < file.size();) {
    const std::size_t nl = file.find('\n', at);
    for (std::size_t cut : {at, at + 1, (at + nl) / 2, nl}) cuts.push_back(cut);
    at = nl + 1;
  }
  std::size_t wrong = 0;
  for (std::size_t cut : cuts) {
    std::size_t save = 0;
    while (save + 1 < ends.size() && ends[save + 1] <= cut) ++save;
    std::string err;
    const std::string state = StateAfterLoading(file.substr(0, cut), &err);
    EXPECT_TRUE(err.empty()) << "cut at byte " << cut << ": " << err;
    if (state != before[save] && ++wrong == 1) {
      EXPECT_EQ(state, before[save]) << "cut at byte " << cut << " inside save " << save + 1 << " of "
                                     << ends.size() - 1 << ": not the state before it";
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << cuts.size() << " cuts";
}

// Lines lost or moved inside the file are no cut: the file is refused and
// left as it is.
TEST_F(SimStateEndLine, ChangesLostOrMovedInsideTheFileAreRefused) {
  std::vector<std::size_t> ends;
  const std::string file = ADayOfSaves(&ends);
  ASSERT_EQ(ends.size(), 6u);
  const std::string head = file.substr(0, ends.front());
  const std::vector<std::string> tail = Lines(file.substr(ends.front()));
  auto saves = [&](std::initializer_list<int> order) {
    std::string out = head;
    for (int i : order) out += file.substr(ends[i], ends[i + 1] - ends[i]);
    return out;
  };
  struct Case {
    std::string what, text;
  };
  std::vector<Case> cases = {{"the close order's save taken out", saves({0, 1, 3, 4})},
                             {"the close order's and the fill's saves swapped", saves({0, 1, 3, 2, 4})}};
  for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
    std::vector<std::string> lines = tail;
    lines.erase(lines.begin() + static_cast<long>(i));
    cases.push_back({"line " + std::to_string(i + 1) + " behind the end line taken out", head + Join(lines)});
    if (tail[i] == tail[i + 1]) continue;
    lines = tail;
    std::swap(lines[i], lines[i + 1]);
    cases.push_back(
        {"lines " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " swapped", head + Join(lines)});
  }
  for (const Case& c : cases) {
    WriteAll(path, c.text);
    std::string err;
    EXPECT_FALSE(Start(&err)) << c.what;
    EXPECT_NE(err.find(path + ": "), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("; the file is left as it is"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(ReadAll(path), c.text) << c.what << ": the file is left as it is";
  }
}

// Files of the earlier versions: the first without an end line, the second
// without saves (each change behind the end line stands alone).
TEST_F(SimStateEndLine, FilesOfEarlierVersionsAreStillRead) {
  const std::string whole = WriteAState();
  std::vector<std::string> lines = Lines(whole);
  ASSERT_EQ(lines.front(), "kestrum-sim-state 3\n");
  ASSERT_EQ(lines[3], "saves 0\n");
  lines.erase(lines.begin() + 3);
  lines.pop_back();  // the end line
  const std::size_t lastOrder = LastLineOf(lines, "order");
  ASSERT_LT(lastOrder, lines.size());

  std::vector<std::string> first = lines;
  first.front() = "kestrum-sim-state 1\n";
  // The second order as a change behind the records.
  std::vector<std::string> second = lines;
  second.front() = "kestrum-sim-state 2\n";
  const std::string order = lines[lastOrder].substr(6, lines[lastOrder].size() - 7);
  second.erase(second.begin() + static_cast<long>(lastOrder));
  const std::string records = Join(second);
  const std::string change = "order-at 1 " + order;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"the first version", Join(first)},
      {"the second version, with a change",
       records + sim::EndLine(records) + "+ " + sim::Fnv1a64Hex(change) + " " + change + "\n"},
  };
  for (const auto& c : cases) {
    WriteAll(path, c.text);
    std::string err;
    EXPECT_TRUE(Start(&err)) << c.what << ": " << err;
    EXPECT_EQ(ReadAll(path), whole) << c.what << ": the same state, now written in this version";
  }
}

}  // namespace
