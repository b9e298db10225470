// Each contract's depth records reach a market-data client in the order the
// market made them, over real sockets: also while the exchange keeps a state
// file and its event queue runs full on a wide, fast market.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "TestTempDir.h"
#include "front/SimServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using simtest::DepthReader;
using simtest::RawMdClient;

// The sample market widened to `contracts` contracts, in a folder of its own
// that goes with the object.
class WideMarket {
 public:
  explicit WideMarket(int contracts) : m_made("kestrum-wide") {
    if (!m_made.Ready()) return;
    m_dir = m_made.Path();
    for (const auto& e : fs::directory_iterator(simtest::ShippedData()))
      fs::copy_file(e.path(), m_dir / e.path().filename());
    std::ifstream in(m_dir / "instruments.txt");
    std::string line, model;
    int rows = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line.rfind("instrument|", 0) == 0) continue;
      if (model.empty()) model = line.substr(line.find('|'));
      ++rows;
    }
    in.close();
    std::ofstream out(m_dir / "instruments.txt", std::ios::app);
    for (int i = rows; i < contracts; ++i) out << "wide" << i << model << '\n';
  }
  bool Ready() const { return !m_dir.empty(); }
  std::string Dir() const { return m_dir.string(); }
  std::string StateFile() const { return (m_dir / "state.txt").string(); }

 private:
  testtmp::Dir m_made;
  fs::path m_dir;
};

// Rounds of a fresh exchange with a state file, 800 contracts on a 2 ms walk
// and two clients that read everything, each for a while.
TEST(SimQuoteOrder, AContractsRecordsNeverGoBackwardsWithAStateFileOnAFastWideMarket) {
  // Ends a hung run before CTest's limit (120 s) does, so the market copy goes too.
  simtest::Watchdog watchdog(110s, "the quote order rounds");
  WideMarket market(800);
  ASSERT_TRUE(market.Ready());
  constexpr int kRounds = 6;
  long checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    sim::SimServer::Config config;
    config.exchange.dataDir = market.Dir();
    config.exchange.stateFile = market.StateFile();
    config.exchange.tick = 2ms;
    config.exchange.seed = static_cast<std::uint64_t>(round) + 1;
    std::string error;
    auto server = sim::SimServer::Start(config, &error);
    ASSERT_TRUE(server) << error;
    const auto all = server->Exchange().Instruments();
    ASSERT_EQ(all.size(), 800u);

    RawMdClient a(server->MdPort()), b(server->MdPort());
    ASSERT_TRUE(a.Connected() && b.Connected());
    ASSERT_TRUE(a.LoginAndSubscribe(all));
    ASSERT_TRUE(b.LoginAndSubscribe(all));
    DepthReader watchA(a), watchB(b);
    // A while of the fast market, and some rounds of every contract (a
    // sanitizer's build takes longer to get there).
    std::this_thread::sleep_for(1500ms);
    const long enough = 20 * static_cast<long>(all.size());
    // A reader that a loaded machine holds up too long is dropped by the
    // front; what it got until then is checked all the same.
    const auto done = [&](const DepthReader& w, const RawMdClient& c) { return w.Depths() > enough || c.Closed(); };
    Until([&] { return done(watchA, a) && done(watchB, b); }, 30s);
    watchA.Stop();
    watchB.Stop();
    const auto coalesced = server->Exchange().QuotesCoalesced();
    server.reset();
    fs::remove(market.StateFile());

    int i = 0;
    for (const DepthReader* w : {&watchA, &watchB}) {
      checked += w->Depths();
      if (!(i == 0 ? a : b).Closed()) EXPECT_GT(w->Depths(), enough) << "round " << round << " client " << i;
      EXPECT_EQ(w->Backwards(), 0) << "round " << round << " client " << i << " (of " << w->Depths() << " records, "
                                   << coalesced << " coalesced), first " << w->FirstBackwards();
      ++i;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(checked, kRounds * 20 * 800L);
}

}  // namespace
