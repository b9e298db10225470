// Error ids and texts of the simulated fronts (GBK once compiled).
#ifndef KESTRUM_SIM_ERROR_CODES_H
#define KESTRUM_SIM_ERROR_CODES_H

#include <string>

namespace sim {

enum ErrorCode {
  kErrInvalidLogin = 3,
  kErrNotLoggedIn = 6,
  kErrBadField = 15,
  kErrInstrumentNotFound = 16,
  kErrDuplicateOrderRef = 22,
  kErrBadActionField = 23,
  kErrOrderNotFound = 25,
  kErrUnsuitableOrderStatus = 26,
  kErrOverClose = 30,
  kErrInsufficientMoney = 31,
  kErrSettlementNotConfirmed = 42,
  kErrOverCloseToday = 50,
  kErrOverCloseYesterday = 51,
  kErrQueryNotReady = 90,
  kErrBankAccountNotRegistered = 121,
  kErrFundPassword = 122,
  kErrBadAmount = 123,
};

// The front's text of an error id; a generic text for ids it does not know.
std::string ErrorText(int id);

}  // namespace sim

#endif
