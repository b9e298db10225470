/*
 * Checks that EventCall keeps a closure either inside itself or on the heap, depending on the
 * captured record's size. In both cases the closure must survive vector growth, a swap, a move-out
 * and a move-assignment, run once per call and destroy its capture once. Alive's static count
 * tracks the live copies of each capture, and the sum in seen proves that each call read its own
 * record.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "exchange/ExchangeImpl.h"

namespace {

using sim::detail::EventCall;
using sim::detail::SinkPair;

// Counts the closures alive, so that every path frees what it holds exactly once.
struct Alive {
  // Shared by every instance; it must come back to zero once all EventCalls are gone, or a capture
  // was leaked or destroyed twice.
  static int count;
  Alive() { ++count; }
  Alive(const Alive&) { ++count; }
  Alive(Alive&&) noexcept { ++count; }
  ~Alive() { --count; }
};
int Alive::count = 0;

template <std::size_t N>
EventCall Carrying(int* seen) {
  std::array<char, N> record{};
  // Only the last byte is non-zero, so the sum shows that the far end of each record was carried
  // through every move.
  record[N - 1] = 7;
  Alive alive;
  return EventCall([record, alive, seen](const SinkPair& s) {
    // The default SinkPair has no trade sink, so each call adds 7; 50 calls give 350.
    if (s.trade == nullptr) *seen += record[N - 1];
  });
}

TEST(SimEventCall, RecordsInPlaceOrOnTheHeapAreCalledMovedAndFreedOnce) {
  struct Case {
    const char* name;
    EventCall (*make)(int*);
  } cases[] = {
      {"a CTP order record, kept in place", &Carrying<576>},
      {"larger than the event, on the heap", &Carrying<4096>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int seen = 0;
    SinkPair sinks;
    {
      std::vector<EventCall> queue;
      for (int i = 0; i < 50; ++i) queue.push_back(c.make(&seen));  // the vector moves them as it grows
      EXPECT_EQ(50, Alive::count);
      std::vector<EventCall> batch;
      batch.swap(queue);
      EventCall moved = std::move(batch.front());
      EXPECT_FALSE(static_cast<bool>(batch.front()));
      moved(sinks);
      for (std::size_t i = 1; i < batch.size(); ++i) batch[i](sinks);
      batch.front() = std::move(moved);  // assigned over an empty call
      EXPECT_EQ(50, Alive::count);
    }
    EXPECT_EQ(0, Alive::count);
    EXPECT_EQ(50 * 7, seen) << "each call made once, with its own record";
  }
}

}  // namespace
