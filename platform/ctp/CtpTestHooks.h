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

// The bytes of undelivered events an object of thostmduserapi or
// thosttraderapi keeps before its link stops reading (0: the default).
THOST_API_EXPORT void ThostSetMdEventQueueLimit(size_t bytes);
THOST_API_EXPORT void ThostSetTraderEventQueueLimit(size_t bytes);

#endif
