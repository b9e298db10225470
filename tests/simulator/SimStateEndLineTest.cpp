// The exchange's state file on disk: a file that lost lines (cut at a line
// boundary, or lines taken out) is refused and left as it was; a whole file
// and one written before the end line existed are read.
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
    for (int i = 0; i < 2; ++i) {
      auto o = sim::Zeroed<CThostFtdcInputOrderField>();
      Put(o.InstrumentID, "rb2410");
      o.Direction = THOST_FTDC_D_Buy;
      o.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
      o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
      o.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
      o.LimitPrice = 3500 + i;
      o.VolumeTotalOriginal = 1;
      o.TimeCondition = THOST_FTDC_TC_GFD;
      o.VolumeCondition = THOST_FTDC_VC_AV;
      o.ContingentCondition = THOST_FTDC_CC_Immediately;
      ex->ReqOrderInsert(sid, o, 3 + i);
    }
    ex->Flush();
    ex->CloseSession(sid);
    ex.reset();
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

TEST_F(SimStateEndLine, AFileOfTheFirstVersionIsStillRead) {
  const std::string whole = WriteAState();
  std::vector<std::string> lines = Lines(whole);
  ASSERT_EQ(lines.front(), "kestrum-sim-state 2\n");
  lines.front() = "kestrum-sim-state 1\n";
  lines.pop_back();  // written before there was an end line
  WriteAll(path, Join(lines));
  std::string err;
  EXPECT_TRUE(Start(&err)) << err;
  EXPECT_EQ(ReadAll(path), whole) << "the same state, now written with its end line";
}

}  // namespace
