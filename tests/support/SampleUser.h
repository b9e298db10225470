// The one user name of the simulator's shipped data (simulator/data): the
// market-data front's md_user (exchange.txt), which is the terminal's own
// market-data user, and the demo back office's trader (backoffice.txt,
// password 123456). One name serves both because the shipped data gives it
// to both. Tests of the terminal that mean its market-data user name the
// terminal's kMarketDataUser; TradingDayTest checks that the two agree.
#pragma once

inline constexpr char kSampleUser[] = "zephtrader";
