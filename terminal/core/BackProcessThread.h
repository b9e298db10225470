// Change price by cancel-and-resend, and the periodic fund refresh.
//
// A change of price waits for its cancel under the name the order has from
// its first return (account, front, session, order reference, trading day),
// so an order the exchange has not numbered yet is found again when its
// cancel comes back numbered: only that order's cancel sends the rest again,
// with that order's contract, side and new price; a refused cancel ends it at
// once and tells the main window why.
//
// Threads: ChangePrice on the GUI thread; PutCancelledOrder and
// PutCancelRefused on the trading callback threads (through the store);
// OnOrderCancelled and OnCancelRefused on this task's own thread;
// handle_timeout on the reactor thread; SetFundRefresh anywhere. Each map is
// locked per operation only, and the store is called with no lock of this
// object held.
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
// A refused cancel: the order with the refusal text in status_msg.
constexpr int32_t BPM_CANCEL_REFUSED = 1;
constexpr size_t kBackProcessDataSize = 512;

// Payload of a data block: the type, then the order's binary encoding from
// the first byte of data, zero after it.
struct BackProcessMsg {
  int32_t type;
  char data[kBackProcessDataSize];
};
static_assert(sizeof(BackProcessMsg) == 516, "BackProcessMsg is 516 bytes");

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

  // Starts the thread (one, named "back process"). Stop: sets this worker's
  // own stop flag, queues the stop block, waits, and drops what is still
  // queued; nothing when not started. Other workers run on.
  int Start();
  void Stop();

  // request: the working order's name (OrderNameOf of its row's record:
  // account, exchange, number, trading day), the new price, the new vol (0
  // or less: the whole untraded rest) and the algo_no of the new order.
  // Cancels the live order of that name; the resend follows its
  // confirmation. A new price the exchange must refuse (off the contract's
  // tick, outside the day's limits: CGlobleData::CheckNewPrice) is refused
  // before anything is cancelled. A cancel the store does not send drops
  // the request.
  bool ChangePrice(CST::OrderData& request, std::string& text);
  // Records now as the account's last fund query; empty account ignored.
  void SetFundRefresh(const std::string& account_no);
  // Queues a cancel confirmation for the worker. False (nothing queued) when
  // the order's encoding does not fit the 512-byte area.
  bool PutCancelledOrder(const CST::OrderData& order);
  // Queues a refused cancel of order with the refusal text (dropped when it
  // would not fit). False when nothing was queued.
  bool PutCancelRefused(const CST::OrderData& order, const std::string& text);
  // The continuation of a change price for one cancel answer.
  void OnOrderCancelled(CST::OrderData cancelled);
  // A refused cancel: a change of price waiting for it ends, and the main
  // window gets WM_CHANGE_PRICE_REFUSED with the text (status_msg); without
  // one it gets WM_CANCEL_REFUSED.
  void OnCancelRefused(const CST::OrderData& refused);

  int svc() override;
  // Every second on the reactor thread: the fund refresh and the change-price
  // time-out, which the main window hears of as a refused change of price.
  // Tests call it directly.
  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;

  // Requests waiting for their cancel, by SessionOrderKeyOf the order: the
  // working order's record with the new price, vol, algo_no, and the tick
  // of the request (FiledAt in BackProcessThread.cpp).
  CLockMap<OrderKey, CST::OrderData> m_mapChangePrice;
  CLockMap<std::string, DWORD> m_mapFundRefresh;
  long m_nTimerID = 0;

 private:
  CGlobleData& Store() { return m_store; }
  DWORD Now() const { return m_Clock ? m_Clock() : GetTickCount(); }
  // Decodes one data block's payload; false for a malformed one.
  static bool DecodeOrder(const BackProcessMsg& msg, CST::OrderData& order);
  bool PutOrder(int32_t type, const CST::OrderData& order);

  CGlobleData& m_store;
  std::function<DWORD()> m_Clock;
  bool m_bStarted = false;
  // This worker's own: a store's Exit ends its worker and no other.
  std::atomic<bool> m_bStop{false};
};
