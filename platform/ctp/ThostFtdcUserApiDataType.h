// Code letters and values of our CTP trader and market-data APIs.
#ifndef KESTRUM_THOST_FTDC_USER_API_DATA_TYPE_H
#define KESTRUM_THOST_FTDC_USER_API_DATA_TYPE_H

#include <cfloat>

// How a private or public topic resumes after the login.
enum THOST_TE_RESUME_TYPE {
  THOST_TERT_RESTART = 0,
  THOST_TERT_RESUME = 1,
  THOST_TERT_QUICK = 2  // only what comes after the login
};

// Direction
#define THOST_FTDC_D_Buy '0'
#define THOST_FTDC_D_Sell '1'

// Offset flag (first character of CombOffsetFlag; OffsetFlag of a trade)
#define THOST_FTDC_OF_Open '0'
#define THOST_FTDC_OF_Close '1'
#define THOST_FTDC_OF_ForceClose '2'
#define THOST_FTDC_OF_CloseToday '3'
#define THOST_FTDC_OF_CloseYesterday '4'

// Hedge flag (first character of CombHedgeFlag; HedgeFlag)
#define THOST_FTDC_HF_Speculation '1'
#define THOST_FTDC_HF_Hedge '3'

// Order price type
#define THOST_FTDC_OPT_AnyPrice '1'
#define THOST_FTDC_OPT_LimitPrice '2'

// Time condition
#define THOST_FTDC_TC_IOC '1'
#define THOST_FTDC_TC_GFD '3'

// Volume condition
#define THOST_FTDC_VC_AV '1'
#define THOST_FTDC_VC_MV '2'
#define THOST_FTDC_VC_CV '3'

// Contingent condition
#define THOST_FTDC_CC_Immediately '1'

// Force close reason
#define THOST_FTDC_FCC_NotForceClose '0'

// Order status
#define THOST_FTDC_OST_AllTraded '0'
#define THOST_FTDC_OST_PartTradedQueueing '1'
#define THOST_FTDC_OST_PartTradedNotQueueing '2'
#define THOST_FTDC_OST_NoTradeQueueing '3'
#define THOST_FTDC_OST_NoTradeNotQueueing '4'
#define THOST_FTDC_OST_Canceled '5'
#define THOST_FTDC_OST_Unknown 'a'

// Order submit status
#define THOST_FTDC_OSS_InsertSubmitted '0'
#define THOST_FTDC_OSS_CancelSubmitted '1'
#define THOST_FTDC_OSS_Accepted '3'
#define THOST_FTDC_OSS_InsertRejected '4'
#define THOST_FTDC_OSS_CancelRejected '5'

// Action flag
#define THOST_FTDC_AF_Delete '0'
#define THOST_FTDC_AF_Modify '3'

// Position direction
#define THOST_FTDC_PD_Net '1'
#define THOST_FTDC_PD_Long '2'
#define THOST_FTDC_PD_Short '3'

// Position date
#define THOST_FTDC_PSD_Today '1'
#define THOST_FTDC_PSD_History '2'

// Product class
#define THOST_FTDC_PC_Futures '1'
#define THOST_FTDC_PC_Options '2'

// Investor range of a rate
#define THOST_FTDC_IR_All '1'
#define THOST_FTDC_IR_Single '3'

// Bank account type
#define THOST_FTDC_BAT_BankBook '1'
#define THOST_FTDC_BAT_SavingCard '2'
#define THOST_FTDC_BAT_CreditCard '3'

// Trade codes of bank-futures transfers
#define THOST_FTDC_TRADE_CODE_BANK_TO_FUTURE "202001"
#define THOST_FTDC_TRADE_CODE_FUTURE_TO_BANK "202002"

// A price without value in a depth record.
#define THOST_FTDC_NO_PRICE DBL_MAX

#endif
