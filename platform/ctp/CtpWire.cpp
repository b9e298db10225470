/*
 * Maps each message type to the size of the fixed record it carries. Requests and answers that
 * share a layout share a size. OnFrame refuses any frame whose type gives -1 or whose record
 * differs from this size.
 */
#include "CtpWire.h"

namespace ctpwire {

int RecordSize(unsigned type) {
  switch (type) {
    case REQ_USER_LOGIN:
      return sizeof(CThostFtdcReqUserLoginField);
    // Logout request and answer carry the same record.
    case REQ_USER_LOGOUT:
    case RSP_USER_LOGOUT:
      return sizeof(CThostFtdcUserLogoutField);
    case REQ_ORDER_INSERT:
    case RSP_ORDER_INSERT:
    // The order-insert request, its answer and its error return all carry the input order record.
    case ERR_RTN_ORDER_INSERT:
      return sizeof(CThostFtdcInputOrderField);
    case REQ_ORDER_ACTION:
    case RSP_ORDER_ACTION:
      return sizeof(CThostFtdcInputOrderActionField);
    case REQ_SETTLEMENT_INFO_CONFIRM:
    case RSP_SETTLEMENT_INFO_CONFIRM:
      return sizeof(CThostFtdcSettlementInfoConfirmField);
    case REQ_QRY_INVESTOR_POSITION:
      return sizeof(CThostFtdcQryInvestorPositionField);
    case REQ_QRY_TRADING_ACCOUNT:
      return sizeof(CThostFtdcQryTradingAccountField);
    case REQ_QRY_INSTRUMENT:
      return sizeof(CThostFtdcQryInstrumentField);
    case REQ_QRY_INSTRUMENT_COMMISSION_RATE:
      return sizeof(CThostFtdcQryInstrumentCommissionRateField);
    case REQ_QRY_INSTRUMENT_MARGIN_RATE:
      return sizeof(CThostFtdcQryInstrumentMarginRateField);
    case REQ_QRY_ORDER:
      return sizeof(CThostFtdcQryOrderField);
    case REQ_QRY_TRADE:
      return sizeof(CThostFtdcQryTradeField);
    case REQ_QRY_CONTRACT_BANK:
      return sizeof(CThostFtdcQryContractBankField);
    case REQ_QRY_ACCOUNTREGISTER:
      return sizeof(CThostFtdcQryAccountregisterField);
    case REQ_QRY_TRANSFER_SERIAL:
      return sizeof(CThostFtdcQryTransferSerialField);
    case REQ_QRY_INVESTOR:
      return sizeof(CThostFtdcQryInvestorField);
    // The six transfer requests, answers and error returns all carry the transfer request record.
    // The successful returns below carry the answer record.
    case REQ_FROM_BANK_TO_FUTURE:
    case REQ_FROM_FUTURE_TO_BANK:
    case RSP_FROM_BANK_TO_FUTURE:
    case RSP_FROM_FUTURE_TO_BANK:
    case ERR_RTN_BANK_TO_FUTURE:
    case ERR_RTN_FUTURE_TO_BANK:
      return sizeof(CThostFtdcReqTransferField);
    case REQ_SUB_MARKET_DATA:
    case REQ_UNSUB_MARKET_DATA:
    case RSP_ERROR:
      // These types carry no record, only fields of the envelope itself.
      return 0;
    case RSP_USER_LOGIN:
      return sizeof(CThostFtdcRspUserLoginField);
    case RSP_QRY_INVESTOR_POSITION:
      return sizeof(CThostFtdcInvestorPositionField);
    case RSP_QRY_TRADING_ACCOUNT:
      return sizeof(CThostFtdcTradingAccountField);
    case RSP_QRY_INSTRUMENT:
      return sizeof(CThostFtdcInstrumentField);
    case RSP_QRY_INSTRUMENT_COMMISSION_RATE:
      return sizeof(CThostFtdcInstrumentCommissionRateField);
    case RSP_QRY_INSTRUMENT_MARGIN_RATE:
      return sizeof(CThostFtdcInstrumentMarginRateField);
    case RSP_QRY_ORDER:
    // A queried order and an order return share one record, and so do a queried trade and a trade
    // return.
    case RTN_ORDER:
      return sizeof(CThostFtdcOrderField);
    case RSP_QRY_TRADE:
    case RTN_TRADE:
      return sizeof(CThostFtdcTradeField);
    case RSP_QRY_CONTRACT_BANK:
      return sizeof(CThostFtdcContractBankField);
    case RSP_QRY_ACCOUNTREGISTER:
      return sizeof(CThostFtdcAccountregisterField);
    case RSP_QRY_TRANSFER_SERIAL:
      return sizeof(CThostFtdcTransferSerialField);
    case RSP_QRY_INVESTOR:
      return sizeof(CThostFtdcInvestorField);
    case ERR_RTN_ORDER_ACTION:
      // The action error return carries the order action record, not the input action record of
      // the request.
      return sizeof(CThostFtdcOrderActionField);
    case RTN_FROM_BANK_TO_FUTURE:
    case RTN_FROM_FUTURE_TO_BANK:
      return sizeof(CThostFtdcRspTransferField);
    case RSP_SUB_MARKET_DATA:
    case RSP_UNSUB_MARKET_DATA:
      return sizeof(CThostFtdcSpecificInstrumentField);
    case RTN_DEPTH_MARKET_DATA:
      return sizeof(CThostFtdcDepthMarketDataField);
    default:
      // An unknown type, which OnFrame refuses.
      return -1;
  }
}

}  // namespace ctpwire
