// Depth records per second that one market-data client receives and converts:
// a front pushes depth records of 40 contracts as fast as the link carries
// them; the client turns each into the terminal's quote values.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "BenchWait.h"
#include "CtpWire.h"
#include "Frame.h"
#include "ThostFtdcMdApi.h"

namespace {

using benchwait::BoundedWait;
using namespace std::chrono_literals;

// A front that writes pre-encoded depth frames in large blocks, so that the
// figure is the client's rate and not the cost of the front's one write per
// record.
class FloodFront {
 public:
  FloodFront() : m_listen(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 1);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);

    CThostFtdcDepthMarketDataField d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.ExchangeID, "SHFE");
    std::string payload;
    for (long i = 0; i < kBlock; ++i) {
      std::snprintf(d.InstrumentID, sizeof d.InstrumentID, "c%02ld", i % 40);
      d.LastPrice = 3500 + i % 17;
      d.BidPrice1 = d.LastPrice - 1;
      d.AskPrice1 = d.LastPrice + 1;
      d.Volume = static_cast<int>(i);
      ctpwire::Envelope env;
      env.set_type(ctpwire::RTN_DEPTH_MARKET_DATA);
      ctpwire::SetRecord(env, &d);
      env.SerializeToString(&payload);
      knet::AppendFrame(m_block, payload);
    }
  }
  ~FloodFront() {
    ::close(m_conn);
    ::close(m_listen);
  }
  int Port() const { return m_port; }
  // The client's connection, within 10 s; false without one. A client that
  // stops reading fails a Push after 10 s instead of blocking it.
  bool Accept() {
    const timeval limit{10, 0};
    ::setsockopt(m_listen, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    m_conn = ::accept(m_listen, nullptr, nullptr);
    if (m_conn < 0) return false;
    ::setsockopt(m_conn, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return true;
  }

  // Writes count records (a multiple of the block); false when the client
  // stopped taking them.
  bool Push(long count) {
    for (long sent = 0; sent < count; sent += kBlock) {
      std::size_t done = 0;
      while (done < m_block.size()) {
        const ssize_t n = ::send(m_conn, m_block.data() + done, m_block.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
    }
    return true;
  }

  static constexpr long kBlock = 2000;

 private:
  int m_listen;
  int m_conn = -1;
  int m_port = 0;
  std::string m_block;
};

double Shift(double v) { return v > 0 ? v + 0.0000001 : v < 0 ? v - 0.0000001 : 0; }

struct Quote {
  char instrument[32];
  double last, bid, ask;
  int volume;
};

class Spi : public CThostFtdcMdSpi {
 public:
  void OnFrontConnected() override { connected = true; }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* d) override {
    std::memcpy(quote.instrument, d->InstrumentID, sizeof d->InstrumentID);
    quote.last = Shift(d->LastPrice);
    quote.bid = d->BidPrice1 > 999999999999 ? 0 : Shift(d->BidPrice1);
    quote.ask = d->AskPrice1 > 999999999999 ? 0 : Shift(d->AskPrice1);
    quote.volume = d->Volume;
    received.fetch_add(1, std::memory_order_release);
  }
  Quote quote{};
  std::atomic<bool> connected{false};
  std::atomic<long> received{0};
};

void BM_DepthRecordsReceivedAndConverted(benchmark::State& state) {
  FloodFront front;
  Spi spi;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi();
  api->RegisterSpi(&spi);
  std::string address = "tcp://127.0.0.1:" + std::to_string(front.Port());
  api->RegisterFront(&address[0]);
  api->Init();
  if (!front.Accept() || !BoundedWait([&] { return spi.connected.load(); }, 10s)) {
    state.SkipWithError("the client did not connect within 10 s");
    api->Release();
    return;
  }

  const long batch = state.range(0);
  long total = 0;
  for (auto _ : state) {
    total += batch;
    // Sleeps rather than spins: the client's two threads need the cores.
    if (!front.Push(batch) ||
        !BoundedWait([&] { return spi.received.load(std::memory_order_acquire) >= total; }, 30s, 100us)) {
      state.SkipWithError("the client did not take every record within 30 s");
      break;
    }
  }
  state.SetItemsProcessed(total);
  api->Release();
}

}  // namespace

BENCHMARK(BM_DepthRecordsReceivedAndConverted)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
