// Churning logins of the market-data user, as a program on the same machine
// may send them without any credential: sessions that take the user's places
// and read nothing of their quotes, and a stream of new logins, each also
// subscribed to one contract and never read, that would take the place of
// whoever the front gives up. And the terminal's side of it: a session of our
// market-data API that reads its quotes, counted per second.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SampleUser.h"
#include "ThostFtdcMdApi.h"

namespace simtest {

class MdChurn {
 public:
  // holders: sessions logged in at once, subscribed round the contracts and
  // kept open; then `perSecond` new logins a second until Stop. A refused
  // newcomer leaves at once; one let in stays, as the holders do (at most
  // `kept` of them: the oldest, most likely closed by the front already, go).
  MdChurn(int port, std::vector<std::string> contracts, std::size_t holders, int perSecond, std::size_t kept = 4096)
      : m_port(port), m_contracts(std::move(contracts)), m_perSecond(perSecond), m_kept(kept) {
    for (std::size_t i = 0; i < holders; ++i) m_holders.push_back(Open());
  }
  ~MdChurn() { Stop(); }
  MdChurn(const MdChurn&) = delete;
  MdChurn& operator=(const MdChurn&) = delete;

  void Start() {
    m_thread = std::thread([this] { Run(); });
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // New logins answered as logged in, and refused.
  long Admitted() const { return m_admitted.load(); }
  long Refused() const { return m_refused.load(); }

 private:
  std::unique_ptr<RawMdClient> Open() {
    auto client = std::make_unique<RawMdClient>(m_port);
    client->LoginAndSubscribe({m_contracts[m_next++ % m_contracts.size()]});
    return client;
  }
  void Run() {
    const auto period = std::chrono::microseconds(1000000 / std::max(1, m_perSecond));
    auto next = Clock::now();
    ctpwire::Envelope env;
    while (!m_stop) {
      // Its login's answer is all a newcomer reads.
      auto newcomer = Open();
      if (newcomer->NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + std::chrono::seconds(1))) {
        if (env.error_id() == 0) {
          ++m_admitted;
          m_admittedOpen.push_back(std::move(newcomer));
          if (m_admittedOpen.size() > m_kept) m_admittedOpen.pop_front();
        } else {
          ++m_refused;
        }
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  const int m_port;
  const std::vector<std::string> m_contracts;
  const int m_perSecond;
  const std::size_t m_kept;
  std::size_t m_next = 0;
  std::vector<std::unique_ptr<RawMdClient>> m_holders;
  std::deque<std::unique_ptr<RawMdClient>> m_admittedOpen;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_admitted{0}, m_refused{0};
  std::thread m_thread;
};

// The terminal's market-data session through our API, as the terminal keeps
// it: logged in as the market-data user whenever connected (again a second
// after a refusal), subscribed after each login, every quote read on the
// API's thread as it comes.
class ReadingTerminal : public CThostFtdcMdSpi {
 public:
  explicit ReadingTerminal(int port, std::vector<std::string> contracts) : m_contracts(std::move(contracts)) {
    m_api = CThostFtdcMdApi::CreateFtdcMdApi("", false, false);
    m_api->RegisterSpi(this);
    std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    m_api->RegisterFront(&address[0]);
    m_retry = std::thread([this] { Retry(); });
    m_api->Init();
  }
  ~ReadingTerminal() {
    m_stop = true;
    m_retry.join();
    m_api->Release();
  }
  ReadingTerminal(const ReadingTerminal&) = delete;
  ReadingTerminal& operator=(const ReadingTerminal&) = delete;

  // Logged in and quoted, by the deadline.
  bool Ready(std::chrono::seconds within = std::chrono::seconds(20)) {
    return Until([&] { return Quotes() > 0; }, within);
  }
  long Disconnects() const { return m_disconnects.load(); }
  long Refusals() const { return m_refusals.load(); }
  long Quotes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<long>(m_quotes.size());
  }
  // Of the whole seconds from `from` to `to`, how many saw a quote; and the
  // longest time without one.
  int SecondsWithQuotes(Clock::time_point from, Clock::time_point to, int* seconds, Clock::duration* longest) {
    std::vector<Clock::time_point> quotes;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      quotes = m_quotes;
    }
    *seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
    std::vector<bool> quoted(static_cast<std::size_t>(std::max(0, *seconds)), false);
    Clock::time_point previous = from;
    *longest = Clock::duration::zero();
    for (const auto at : quotes) {
      if (at < from || at > to) continue;
      *longest = std::max(*longest, at - previous);
      previous = at;
      const auto slot = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(at - from).count());
      if (slot < quoted.size()) quoted[slot] = true;
    }
    *longest = std::max(*longest, to - previous);
    return static_cast<int>(std::count(quoted.begin(), quoted.end(), true));
  }

  void OnFrontConnected() override { Login(); }
  void OnFrontDisconnected(int) override { ++m_disconnects; }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField* info, int, bool) override {
    if (info != nullptr && info->ErrorID != 0) {
      ++m_refusals;
      m_loginAt = Clock::now() + std::chrono::seconds(1);
      return;
    }
    std::vector<char*> ids;
    for (auto& id : m_contracts) ids.push_back(&id[0]);
    m_api->SubscribeMarketData(ids.data(), static_cast<int>(ids.size()));
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quotes.push_back(Clock::now());
  }

 private:
  void Login() {
    CThostFtdcReqUserLoginField req{};
    std::snprintf(req.BrokerID, sizeof req.BrokerID, "%s", "9999");
    std::snprintf(req.UserID, sizeof req.UserID, "%s", kSampleUser);
    m_api->ReqUserLogin(&req, ++m_requestId);
  }
  void Retry() {
    while (!m_stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto at = m_loginAt.load();
      if (at != Clock::time_point() && Clock::now() >= at) {
        m_loginAt = Clock::time_point();
        Login();
      }
    }
  }

  std::vector<std::string> m_contracts;
  CThostFtdcMdApi* m_api = nullptr;
  std::atomic<int> m_requestId{0};
  std::atomic<long> m_disconnects{0}, m_refusals{0};
  std::atomic<Clock::time_point> m_loginAt{Clock::time_point()};
  std::atomic<bool> m_stop{false};
  std::thread m_retry;
  std::mutex m_mutex;
  std::vector<Clock::time_point> m_quotes;
};

}  // namespace simtest
