// Built against the installed SDK only.
#include <cstdio>
#include <string>

#include "CST.pb.h"
#include "CstValues.h"

int main() {
  CST::OrderData order;
  order.set_account_no("1001");
  order.set_status(CST::ORDER_STATUS_ENTERED);
  order.set_vol(3);
  CST::OrderData back;
  if (!back.ParseFromString(order.SerializeAsString()) || back.vol() != 3 || back.status() != "a") {
    std::puts("sdk: round trip failed");
    return 1;
  }
  std::puts("sdk: ok");
  return 0;
}
