/*
 * Maps each ErrorCode to its fixed message, with its own text for 0 and one generic text for every
 * id it does not list.
 */
#include "exchange/ErrorCodes.h"

namespace sim {

std::string ErrorText(int id) {
  switch (id) {
    case 0:
      return "正确";
    case kErrInvalidLogin:
      return "CTP:不合法的登录";
    case kErrNotLoggedIn:
      return "CTP:还没有登录";
    case kErrBadField:
      return "CTP:报单字段有误";
    case kErrInstrumentNotFound:
      return "CTP:找不到合约";
    case kErrDuplicateOrderRef:
      return "CTP:不允许重复报单";
    case kErrBadActionField:
      return "CTP:错误的报单操作字段";
    case kErrOrderNotFound:
      return "CTP:撤单找不到相应报单";
    case kErrUnsuitableOrderStatus:
      return "CTP:报单已全成交或已撤销，不能再撤";
    case kErrOverClose:
      return "CTP:平仓量超过持仓量";
    case kErrInsufficientMoney:
      return "CTP:资金不足";
    case kErrSettlementNotConfirmed:
      return "CTP:结算结果未确认";
    case kErrOverCloseToday:
      return "CTP:平今仓位不足";
    case kErrOverCloseYesterday:
      return "CTP:平昨仓位不足";
    case kErrQueryNotReady:
      return "CTP:查询未就绪，请稍后重试";
    case kErrBankAccountNotRegistered:
      return "CTP:银行账户未签约";
    case kErrFundPassword:
      return "CTP:资金密码错误";
    case kErrBadAmount:
      return "CTP:转账金额错误";
    // Ids outside the enum land here, e.g. kErrNotRecorded (1). Info passes its own text for that
    // id, so the generic text appears only when a caller gives none.
    default:
      return "CTP:请求失败";
  }
}

}  // namespace sim
