// Churning logins of the market-data user against the terminal's session,
// over real sockets: every place of the user taken by sessions that read
// nothing, and new logins coming all the time. The front gives up the places
// of sessions that do not read their quotes, never the terminal's, which
// reads: its quotes go on without a break.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "MdChurn.h"
#include "StderrCapture.h"
#include "Watchdog.h"
#include "front/SimServer.h"

namespace {

using namespace std::chrono_literals;
using simtest::Clock;

TEST(SimMdChurn, NewLoginsTakeThePlacesOfSessionsThatDoNotReadNeverOfTheTerminals) {
  simtest::Watchdog watchdog(120s, "the market-data churn");
  simtest::StderrCapture log;
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.tick = 20ms;  // a quick market: what is left unread shows soon
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  ASSERT_TRUE(server) << error;
  const int port = server->MdPort();
  const auto contracts = server->Exchange().Instruments();

  simtest::ReadingTerminal terminal(port, contracts);
  ASSERT_TRUE(terminal.Ready());
  // Every other place, each session subscribed to one contract, reading none.
  const std::size_t places = sim::MdFront::kMaxPublicSessions;
  simtest::MdChurn attack(port, contracts, places - 1, 90);
  ASSERT_TRUE(Until([&] { return server->Md().PublicSessions() == places; }));

  const auto from = Clock::now();
  attack.Start();
  std::this_thread::sleep_for(8s);
  attack.Stop();
  const auto to = Clock::now();

  std::printf("churn: %ld admitted, %ld refused\n", attack.Admitted(), attack.Refused());
  EXPECT_EQ(terminal.Disconnects(), 0) << "the terminal's session was closed";
  int seconds = 0;
  Clock::duration longest{};
  const int quoted = terminal.SecondsWithQuotes(from, to, &seconds, &longest);
  EXPECT_EQ(quoted, seconds) << "seconds with quotes of " << seconds;
  // The places of those that read nothing went to newcomers meanwhile.
  EXPECT_GT(attack.Admitted(), 0) << attack.Refused() << " refused";
  EXPECT_FALSE(log.Lines("gives its place").empty());
  EXPECT_LE(server->Md().PublicSessions(), places);
}

}  // namespace
