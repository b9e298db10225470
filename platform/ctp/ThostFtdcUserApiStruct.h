// Records of our CTP trader and market-data APIs.
//
// Every record is a plain struct of fixed-size, zero-terminated char arrays,
// chars (code letters), ints and doubles. Zero-fill a request record before
// filling it. Text fields hold GBK bytes. Field widths are listed in README.md;
// the width of an array is the text's longest length plus one.
#ifndef KESTRUM_THOST_FTDC_USER_API_STRUCT_H
#define KESTRUM_THOST_FTDC_USER_API_STRUCT_H

#include "ThostFtdcUserApiDataType.h"

// Error record of an answer: ErrorID 0 is success.
struct CThostFtdcRspInfoField {
  // MdApi::Dispatch gives callbacks a null pointer instead of this record when an answer carries
  // none, and it keeps a login's trading day when the record is null or this is 0.
  int ErrorID;
  // At most 80 bytes of GBK text before the zero; a Chinese character takes two bytes in GBK, so
  // that is 40 such characters.
  char ErrorMsg[81];
};

struct CThostFtdcReqUserLoginField {
  // Eight characters at most; every Day and Date field in these records has the same 9-byte width.
  char TradingDay[9];
  char BrokerID[11];
  char UserID[16];
  // Up to 40 bytes; a longer text leaves no room for the terminating zero.
  char Password[41];
  char UserProductInfo[11];
  char MacAddress[21];
  char ClientIPAddress[16];
};

struct CThostFtdcRspUserLoginField {
  // After a login answer without error, MdApi copies all 9 bytes, terminator included, into the
  // buffer its GetTradingDay returns.
  char TradingDay[9];
  char LoginTime[9];
  char BrokerID[11];
  char UserID[16];
  char SystemName[41];
  // FrontID and SessionID reappear as ints in the order, cancel and cancel-error records.
  int FrontID;
  int SessionID;
  // Same 13-byte width as OrderRef in the order and cancel records, so 12 characters at most.
  char MaxOrderRef[13];
  char SHFETime[9];
  char DCETime[9];
  char CZCETime[9];
  char FFEXTime[9];
};

struct CThostFtdcUserLogoutField {
  char BrokerID[11];
  char UserID[16];
};

struct CThostFtdcSettlementInfoConfirmField {
  char BrokerID[11];
  char InvestorID[16];
  char ConfirmDate[9];
  char ConfirmTime[9];
};

// Order insert request, also the record of the insert answer and its error return.
struct CThostFtdcInputOrderField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char OrderRef[13];
  char UserID[16];
  char OrderPriceType;     // THOST_FTDC_OPT_...
  char Direction;          // THOST_FTDC_D_...
  // Five bytes: up to four letters and the zero. A request zero-filled beforehand keeps the unused
  // bytes zero.
  char CombOffsetFlag[5];  // first character: THOST_FTDC_OF_...
  char CombHedgeFlag[5];   // first character: THOST_FTDC_HF_...
  double LimitPrice;
  int VolumeTotalOriginal;
  char TimeCondition;  // THOST_FTDC_TC_...
  char GTDDate[9];
  char VolumeCondition;  // THOST_FTDC_VC_...
  int MinVolume;
  char ContingentCondition;  // THOST_FTDC_CC_...
  double StopPrice;
  char ForceCloseReason;  // THOST_FTDC_FCC_...
  // An int, not a code letter like the condition fields around it.
  int IsAutoSuspend;
  char BusinessUnit[21];
  int RequestID;
  int UserForceClose;
  char ExchangeID[9];
};

// Order return and order query record.
struct CThostFtdcOrderField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char OrderRef[13];
  char UserID[16];
  char OrderPriceType;
  char Direction;
  char CombOffsetFlag[5];
  char CombHedgeFlag[5];
  double LimitPrice;
  int VolumeTotalOriginal;
  char TimeCondition;
  char GTDDate[9];
  char VolumeCondition;
  int MinVolume;
  char ContingentCondition;
  double StopPrice;
  char ForceCloseReason;
  int IsAutoSuspend;
  char BusinessUnit[21];
  int RequestID;
  char OrderLocalID[13];
  char ExchangeID[9];
  char ParticipantID[11];
  char ClientID[11];
  char ExchangeInstID[31];
  char TraderID[21];
  int InstallID;
  char OrderSubmitStatus;  // THOST_FTDC_OSS_...
  int NotifySequence;
  char TradingDay[9];
  int SettlementID;
  char OrderSysID[21];
  char OrderSource;
  char OrderStatus;  // THOST_FTDC_OST_...
  char OrderType;
  int VolumeTraded;
  int VolumeTotal;  // volume still working
  char InsertDate[9];
  char InsertTime[9];
  char ActiveTime[9];
  char SuspendTime[9];
  char UpdateTime[9];
  char CancelTime[9];
  char ActiveTraderID[21];
  char ClearingPartID[11];
  int SequenceNo;
  int FrontID;
  int SessionID;
  char UserProductInfo[11];
  // Same 81-byte GBK width as ErrorMsg of the error record.
  char StatusMsg[81];
  int UserForceClose;
  char ActiveUserID[16];
  int BrokerOrderSeq;
  char RelativeOrderSysID[21];
};

// Trade return and trade query record.
struct CThostFtdcTradeField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char OrderRef[13];
  char UserID[16];
  char ExchangeID[9];
  char TradeID[21];
  char Direction;
  char OrderSysID[21];
  char ParticipantID[11];
  char ClientID[11];
  char TradingRole;
  char ExchangeInstID[31];
  // A single THOST_FTDC_OF_ letter here, where order records keep it as the first character of
  // CombOffsetFlag.
  char OffsetFlag;
  // A single THOST_FTDC_HF_ letter, where order records use the first character of CombHedgeFlag.
  char HedgeFlag;
  double Price;
  // Volumes are ints and prices doubles throughout these records.
  int Volume;
  char TradeDate[9];
  char TradeTime[9];
  char TradeType;
  char PriceSource;
  char TraderID[21];
  char OrderLocalID[13];
  char ClearingPartID[11];
  char BusinessUnit[21];
  int SequenceNo;
  char TradingDay[9];
  int SettlementID;
  int BrokerOrderSeq;
  char TradeSource;
};

// Cancel request, also the record of the cancel answer.
struct CThostFtdcInputOrderActionField {
  char BrokerID[11];
  char InvestorID[16];
  // An int, while OrderRef just below is a text of up to 12 characters.
  int OrderActionRef;
  char OrderRef[13];
  int RequestID;
  int FrontID;
  int SessionID;
  char ExchangeID[9];
  char OrderSysID[21];
  char ActionFlag;  // THOST_FTDC_AF_...
  double LimitPrice;
  int VolumeChange;
  char UserID[16];
  char InstrumentID[31];
};

// Record of a cancel's error return.
struct CThostFtdcOrderActionField {
  char BrokerID[11];
  char InvestorID[16];
  int OrderActionRef;
  char OrderRef[13];
  int RequestID;
  int FrontID;
  int SessionID;
  char ExchangeID[9];
  char OrderSysID[21];
  char ActionFlag;
  double LimitPrice;
  int VolumeChange;
  char ActionDate[9];
  char ActionTime[9];
  char TraderID[21];
  int InstallID;
  char OrderLocalID[13];
  char ActionLocalID[13];
  char ParticipantID[11];
  char ClientID[11];
  char BusinessUnit[21];
  // A single char; no code letters for it are defined in the data-type header.
  char OrderActionStatus;
  char UserID[16];
  char StatusMsg[81];
  char InstrumentID[31];
};

struct CThostFtdcQryInvestorPositionField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char ExchangeID[9];
};

struct CThostFtdcInvestorPositionField {
  char InstrumentID[31];
  char BrokerID[11];
  char InvestorID[16];
  char PosiDirection;  // THOST_FTDC_PD_...
  char HedgeFlag;
  char PositionDate;  // THOST_FTDC_PSD_...
  int YdPosition;
  int Position;
  int LongFrozen;   // volume frozen by working closes of a short position
  int ShortFrozen;  // volume frozen by working closes of a long position
  double LongFrozenAmount;
  double ShortFrozenAmount;
  int OpenVolume;
  int CloseVolume;
  double OpenAmount;
  double CloseAmount;
  double PositionCost;
  double PreMargin;
  double UseMargin;
  double FrozenMargin;
  double FrozenCash;
  double FrozenCommission;
  double CashIn;
  double Commission;
  double CloseProfit;
  double PositionProfit;
  double PreSettlementPrice;
  double SettlementPrice;
  char TradingDay[9];
  int SettlementID;
  double OpenCost;
  double ExchangeMargin;
  // Like YdPosition and Position, an int volume, not an amount.
  int TodayPosition;
  double MarginRateByMoney;
  double MarginRateByVolume;
  char ExchangeID[9];
};

struct CThostFtdcQryTradingAccountField {
  char BrokerID[11];
  char InvestorID[16];
  char CurrencyID[4];
};

struct CThostFtdcTradingAccountField {
  char BrokerID[11];
  char AccountID[16];
  double PreMortgage;
  double PreCredit;
  double PreDeposit;
  double PreBalance;
  double PreMargin;
  double InterestBase;
  double Interest;
  double Deposit;
  double Withdraw;
  double FrozenMargin;
  double FrozenCash;
  double FrozenCommission;
  double CurrMargin;
  double CashIn;
  double Commission;
  double CloseProfit;
  double PositionProfit;
  double Balance;
  double Available;
  double WithdrawQuota;
  double Reserve;
  char TradingDay[9];
  int SettlementID;
  double Credit;
  double Mortgage;
  double ExchangeMargin;
  double DeliveryMargin;
  double ExchangeDeliveryMargin;
  // Three characters and the zero: every CurrencyID and BankID here has this 4-byte width.
  char CurrencyID[4];
};

struct CThostFtdcQryInstrumentField {
  char InstrumentID[31];
  char ExchangeID[9];
  char ExchangeInstID[31];
  char ProductID[31];
};

struct CThostFtdcInstrumentField {
  char InstrumentID[31];
  char ExchangeID[9];
  char InstrumentName[41];
  char ExchangeInstID[31];
  char ProductID[31];
  char ProductClass;  // THOST_FTDC_PC_...
  int DeliveryYear;
  int DeliveryMonth;
  int MaxMarketOrderVolume;
  int MinMarketOrderVolume;
  int MaxLimitOrderVolume;
  int MinLimitOrderVolume;
  int VolumeMultiple;
  // A double; prices of this contract's orders are set by the caller against it.
  double PriceTick;
  char CreateDate[9];
  char OpenDate[9];
  char ExpireDate[9];
  char StartDelivDate[9];
  char EndDelivDate[9];
  char InstLifePhase;
  int IsTrading;
  char PositionType;
  char PositionDateType;
  double LongMarginRatio;
  double ShortMarginRatio;
  char UnderlyingInstrID[31];
  double StrikePrice;
  char OptionsType;
  double UnderlyingMultiple;
};

struct CThostFtdcQryInstrumentCommissionRateField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char ExchangeID[9];
};

struct CThostFtdcInstrumentCommissionRateField {
  char InstrumentID[31];
  // One of the THOST_FTDC_IR_ letters: THOST_FTDC_IR_All or THOST_FTDC_IR_Single.
  char InvestorRange;
  char BrokerID[11];
  char InvestorID[16];
  double OpenRatioByMoney;
  double OpenRatioByVolume;
  double CloseRatioByMoney;
  double CloseRatioByVolume;
  double CloseTodayRatioByMoney;
  double CloseTodayRatioByVolume;
  char ExchangeID[9];
};

struct CThostFtdcQryInstrumentMarginRateField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  // A THOST_FTDC_HF_ letter; a zero-filled query leaves it zero.
  char HedgeFlag;
  char ExchangeID[9];
};

struct CThostFtdcInstrumentMarginRateField {
  char InstrumentID[31];
  // THOST_FTDC_IR_All or THOST_FTDC_IR_Single, as in the commission-rate record.
  char InvestorRange;
  char BrokerID[11];
  char InvestorID[16];
  char HedgeFlag;
  double LongMarginRatioByMoney;
  double LongMarginRatioByVolume;
  double ShortMarginRatioByMoney;
  double ShortMarginRatioByVolume;
  // An int, not a code letter.
  int IsRelative;
  char ExchangeID[9];
};

struct CThostFtdcQryOrderField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char ExchangeID[9];
  char OrderSysID[21];
  char InsertTimeStart[9];
  char InsertTimeEnd[9];
};

struct CThostFtdcQryTradeField {
  char BrokerID[11];
  char InvestorID[16];
  char InstrumentID[31];
  char ExchangeID[9];
  char TradeID[21];
  char TradeTimeStart[9];
  char TradeTimeEnd[9];
};

struct CThostFtdcQryInvestorField {
  char BrokerID[11];
  char InvestorID[16];
};

struct CThostFtdcInvestorField {
  char InvestorID[16];
  char BrokerID[11];
  char InvestorGroupID[16];
  char InvestorName[81];
  char IdentifiedCardType;
  char IdentifiedCardNo[51];
  int IsActive;
  char Telephone[41];
  char Address[101];
  char OpenDate[9];
  char Mobile[41];
};

struct CThostFtdcQryContractBankField {
  char BrokerID[11];
  char BankID[4];
  // Same 5-byte width as BankBranchID in the other bank records, under this name.
  char BankBrchID[5];
};

struct CThostFtdcContractBankField {
  char BrokerID[11];
  char BankID[4];
  char BankBrchID[5];
  char BankName[101];
};

struct CThostFtdcQryAccountregisterField {
  char BrokerID[11];
  char AccountID[16];
  char BankID[4];
  char BankBranchID[5];
  char CurrencyID[4];
};

struct CThostFtdcAccountregisterField {
  char TradeDay[9];
  char BankID[4];
  char BankBranchID[5];
  char BankAccount[41];
  char BrokerID[11];
  char BrokerBranchID[31];
  char AccountID[16];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustomerName[51];
  char CurrencyID[4];
  char OpenOrDestroy;
  char RegDate[9];
  char OutDate[9];
  int TID;
  char CustType;
  char BankAccType;  // THOST_FTDC_BAT_...
};

struct CThostFtdcQryTransferSerialField {
  char BrokerID[11];
  char AccountID[16];
  char BankID[4];
  char CurrencyID[4];
};

struct CThostFtdcTransferSerialField {
  int PlateSerial;
  char TradeDate[9];
  char TradingDay[9];
  char TradeTime[9];
  char TradeCode[7];  // "202001" bank to futures, "202002" futures to bank
  int SessionID;
  char BankID[4];
  char BankBranchID[5];
  char BankAccType;
  char BankAccount[41];
  char BankSerial[13];
  char BrokerID[11];
  char BrokerBranchID[31];
  char FutureAccType;
  char AccountID[16];
  char InvestorID[16];
  int FutureSerial;
  char IdCardType;
  char IdentifiedCardNo[51];
  char CurrencyID[4];
  double TradeAmount;
  double CustFee;
  double BrokerFee;
  char AvailabilityFlag;
  char OperatorCode[17];
  char BankNewAccount[41];
  // ErrorID and ErrorMsg repeat the widths of CThostFtdcRspInfoField inside the serial record
  // itself.
  int ErrorID;
  char ErrorMsg[81];
};

// Bank-futures transfer request (bank to futures or futures to bank).
struct CThostFtdcReqTransferField {
  // THOST_FTDC_TRADE_CODE_BANK_TO_FUTURE or THOST_FTDC_TRADE_CODE_FUTURE_TO_BANK; each has six
  // characters, which with the zero fill all 7 bytes.
  char TradeCode[7];
  char BankID[4];
  char BankBranchID[5];
  char BrokerID[11];
  char BrokerBranchID[31];
  char TradeDate[9];
  char TradeTime[9];
  char BankSerial[13];
  char TradingDay[9];
  int PlateSerial;
  char LastFragment;
  int SessionID;
  char CustomerName[51];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustType;
  char BankAccount[41];
  // Up to 40 bytes each, like Password below.
  char BankPassWord[41];
  char AccountID[16];
  char Password[41];
  int InstallID;
  int FutureSerial;
  char UserID[16];
  char VerifyCertNoFlag;
  char CurrencyID[4];
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  // Up to 128 bytes of GBK text before the zero.
  char Message[129];
  char Digest[36];
  // One of the THOST_FTDC_BAT_ letters.
  char BankAccType;
  char DeviceID[3];
  char BankSecuAccType;
  char BrokerIDByBank[33];
  char BankSecuAcc[41];
  char BankPwdFlag;
  char SecuPwdFlag;
  char OperNo[17];
  int RequestID;
  int TID;
  char TransferStatus;
};

// Transfer return: the request's fields and the bank's result.
struct CThostFtdcRspTransferField {
  // Up to TransferStatus, this matches CThostFtdcReqTransferField field for field in order and
  // width; only ErrorID and ErrorMsg follow.
  char TradeCode[7];
  char BankID[4];
  char BankBranchID[5];
  char BrokerID[11];
  char BrokerBranchID[31];
  char TradeDate[9];
  char TradeTime[9];
  char BankSerial[13];
  char TradingDay[9];
  int PlateSerial;
  char LastFragment;
  int SessionID;
  char CustomerName[51];
  char IdCardType;
  char IdentifiedCardNo[51];
  char CustType;
  char BankAccount[41];
  char BankPassWord[41];
  char AccountID[16];
  char Password[41];
  int InstallID;
  int FutureSerial;
  char UserID[16];
  char VerifyCertNoFlag;
  char CurrencyID[4];
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  char Digest[36];
  char BankAccType;
  char DeviceID[3];
  char BankSecuAccType;
  char BrokerIDByBank[33];
  char BankSecuAcc[41];
  char BankPwdFlag;
  char SecuPwdFlag;
  char OperNo[17];
  int RequestID;
  int TID;
  char TransferStatus;
  int ErrorID;
  char ErrorMsg[81];
};

// One contract of a market-data subscription and its answer.
struct CThostFtdcSpecificInstrumentField {
  // MdApi cuts each subscribed id to 30 bytes, sizeof this array less one, before sending it.
  char InstrumentID[31];
};

// Depth record of one contract. A price without value is the largest double
// (THOST_FTDC_NO_PRICE), e.g. the empty side of a limit-locked book.
struct CThostFtdcDepthMarketDataField {
  // TradingDay and ActionDay are separate 9-byte fields of up to 8 characters each.
  char TradingDay[9];
  char InstrumentID[31];
  char ExchangeID[9];
  char ExchangeInstID[31];
  // Like the other prices here, this may be THOST_FTDC_NO_PRICE; test for it before any
  // arithmetic, since DBL_MAX doubled overflows to infinity.
  double LastPrice;
  double PreSettlementPrice;
  double PreClosePrice;
  // A double, like OpenInterest, while Volume is an int.
  double PreOpenInterest;
  double OpenPrice;
  double HighestPrice;
  double LowestPrice;
  int Volume;
  double Turnover;
  double OpenInterest;
  double ClosePrice;
  double SettlementPrice;
  double UpperLimitPrice;
  double LowerLimitPrice;
  double PreDelta;
  double CurrDelta;
  // At most 8 characters; the milliseconds come separately as the int UpdateMillisec.
  char UpdateTime[9];
  int UpdateMillisec;
  // Five levels follow, each a bid price and volume, then an ask price and volume. On the empty
  // side of a limit-locked book the price is THOST_FTDC_NO_PRICE, so check it before taking a mid:
  // (BidPrice1 + DBL_MAX) / 2 is about 9e307.
  double BidPrice1;
  int BidVolume1;
  double AskPrice1;
  int AskVolume1;
  double BidPrice2;
  int BidVolume2;
  double AskPrice2;
  int AskVolume2;
  double BidPrice3;
  int BidVolume3;
  double AskPrice3;
  int AskVolume3;
  double BidPrice4;
  int BidVolume4;
  double AskPrice4;
  int AskVolume4;
  double BidPrice5;
  int BidVolume5;
  double AskPrice5;
  int AskVolume5;
  // A double that can be compared with THOST_FTDC_NO_PRICE like the other prices.
  double AveragePrice;
  char ActionDay[9];
};

#endif
