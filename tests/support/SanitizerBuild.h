// Whether the test program is built with a sanitizer, and by how much its
// instrumented code may run slower there (thread starts and first touches of
// memory above all): a time bound that only tells a held or hung thread from a
// slow one is widened by this factor; what it checks stays the same.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
constexpr int kSanitizerSlowdown = 10;
#else
constexpr bool kSanitizerBuild = false;
constexpr int kSanitizerSlowdown = 1;
#endif
