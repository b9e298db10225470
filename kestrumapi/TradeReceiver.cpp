/*
 * Handles the trade front's callbacks for one account login: connecting, login, logout, settlement
 * confirmation, errors and the bank-related query answers. Each callback finds the account's
 * TradeSession through the CTradeDispatcher singleton, updates its atomic state, drives the
 * session's CInitThread start-up where there is one, and forwards results to the dispatcher's
 * KestrumApi callback inside Guarded. A receiver flagged m_bReplacing leaves the session to its
 * successor and keeps quiet on most events. Query answers first pass AnswerGoesOn, which decides
 * whether a record reaches the caller, is sent again after flow control, or is dropped as late.
 * The bank table filled by the bank query supplies bank names to later register and transfer
 * records.
 */
#include "TradeReceiver.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "InitThread.h"
#include "TradeDispatcher.h"
#include "TradeReceiverConvert.h"

using kapi::ErrorId;
using kapi::ErrorText;
using kapi::Guarded;
using kapi::Log;

// Count of receivers alive across all threads, raised by the constructor and lowered by the
// destructor.
std::atomic<int> CTradeReceiver::s_nLive{0};

CTradeReceiver::CTradeReceiver() { ++s_nLive; }

CTradeReceiver::~CTradeReceiver() { --s_nLive; }

bool CTradeReceiver::WaitConnected(int timeout_ms) {
  // The deadline is absolute, now plus the timeout given in microseconds, e.g. 1500 ms becomes
  // 1,500,000 µs.
  ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(0, timeout_ms * 1000);
  // The flag 1 makes the wait treat the deadline as absolute time; a result of 0 means
  // OnFrontConnected signalled the event before it passed.
  return m_ConnectedEvent.wait(&deadline, 1) == 0;
}

void CTradeReceiver::GiveStartUpSignal(int event, int nRequestID, bool bIsLast) {
  // Only the last record of the start-up request moves the start-up on, and a replaced receiver
  // never does.
  if (!bIsLast || nRequestID != START_UP_REQUEST_ID || m_bReplacing.load()) return;
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(m_AccountLogin.account_no(), session)) return;
  if (std::shared_ptr<CInitThread> thread = session->InitThread()) {
    thread->Signal(static_cast<CInitThread::Event>(event));
  }
}

// Returns true when the record should be forwarded to the caller; with no session or no running
// start-up every answer goes on.
bool CTradeReceiver::AnswerGoesOn(int nRequestID, bool bIsLast, CThostFtdcRspInfoField* pRspInfo, int startup_event) {
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(m_AccountLogin.account_no(), session)) return true;
  std::shared_ptr<CInitThread> thread = session->InitThread();
  if (!thread) return true;
  const int error_id = ErrorId(pRspInfo);
  const std::string& account = m_AccountLogin.account_no();
  // A failing answer to the start-up request never reaches the caller: every record returns false,
  // and only the last reports the failure to the start-up thread.
  if (nRequestID == START_UP_REQUEST_ID && startup_event >= 0 && error_id != 0) {
    // The start-up finishes with the account's records or not at all: its
    // step goes again (90) or fails with the front's reason.
    Log("账户[%s]初始化查询应答出错: ErrorCode=[%d], ErrorMsg=[%s]", account.c_str(), error_id,
        ErrorText(pRspInfo).c_str());
    if (bIsLast && !m_bReplacing.load()) {
      thread->StepAnswerFailed(error_id, ErrorText(pRspInfo));
    }
    return false;
  }
  // A flow-control refusal is retried only on the last record, and only while the request is still
  // pending, so one query is never sent twice.
  if (error_id == kapi::kFrontQueryNotReady && bIsLast) {
    QueuedRequest request;
    if (thread->TakePending(nRequestID, &request)) {
      Log("账户[%s]查询 type=%d RequestID=[%d]被前置流控拒绝, 稍后重发", account.c_str(), request.type, nRequestID);
      thread->Retry(request);
      return false;
    }
  }
  // AnswerRecord says whether the request is still awaited; false means it already ended without
  // an answer, so this late record is dropped.
  if (thread->AnswerRecord(nRequestID, bIsLast)) return true;
  Log("账户[%s]查询RequestID=[%d]已因无应答结束, 迟到的应答丢弃", account.c_str(), nRequestID);
  return false;
}

// Returns true and logs when the account named by a record differs from this receiver's account;
// callers then drop the record.
bool CTradeReceiver::ForeignAccount(const char* account, const char* callback) const {
  if (m_AccountLogin.account_no() == account) return false;
  Log("%s: 账户[%s]不是本会话账户[%s], 丢弃", callback, account, m_AccountLogin.account_no().c_str());
  return true;
}

void CTradeReceiver::OnFrontConnected() {
  // The first callback of every API object: its thread is known from here.
  kapi::MarkCallbackThread();
  // Kept so later code can tell whether it runs on the API's callback thread.
  m_CallbackThread.store(std::this_thread::get_id());
  // Releases any thread blocked in WaitConnected.
  m_ConnectedEvent.signal();
  Log("Trade OnFrontConnected %s ", m_AccountLogin.account_no().c_str());
  // A receiver without an account has nothing to log in, so connecting only signals.
  if (m_AccountLogin.account_no().empty()) return;
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  // The dispatcher's orders for the account are cleared before the new login is requested.
  dispatcher->EraseAccountOrders(m_AccountLogin.account_no());
  dispatcher->ReqUserLogin(m_AccountLogin.account_no());
}

void CTradeReceiver::OnFrontDisconnected(int nReason) {
  Log("Trade OnFrontDisconnected, reason code : 0x%X", nReason);
  // A replaced receiver's session belongs to its successor.
  if (m_bReplacing.load()) return;
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  bool reported_by_start_up = false;
  if (dispatcher->FindSession(m_AccountLogin.account_no(), session)) {
    // Cleared first so nothing is sent on the lost connection while the report goes out.
    session->logged_in.store(false);
    // During a start-up the loss fails it, and its OnRspLogOut is the one
    // report: the session ends there and is not reconnected.
    if (std::shared_ptr<CInitThread> thread = session->InitThread()) reported_by_start_up = thread->NotifyFrontLost();
  }
  KestrumApi* target = dispatcher->Callback();
  // The caller hears of the loss here only when a running start-up did not take the report itself.
  if (target != nullptr && !reported_by_start_up) {
    std::string account = m_AccountLogin.account_no();
    Guarded("OnFrontDisconnected", [&] { target->OnDisconnected(account); });
  }
}

void CTradeReceiver::OnHeartBeatWarning(int nTimeLapse) { Log("OnHeartBeatWarning:nTimeLapse=[%d]", nTimeLapse); }

void CTradeReceiver::OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo,
                                    int nRequestID, bool bIsLast) {
  // A zeroed record lets the log line and the UserID check below read fields when the front sends
  // none.
  CThostFtdcRspUserLoginField empty;
  std::memset(&empty, 0, sizeof empty);
  const CThostFtdcRspUserLoginField& rsp = pRspUserLogin ? *pRspUserLogin : empty;
  Log("Trade OnRspUserLogin: %s, MaxLocalOrderNo=[%s], RequestID=[%d]", rsp.UserID, rsp.MaxOrderRef, nRequestID);
  // A replaced receiver's session belongs to its successor.
  if (m_bReplacing.load()) return;
  const std::string& account = m_AccountLogin.account_no();
  const int error_id = ErrorId(pRspInfo);
  const std::string text = ErrorText(pRspInfo);
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  if (error_id != 0) {
    Log("Failed to login, errorcode=%d errormsg=%s requestid=%d chain=%d", error_id, text.c_str(), nRequestID,
        bIsLast ? 1 : 0);
    // A refusal often comes without a record; one that names an account
    // names ours.
    if (rsp.UserID[0] != '\0' && ForeignAccount(rsp.UserID, "OnRspUserLogin")) return;
    // The refusal is reported with this receiver's account and broker, since the record may be
    // empty.
    if (dispatcher->FindSession(account, session)) session->logged_in.store(false);
    if (KestrumApi* target = dispatcher->Callback()) {
      CST::RspLogin refused;
      refused.set_account_no(account);
      refused.set_broker_id(m_AccountLogin.broker_id());
      Guarded("OnRspUserLogin", [&] { target->OnRspLogin(refused, error_id, text); });
    }
    return;
  }
  // A success without a record is dropped: it carries no front, session or reference to store.
  if (pRspUserLogin == nullptr) {
    Log("OnRspUserLogin: 登录应答没有记录, 丢弃, account_no=%s", account.c_str());
    return;
  }
  // Trading day starts before logged_in turns true, so no request sent meanwhile is lost when the
  // new day clears its records.
  if (ForeignAccount(rsp.UserID, "OnRspUserLogin")) return;
  // Before the session counts as logged in: nothing can be sent meanwhile
  // that a new day's forgetting would take along.
  dispatcher->StartTradingDay(account, kapi::TrimSpaces(rsp.TradingDay));
  bool found = dispatcher->FindSession(account, session);
  if (found) {
    session->front_id.store(rsp.FrontID);
    session->session_id.store(rsp.SessionID);
    char* end = nullptr;
    // Example: "57" stores 57 and the next reference continues from it; text with no leading
    // digits leaves end at the start and counts as 0.
    long long max_ref = std::strtoll(rsp.MaxOrderRef, &end, 10);
    if (end == rsp.MaxOrderRef) max_ref = 0;
    // A negative value or one at or above INT_MAX would make later references unsafe to issue, so
    // the counter is parked at INT_MAX - 1 instead.
    if (max_ref >= 0 && max_ref < INT_MAX) {
      session->order_ref.store(static_cast<int>(max_ref));
    } else {
      // Any reference we could send might repeat one the front already has.
      Log("MaxOrderRef[%s]无效, 账户[%s]不能再报单", rsp.MaxOrderRef, rsp.UserID);
      session->order_ref.store(INT_MAX - 1);
    }
    // Orders wait for this login's start-up to confirm the settlement.
    session->settlement_confirmed.store(false);
    session->logged_in.store(true);
  }
  // The stored login answer is rebuilt from this record only, so no field of an earlier login
  // survives.
  m_RspLogin.Clear();
  m_RspLogin.set_shfe_time(rsp.SHFETime);
  m_RspLogin.set_dce_time(rsp.DCETime);
  m_RspLogin.set_zce_time(rsp.CZCETime);
  m_RspLogin.set_cffe_time(rsp.FFEXTime);
  m_RspLogin.set_trade_date(rsp.TradingDay);
  m_RspLogin.set_account_no(rsp.UserID);
  m_nSessionId = rsp.SessionID;
  m_nFrontId = rsp.FrontID;
  if (KestrumApi* target = dispatcher->Callback()) {
    Guarded("OnRspUserLogin", [&] { target->OnRspLogin(m_RspLogin, 0, text); });
  }
  // The start-up begins only after the caller has seen the login answer.
  if (found) {
    if (std::shared_ptr<CInitThread> thread = session->InitThread()) thread->Signal(CInitThread::START);
  }
}

void CTradeReceiver::OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo,
                                     int nRequestID, bool) {
  // A logout record naming another account is ignored; one without a record or UserID counts as
  // this account's.
  if (pUserLogout != nullptr && pUserLogout->UserID[0] != '\0' &&
      ForeignAccount(pUserLogout->UserID, "OnRspUserLogout")) {
    return;
  }
  const std::string& account = m_AccountLogin.account_no();
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  // A replaced receiver reports nothing but still clears logged_in below on a successful logout.
  KestrumApi* target = m_bReplacing.load() ? nullptr : dispatcher->Callback();
  if (target != nullptr) {
    CST::RspLogOut rsp;
    rsp.set_account_no(account);
    Guarded("OnRspUserLogout", [&] { target->OnRspLogOut(rsp, ErrorId(pRspInfo), ErrorText(pRspInfo)); });
  }
  // Only an accepted logout marks the session as logged out.
  if (ErrorId(pRspInfo) == 0) {
    std::shared_ptr<TradeSession> session;
    if (dispatcher->FindSession(account, session)) session->logged_in.store(false);
  }
  Log("Trade OnRspUserLogout:RequestID=[%d]", nRequestID);
}

void CTradeReceiver::OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField* pRspInfo,
                                                int, bool bIsLast) {
  // Only the last record of the confirmation answer is acted on.
  if (!bIsLast) return;
  if (ErrorId(pRspInfo) != 0) {
    Log("结算结果确认被拒绝, account_no=%s ErrorCode=[%d], ErrorMsg=[%s]", m_AccountLogin.account_no().c_str(),
        ErrorId(pRspInfo), ErrorText(pRspInfo).c_str());
  }
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(m_AccountLogin.account_no(), session)) return;
  // Only an accepted confirmation counts: the start-up sends a refused one
  // again and fails with the front's reason when it stays refused.
  if (std::shared_ptr<CInitThread> thread = session->InitThread()) {
    // Error id 0 means the confirmation was accepted; any other value, with its text, tells the
    // start-up it was refused.
    thread->SignalSettlement(ErrorId(pRspInfo), ErrorText(pRspInfo));
  }
}

void CTradeReceiver::OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool) {
  const int error_id = ErrorId(pRspInfo);
  const std::string text = ErrorText(pRspInfo);
  Log("OnRspError:ErrorCode=[%d], ErrorMsg=[%s], RequestID=[%d]", error_id, text.c_str(), nRequestID);
  if (m_bReplacing.load()) return;
  // An error answer to one of the account's queued queries ends it: the
  // caller gets it as the query's answer, unless the front only turned the
  // query away for its flow control, when it goes again.
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(m_AccountLogin.account_no(), session)) return;
  std::shared_ptr<CInitThread> thread = session->InitThread();
  // An error to the start-up request fails the running step instead of any queued query.
  if (thread && nRequestID == START_UP_REQUEST_ID) {
    // The running start-up step's answer.
    thread->StepAnswerFailed(error_id, text);
    return;
  }
  QueuedRequest request;
  // An error for a request not pending on the start-up thread is only logged above.
  if (!thread || !thread->TakePending(nRequestID, &request)) return;
  if (error_id == kapi::kFrontQueryNotReady) {
    Log("账户[%s]查询 type=%d RequestID=[%d]被前置流控拒绝, 稍后重发", m_AccountLogin.account_no().c_str(),
        request.type, nRequestID);
    thread->Retry(request);
    return;
  }
  // Any other error ends the pending query and is raised to the caller as its answer.
  kapi::RaiseQueryError(m_AccountLogin.account_no(), request, error_id, text);
}

// --- bank table and bank-futures records ---

void CTradeReceiver::SetContractBank(const std::string& bank_id, const CST::ContractBankData& bank) {
  // The same lock guards reads in FindContractBank, which copies the entry out so no reference
  // escapes it.
  std::lock_guard<std::mutex> guard(m_ContractBankLock);
  // A later record for the same bank id replaces the earlier one.
  m_mapContractBank[bank_id] = bank;
}

bool CTradeReceiver::FindContractBank(const std::string& bank_id, CST::ContractBankData& bank) {
  std::lock_guard<std::mutex> guard(m_ContractBankLock);
  auto it = m_mapContractBank.find(bank_id);
  if (it == m_mapContractBank.end()) return false;
  bank = it->second;
  return true;
}

void CTradeReceiver::OnRspQryContractBank(CThostFtdcContractBankField* pBank, CThostFtdcRspInfoField* pRspInfo,
                                          int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  // No record still gives the caller an answer carrying this broker id, with NoneAnswer supplying
  // the error id and text.
  if (pBank == nullptr) {
    CST::ContractBankData none;
    none.set_broker_id(m_AccountLogin.broker_id());
    const kapi::NoneAnswer answer(pRspInfo, "没有银行记录");
    Guarded("OnRspQryContractBank",
            [&] { target->OnRspQryContractBank(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    return;
  }
  Guarded("OnRspQryContractBank", [&] {
    CST::ContractBankData bank;
    bank.set_broker_id(pBank->BrokerID);
    bank.set_bank_id(pBank->BankID);
    bank.set_bank_name(pBank->BankName);
    bank.set_bank_brch_id(pBank->BankBrchID);
    // Cached before forwarding, so register and transfer records arriving later can name the bank.
    SetContractBank(bank.bank_id(), bank);
    target->OnRspQryContractBank(bank, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
  });
}

void CTradeReceiver::OnRspQryAccountregister(CThostFtdcAccountregisterField* pRegister,
                                             CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (pRegister == nullptr) {
    CST::AccountRegister none;
    none.set_account_no(m_AccountLogin.account_no());
    const kapi::NoneAnswer answer(pRspInfo, "没有银期签约记录");
    Guarded("OnRspQryAccountregister",
            [&] { target->OnRspQryAccountRegister(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    return;
  }
  Guarded("OnRspQryAccountregister", [&] {
    CST::AccountRegister reg;
    reg.set_broker_id(pRegister->BrokerID);
    reg.set_account_no(pRegister->AccountID);
    reg.set_bank_id(pRegister->BankID);
    CST::ContractBankData bank;
    // The bank name is filled only when the bank query has already cached that bank id; otherwise
    // it stays unset.
    if (FindContractBank(pRegister->BankID, bank)) reg.set_bank_name(bank.bank_name());
    reg.set_bank_account(pRegister->BankAccount);
    reg.set_bank_brch_id(pRegister->BankBranchID);
    // The one-character account type is passed on as text through CharText.
    reg.set_bank_acc_type(kapi::CharText(pRegister->BankAccType));
    target->OnRspQryAccountRegister(reg, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
  });
}

void CTradeReceiver::OnRspQryTransferSerial(CThostFtdcTransferSerialField* pSerial, CThostFtdcRspInfoField* pRspInfo,
                                            int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (pSerial == nullptr) {
    CST::MoneyIoData none;
    none.set_account_no(m_AccountLogin.account_no());
    const kapi::NoneAnswer answer(pRspInfo, "没有转账记录");
    Guarded("OnRspQryTransferSerial",
            [&] { target->OnRspQryMoneyIo(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    return;
  }
  Guarded("OnRspQryTransferSerial", [&] {
    CST::MoneyIoData io;
    io.set_serial_no(pSerial->BankSerial);
    io.set_account_no(pSerial->AccountID);
    io.set_trade_date(pSerial->TradeDate);
    io.set_trade_time(pSerial->TradeTime);
    io.set_bank_id(pSerial->BankID);
    CST::ContractBankData bank;
    if (FindContractBank(pSerial->BankID, bank)) io.set_bank_name(bank.bank_name());
    io.set_bank_account(pSerial->BankAccount);
    io.set_bank_acc_type(kapi::CharText(pSerial->BankAccType));
    io.set_amount(pSerial->TradeAmount);
    // The direction is set only when TransferDirection gives text for the trade code; otherwise it
    // stays unset.
    if (const char* direction = kapi::TransferDirection(pSerial->TradeCode)) io.set_direction(direction);
    target->OnRspQryMoneyIo(io, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
  });
}
