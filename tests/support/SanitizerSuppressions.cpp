// Linked into the test programs of a sanitizer build.

// Objects that the program keeps on purpose until the process ends are not leaks.
extern "C" const char* __lsan_default_suppressions() {
  return
      // The back-office library object: made at each trader login, never freed.
      "leak:CZephSvrApi::CreateTradeApi\n"
      // Its callback object: a replaced one stays valid, inert, for late callbacks.
      "leak:SvrLoginRequest\n"
      // fontconfig's cache, which Qt's font database never gives back.
      "leak:libfontconfig.so\n"
      // The link reactors: never freed, as links may be released by static
      // destructors of other libraries after the pool's own has run.
      "leak:knet::LinkReactor::LinkReactor\n"
      "leak:knet::LinkReactorPool::Next\n";
}

extern "C" const char* __tsan_default_suppressions() {
  return
      // Qt's font database and its worker threads, with no code of ours between;
      // Qt itself is not built for the sanitizer, so its own atomics (thread
      // start, shared arrays) are invisible to it.
      "called_from_lib:libQt6Core.so.6\n"
      // The frame's wake-up event, made on a worker thread, reaches the window
      // thread through Qt's event queue, whose lock the sanitizer cannot see.
      "race:CMainFrame::WakeUp\n"
      "called_from_lib:libQt6Gui.so.6\n"
      "called_from_lib:libfontconfig.so.1\n";
}
