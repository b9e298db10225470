// The exchange's state file when the system fails its writes, on real files:
// a write that takes nothing is an I/O error, also in the rewrite beside the
// appends (not whatever failed before it), and a file renamed into place
// whose folder cannot be flushed to disk is not taken as written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "AtomicFile.h"
#include "RawWireClient.h"
#include "StderrCapture.h"
#include "TestTempDir.h"
#include "Watchdog.h"
#include "exchange/SimExchange.h"
#include "state/StateWriter.h"

namespace {

using namespace std::chrono_literals;

// The writers' system calls replaced while the object lives.
class ScopedWriterCalls {
 public:
  explicit ScopedWriterCalls(const atomicfile::Calls& calls) : m_saved(atomicfile::GetCalls()) {
    atomicfile::SetCalls(calls);
  }
  ~ScopedWriterCalls() { atomicfile::SetCalls(m_saved); }
  ScopedWriterCalls(const ScopedWriterCalls&) = delete;
  ScopedWriterCalls& operator=(const ScopedWriterCalls&) = delete;

 private:
  atomicfile::Calls m_saved;
};

// Whether fd is a file whose name holds the part (a temporary's suffix,
// before its unique tail).
bool NamesFileWith(int fd, const std::string& part) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0) return false;
  const std::string path(target, static_cast<std::size_t>(n));
  return path.find(part, path.rfind('/') == std::string::npos ? 0 : path.rfind('/')) != std::string::npos;
}

// Writes into a rewrite's temporary file take nothing, errno left at what an
// earlier call failed with.
std::atomic<int> g_emptyWrites{0};
ssize_t NothingIntoRewrites(int fd, const void* data, std::size_t size) {
  if (!NamesFileWith(fd, ".rewrite.")) return ::write(fd, data, size);
  ++g_emptyWrites;
  errno = EAGAIN;
  return 0;
}

int FolderNotFlushed(int) {
  errno = EIO;
  return -1;
}

sim::Options StateFileOptions(const std::string& stateFile) {
  sim::Options options;
  options.dataDir = simtest::ShippedData();
  options.runMarket = false;
  options.stateFile = stateFile;
  return options;
}

TEST(SimStateWriterFault, TheRewriteBesideTheAppendsReportsAWriteThatTookNothing) {
  simtest::Watchdog watchdog(240s, "the rewrite with empty writes");
  testtmp::Dir dir("sim-state-writer");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  simtest::StderrCapture log;
  atomicfile::Calls calls = atomicfile::GetCalls();
  calls.write = NothingIntoRewrites;
  ScopedWriterCalls empty(calls);
  {
    std::string error;
    auto ex = sim::SimExchange::Create(StateFileOptions(state), &error);
    ASSERT_TRUE(ex) << error;
    sim::TradeSink sink;
    const sim::SessionId sid = ex->OpenTradeSession(&sink);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, "80010001");
    ex->ReqUserLogin(sid, login, 1, true);
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
    // Refused orders (off the price grid), enough changes for the file to be
    // written whole beside the appends.
    for (int i = 0; i < 3000 && g_emptyWrites == 0; ++i) {
      auto o = sim::Zeroed<CThostFtdcInputOrderField>();
      sim::Put(o.InstrumentID, "rb2410");
      sim::Put(o.OrderRef, std::to_string(i + 1));
      o.Direction = THOST_FTDC_D_Buy;
      o.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
      o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
      o.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
      o.LimitPrice = 1;
      o.VolumeTotalOriginal = 1;
      o.TimeCondition = THOST_FTDC_TC_GFD;
      o.VolumeCondition = THOST_FTDC_VC_AV;
      ex->ReqOrderInsert(sid, o, 10 + i);
      ex->Flush();
    }
    ex->CloseSession(sid);
  }  // the rewriter's try has ended
  EXPECT_GT(g_emptyWrites, 0) << "the rewrite went through the writer's own write loop";
  const auto lines = log.Lines("not written whole");
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  EXPECT_NE(lines[0].find(state + ".rewrite: Input/output error"), std::string::npos) << lines[0];
}

TEST(SimStateWriterFault, AStartWhoseFileCannotBeFlushedIntoItsFolderIsRefused) {
  testtmp::Dir dir("sim-state-writer");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  atomicfile::Calls calls = atomicfile::GetCalls();
  calls.syncFolder = FolderNotFlushed;
  ScopedWriterCalls notFlushed(calls);
  std::string error;
  EXPECT_FALSE(sim::SimExchange::Create(StateFileOptions(state), &error));
  EXPECT_NE(error.find(state + ": the rename is not on disk: Input/output error"), std::string::npos) << error;
}

}  // namespace
