// Linked into the test programs of a sanitizer build: objects that the
// program keeps on purpose until the process ends are not leaks.
extern "C" const char* __lsan_default_suppressions() {
  return
      // The back-office library object: made at each trader login, never freed.
      "leak:CZephSvrApi::CreateTradeApi\n";
}
