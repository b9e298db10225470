// Test seams of our CTP APIs, beside the vendor interface: programs that test
// their callers use them to reach paths the network never takes.
#ifndef KESTRUM_CTP_TEST_HOOKS_H
#define KESTRUM_CTP_TEST_HOOKS_H

#include <stddef.h>

#ifndef THOST_API_EXPORT
#define THOST_API_EXPORT __attribute__((visibility("default")))
#endif

// The next `count` CreateFtdcMdApi (thostmduserapi) or CreateFtdcTraderApi
// (thosttraderapi) calls return null, as when the object cannot be made.
THOST_API_EXPORT void ThostFailMdApiCreation(int count);
THOST_API_EXPORT void ThostFailTraderApiCreation(int count);

// Kept for tests written against the former callback queues: events are now
// raised as they are read, so an object queues none, and a callback that
// does not return holds its link's reading. These change nothing.
THOST_API_EXPORT void ThostSetMdEventQueueLimit(size_t bytes);
THOST_API_EXPORT void ThostSetTraderEventQueueLimit(size_t bytes);

#endif
