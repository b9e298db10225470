// Fixtures of the returns, quotes and engine tests: a main window that keeps
// a copy of every payload and frees what it owns, and a recording
// market-data API object.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CoreMessages.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"
#include "ThostFtdcMdApi.h"

// Handles messages as the main frame does (takes the posted heap objects)
// and keeps copies of what they carried.
class PayloadWindow : public WindowTestHub {
 public:
  // One delivered message with copies of what it carried. Only the field that matches msg is
  // filled, and the rest keep their defaults.
  struct Message {
    UINT msg = 0;
    WPARAM wParam = 0;
    std::string text;  // WM_ORDER_RETURN's text
    CST::OrderData order;
    CST::DealData deal;
    CST::FundData fund;
    CST::PositionData position;
    CST::ContractData contract;
    AccountState state;
  };

  PayloadWindow() {
    // The hub calls this for every delivered message. The two return messages are taken with
    // TakePayload, which hands over the posted heap objects, and freed counts them. The updates
    // and login states are only read with ReadPayload.
    onMessage = [this](const WindowTestHub::Message& in) -> LRESULT {
      Message m;
      m.msg = in.msg;
      m.wParam = in.wParam;
      switch (in.msg) {
        case WM_ORDER_RETURN: {
          auto [text, order] = TakePayload<WM_ORDER_RETURN>(in.wParam, in.lParam);
          // The text is copied only together with an order, and one taken order, with or without
          // text, adds one to freed.
          if (order != nullptr) {
            m.order = *order;
            if (text != nullptr) m.text = *text;
            ++freed;
          }
          m.wParam = 0;
          break;
        }
        case WM_DEAL_RETURN:
          if (const auto deal = TakePayload<WM_DEAL_RETURN>(in.wParam, in.lParam)) {
            m.deal = *deal;
            ++freed;
          }
          break;
        case WM_FUND_UPDATE:
          if (const auto fund = ReadPayload<WM_FUND_UPDATE>(in.wParam, in.lParam)) m.fund = *fund;
          break;
        case WM_POSITION_UPDATE:
          if (const auto position = ReadPayload<WM_POSITION_UPDATE>(in.wParam, in.lParam)) m.position = *position;
          break;
        case WM_CONTRACT_UPDATE:
          if (const auto contract = ReadPayload<WM_CONTRACT_UPDATE>(in.wParam, in.lParam)) m.contract = *contract;
          break;
        case WM_CLIENT_LOGIN_RESULT:
          if (const auto state = ReadPayload<WM_CLIENT_LOGIN_RESULT>(in.wParam, in.lParam)) m.state = *state;
          break;
        case WM_QUOTE_LOGIN_STATE:
          if (const auto state = ReadPayload<WM_QUOTE_LOGIN_STATE>(in.wParam, in.lParam)) m.state = *state;
          break;
        default:
          break;
      }
      // Every message is recorded, including ones with no payload case, which keep only msg and
      // wParam.
      messages.push_back(m);
      return 0;
    };
  }

  // Copies the matching messages in arrival order, so tests can index them by position.
  std::vector<Message> Of(UINT msg) const {
    std::vector<Message> out;
    for (const Message& m : messages) {
      if (m.msg == msg) out.push_back(m);
    }
    return out;
  }
  size_t Count(UINT msg) const { return Of(msg).size(); }

  std::vector<Message> messages;
  int freed = 0;  // posted payloads this handler took
};

// A market-data API object that records subscriptions and login requests.
class FakeMdApi : public CThostFtdcMdApi {
 public:
  ~FakeMdApi() = default;
  // Release only counts the call and does not delete the object, so a test can keep it and check
  // releases afterwards.
  void Release() override { ++releases; }
  void Init() override {}
  int Join() override { return 0; }
  const char* GetTradingDay() override { return ""; }
  void RegisterFront(char*) override {}
  void RegisterNameServer(char*) override {}
  void RegisterSpi(CThostFtdcMdSpi*) override {}
  // The ids are copied into strings at call time, so the record does not depend on the caller's
  // char pointers.
  int SubscribeMarketData(char* ids[], int count) override {
    std::lock_guard<std::mutex> g(lock);
    subscribeCalls.push_back(std::vector<std::string>(ids, ids + count));
    // Queued results answer calls in order and then fall back to 0. For example, {-1} fails the
    // first call, and every later call succeeds.
    return subscribeResults.empty() ? 0 : Pop(subscribeResults);
  }
  int UnSubscribeMarketData(char* ids[], int count) override {
    std::lock_guard<std::mutex> g(lock);
    unsubscribeCalls.push_back(std::vector<std::string>(ids, ids + count));
    return 0;
  }
  int ReqUserLogin(CThostFtdcReqUserLoginField* field, int request_id) override {
    std::lock_guard<std::mutex> g(lock);
    logins.push_back(*field);
    loginRequestIds.push_back(request_id);
    return 0;
  }
  int ReqUserLogout(CThostFtdcUserLogoutField*, int) override { return 0; }

  // Flattens every subscribe call into one list in call order, so repeated ids show up more than
  // once.
  std::vector<std::string> Subscribed() {
    std::vector<std::string> all;
    for (const auto& call : subscribeCalls) all.insert(all.end(), call.begin(), call.end());
    return all;
  }

  std::mutex lock;
  std::vector<std::vector<std::string>> subscribeCalls;
  std::vector<std::vector<std::string>> unsubscribeCalls;
  std::vector<int> subscribeResults;  // per call, then 0
  std::vector<CThostFtdcReqUserLoginField> logins;
  std::vector<int> loginRequestIds;
  int releases = 0;

 private:
  // Takes results first-in, first-out, so the first queued value answers the first subscribe call.
  static int Pop(std::vector<int>& v) {
    int r = v.front();
    v.erase(v.begin());
    return r;
  }
};

// The store's fixture with a payload-keeping main window installed on the
// test's thread (the GUI thread of the test).
class ReturnsFixture : public StoreFixture {
 protected:
  // The base SetUp runs first. The handler is then attached to MainWnd(), so what the store sends
  // or posts there reaches window.
  void SetUp() override {
    StoreFixture::SetUp();
    InstallWindowHandler(MainWnd(), &window);
  }
  void TearDown() override {
    // Pumping before the base TearDown delivers anything still posted, so the handler takes and
    // frees those payloads.
    PumpMessages();
    StoreFixture::TearDown();
  }
  // Delivers what was posted.
  void Pump() { PumpMessages(); }

  // Looks up the position with hedge "0" and flags "1111". If it is missing, a default-constructed
  // PositionData comes back.
  CST::PositionData Position(const std::string& account, const std::string& contract, const std::string& bs) {
    CST::PositionData p;
    StoreTestAccess(store).m_mapPosition.Get(PositionKey(account, contract, bs, "0", "1111"), p);
    return p;
  }
  // Rebuilds the store key from the order's account, reference, session and front. A missing entry
  // gives a default OrderData.
  CST::OrderData Stored(const CST::OrderData& o) {
    CST::OrderData s;
    StoreTestAccess(store).m_mapOrder.Get(OrderKey(o.account_no(), o.local_no(), o.session_id(), o.front_id()), s);
    return s;
  }

  PayloadWindow window;
};
