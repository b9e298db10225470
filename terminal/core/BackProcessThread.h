// Change price by cancel-and-resend, and the periodic fund refresh.
//
// Threads: ChangePrice on the GUI thread; PutCancelledOrder on the trading
// callback threads (through the store); OnOrderCancelled on this task's own
// thread; handle_timeout on the reactor thread; SetFundRefresh anywhere. Each
// map is locked per operation only, and the store is called with no lock of
// this object held.
#pragma once

#include <ace/Synch_Traits.h>
#include <ace/Task.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "CST.pb.h"
#include "LockMap.h"
#include "StoreKeys.h"
#include "WinApi.h"

class CGlobleData;

// Type of the queue's data blocks.
constexpr int32_t BPM_CANCELLED_ORDER = 0;
constexpr size_t kBackProcessDataSize = 512;

// Payload of a data block: the type, then the order's binary encoding from
// the first byte of data, zero after it.
struct BackProcessMsg {
  int32_t type;
  char data[kBackProcessDataSize];
};
static_assert(sizeof(BackProcessMsg) == 516, "BackProcessMsg is 516 bytes");

// Set to 1 by CGlobleData::Exit; the worker's loop ends when it sees it.
extern std::atomic<int> g_bBackProcessStop;

class CBackProcessThread : public ACE_Task<ACE_MT_SYNCH> {
 public:
  static constexpr DWORD kFundRefreshMs = 10000;
  static constexpr DWORD kChangePriceTimeoutMs = 30000;

  // store: the store it works for; it outlives the worker.
  explicit CBackProcessThread(CGlobleData& store);
  ~CBackProcessThread() override;
  CBackProcessThread(const CBackProcessThread&) = delete;
  CBackProcessThread& operator=(const CBackProcessThread&) = delete;
  // Milliseconds clock of the tick counts (default GetTickCount).
  void SetClock(std::function<DWORD()> clock) { m_Clock = std::move(clock); }

  // Starts the thread (one, named "back process"). Stop: sets
  // g_bBackProcessStop, queues the stop block, waits, and drops what is still
  // queued; nothing when not started.
  int Start();
  void Stop();

  // request: account_no and sys_order of the working order, the new price,
  // the new vol (0 or less: the whole untraded rest) and the algo_no of the
  // new order. Cancels the order; the resend follows its confirmation. A
  // refused cancel drops the request.
  bool ChangePrice(CST::OrderData& request, std::string& text);
  // Records now as the account's last fund query; empty account ignored.
  void SetFundRefresh(const std::string& account_no);
  // Queues a cancel confirmation for the worker. False (nothing queued) when
  // the order's encoding does not fit the 512-byte area.
  bool PutCancelledOrder(const CST::OrderData& order);
  // The continuation of a change price for one cancel answer.
  void OnOrderCancelled(CST::OrderData cancelled);

  int svc() override;
  // Every second on the reactor thread: the fund refresh and the change-price
  // time-out. Tests call it directly.
  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;

  CLockMap<TwoFieldKey, CST::OrderData> m_mapChangePrice;
  CLockMap<std::string, DWORD> m_mapFundRefresh;
  long m_nTimerID = 0;

 private:
  CGlobleData& Store() { return m_store; }
  DWORD Now() const { return m_Clock ? m_Clock() : GetTickCount(); }
  // Decodes one data block's payload; false for a malformed one.
  static bool DecodeOrder(const BackProcessMsg& msg, CST::OrderData& order);

  CGlobleData& m_store;
  std::function<DWORD()> m_Clock;
  bool m_bStarted = false;
};
