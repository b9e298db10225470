// Order returns through the window hub and the main frame: how many posted
// returns a second a worker can hand the GUI, and the GUI thread's time per
// return (pump, frame handler, notice pane, freeing the payload).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "CST.pb.h"
#include "Config.h"
#include "CoreMessages.h"
#include "GridLayout.h"
#include "MainFrame.h"
#include "TestTempDir.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "frame-hub-bench";
  static char* argv[] = {arg0, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

CMainFrame& Frame() {
  static CMainFrame* frame = [] {
    App();
    // The shipped grid layouts in a folder of the program's own: without them
    // the quote view stops on a message box that nobody answers.
    const std::string dir = testtmp::Make("frame-hub-bench");
    std::error_code ec;
    std::filesystem::create_directories(dir + "/config", ec);
    for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"})
      std::filesystem::copy_file(std::string(KESTRUM_SOURCE_DIR) + "/terminal/res/program/config/" + name,
                                 dir + "/config/" + name, ec);
    SetGridLayoutDir(dir);
    CMainFrame* f = new CMainFrame;
    f->OnCreate();
    InstallWindowHandler(f->GetSafeHwnd(), f);
    return f;
  }();
  return *frame;
}

CST::OrderData Order(int i) {
  CST::OrderData o;
  o.set_account_no("80010001");
  o.set_local_no(i);
  o.set_contract("rb2410");
  o.set_bs_flag("0");
  o.set_eo_flag("0");
  o.set_vol(1);
  o.set_price(3600);
  o.set_sys_order(std::to_string(100000 + i));
  o.set_status(i % 10 == 0 ? "e" : "a");
  return o;
}

// A worker posts a burst; the GUI loop delivers it.
void BM_PostedReturnsPerSecond(benchmark::State& state) {
  CMainFrame& frame = Frame();
  const int burst = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < burst; ++i)
        PostWindowMessage<WM_ORDER_RETURN>(frame.GetSafeHwnd(), std::make_unique<std::string>("ok"),
                                           std::make_unique<CST::OrderData>(Order(i)));
    });
    worker.join();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PendingMessages() > 0 && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents();
    if (PendingMessages() > 0) {
      state.SkipWithError("the frame did not take the burst within 60 s");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_PostedReturnsPerSecond)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// GUI thread only: delivering returns that already wait in the hub.
void BM_GuiTimePerReturn(benchmark::State& state) {
  CMainFrame& frame = Frame();
  constexpr int kBurst = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBurst; ++i)
      PostWindowMessage<WM_ORDER_RETURN>(frame.GetSafeHwnd(), std::make_unique<std::string>("ok"),
                                         std::make_unique<CST::OrderData>(Order(i)));
    state.ResumeTiming();
    PumpMessages();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_GuiTimePerReturn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
