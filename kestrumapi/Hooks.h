// Clocks and log observation of the library, for programs that test it.
// Not part of the installed SDK.
#pragma once

#include <functional>
#include <string>

#include "KestrumApi.h"

// Waits and pacing of the trade sessions, in milliseconds.
struct KestrumTimings {
  int pace_ms = 1010;           // queued queries of one account at most this often
  int poll_ms = 100;            // unused: the start-up thread sleeps until it has work
  int startup_wait_ms = 20000;  // each start-up answer awaited this long
  int startup_gap_ms = 1000;    // pause before each start-up query
  int ping_wait_ms = 3000;      // a front test waits this long for the connection
  // A queued query whose answer has not ended this long after its sending
  // or its answer's latest record is ended with QUERY_UNANSWERED_ERROR.
  int query_answer_ms = 20000;
};

// Takes effect for waits that begin afterwards.
KESTRUMAPI_EXPORT void SetKestrumTimings(const KestrumTimings& timings);
KESTRUMAPI_EXPORT KestrumTimings GetKestrumTimings();

class CThostFtdcTraderSpi;

// A trade receiver outside any session, for feeding hand-made CTP records: it
// answers for login.account_no() and raises on the registered target. Free it
// with DeleteKestrumTradeReceiver.
KESTRUMAPI_EXPORT CThostFtdcTraderSpi* NewKestrumTradeReceiver(const CST::ReqLogin& login);
KESTRUMAPI_EXPORT void DeleteKestrumTradeReceiver(CThostFtdcTraderSpi* receiver);
// Trade receivers alive in the process (sessions, front tests, the above).
KESTRUMAPI_EXPORT int KestrumLiveTradeReceivers();
// Copy of the library's cached order by exchange and exchange order number.
KESTRUMAPI_EXPORT bool FindKestrumCachedOrder(const std::string& account_no, const std::string& exch,
                                              const std::string& sys_order, CST::OrderData* order);

// Every library log line is also given to the observer (any thread); an empty
// function removes it. Once a call of this returns, the observer it replaced
// runs no more (unless it is called from that observer itself). What the
// observer throws is dropped.
KESTRUMAPI_EXPORT void SetKestrumLogObserver(std::function<void(const std::string&)> observer);
