// A program written from the installed header alone that never calls
// Release: it logs accounts in, sends orders and returns from main while its
// sessions still run. Run by KestrumApiExitTest as a separate process.
//
//   kestrumapi_exit_without_release PORT BROKER ACCOUNT... [-- ORDERS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QuietKestrumApi.h"
#include "TestWait.h"

namespace {

class Caller : public QuietKestrumApi {
 public:
  std::atomic<int> logins{0};
  std::atomic<int> startUps{0};
  std::atomic<int> answers{0};
  void OnRspLogin(const CST::RspLogin&, int error_id, const std::string&) override {
    if (error_id == 0) ++logins;
  }
  void OnRspOrder(const CST::OrderData&, int, int, const std::string&) override { ++answers; }
  void OnRspDelOrder(const CST::OrderData&, int, int, const std::string&) override { ++answers; }
  void OnRspDeal(const CST::DealData&, int, int, const std::string&) override { ++answers; }
  void OnRspQryAccountInfo(const CST::AccountInfo&, int, int, const std::string&, bool) override { ++startUps; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT BROKER ACCOUNT... [-- ORDERS]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string broker = argv[2];
  std::vector<std::string> accounts;
  int orders = 60;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--" && i + 1 < argc) {
      orders = std::atoi(argv[i + 1]);
      break;
    }
    accounts.push_back(argv[i]);
  }
  static Caller api;  // lives until exit, as a global of such a program would
  api.Init(2, "");
  for (const std::string& account : accounts) {
    CST::ReqLogin req;
    req.set_account_no(account);
    req.set_password("123456");
    req.set_broker_id(broker);
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(port);
    if (!api.LoginToServer(req)) return 3;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  if (!Until([&] { return api.logins.load() >= static_cast<int>(accounts.size()); }, std::chrono::seconds(30)))
    return 4;
  for (int i = 0; i < orders; ++i) {
    CST::OrderData order;
    order.set_account_no(accounts[i % accounts.size()]);
    order.set_contract("cu2407");
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(79900 + i % 7 * 10);
    order.set_vol(1);
    order.set_private_no(i + 1);
    api.SendOrder(order);
    CST::ReqQryFund fund;
    fund.set_account_no(order.account_no());
    api.QueryFund(fund, i);
  }
  // Some answers in, more on the way: the program ends in the midst of them.
  Until([&] { return api.answers.load() >= orders / 2; },
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  return 0;
}
