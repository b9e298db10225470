// The frame's order and deal return views, cancel and batch cancel, and the
// compact position and fund pages.
#include "BatchCancelOrderDlg.h"
#include "CancelAndChgPriceOrderDlg.h"
#include "CoreMessages.h"
#include "DealReturnDlg.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "MainFrame.h"
#include "OrderReturnDlg.h"
#include "TaviQueryFormView.h"
#include "TextKit.h"

QWidget* CMainFrame::MakeOrderReturnView(QWidget* parent) {
  m_pOrderReturnView = new COrderReturnDlg(m_store, m_config, parent);
  m_pOrderReturnView->OnInitialUpdate();
  return m_pOrderReturnView;
}

QWidget* CMainFrame::MakeDealReturnView(QWidget* parent) {
  m_pDealReturnView = new CDealReturnDlg(m_store, m_orderWindows, parent);
  m_pDealReturnView->OnInitialUpdate();
  return m_pDealReturnView;
}

QWidget* CMainFrame::MakeTaviQueryView(QWidget* parent) {
  m_pTaviQueryView = new CTaviQueryFormView(m_store, m_orderWindows, parent);
  m_pTaviQueryView->OnInitialUpdate();
  return m_pTaviQueryView;
}

void CMainFrame::OnMenuCancelOrder() {
  if (m_pOrderReturnView == nullptr) return;
  CST::OrderData order;
  if (!m_pOrderReturnView->FocusedOrder(order)) return;
  CCancelAndChgPriceOrderDlg::RunForOrder(m_store, this, order);
}

void CMainFrame::OnMenuBatchCancel() {
  // The batch of the focused order; without one the list stays empty.
  const int32_t batch = m_pOrderReturnView != nullptr ? m_pOrderReturnView->FocusedBatchNo() : 0;
  CBatchCancelOrderDlg::RunForBatch(m_store, this, batch);
}

LRESULT CMainFrame::OnRefreshOrders() {
  if (m_pOrderReturnView != nullptr) m_pOrderReturnView->RefreshOrders();
  return 0;
}

LRESULT CMainFrame::OnOrdersPending() {
  if (m_pOrderReturnView != nullptr) m_pOrderReturnView->RefreshOrders();
  return 0;
}

LRESULT CMainFrame::OnDealsPending() {
  if (m_pDealReturnView != nullptr) m_pDealReturnView->RefreshDeals();
  return 0;
}

namespace {

// "account,contract,side,exchange,委托号：number" of a refused action's order;
// an order the exchange has not numbered is named by its local number. An
// order that never reached its exchange (refused on the way) is named with
// its contract's exchange.
QString RefusedOrderName(const CGlobleData& store, const CST::OrderData& order) {
  std::string exch = order.exch();
  CST::ContractData contract;
  if (exch.empty() && store.FindContract(order.contract(), &contract)) exch = contract.exch();
  using textkit::OrderWord;
  return FromGbk(textkit::OrderInWords(
      order, {OrderWord::kAccount, OrderWord::kContract, OrderWord::kSide, OrderWord::kExchange, OrderWord::kNumber},
      {std::nullopt, CGlobleData::GetExchText(exch)}));
}

// An order refused before the exchange numbered it may come without its
// exchange: its contract's is it.
void NameExchange(const CGlobleData& store, CST::OrderData& order) {
  CST::ContractData contract;
  if (order.exch().empty() && store.FindContract(order.contract(), &contract)) order.set_exch(contract.exch());
}

}  // namespace

LRESULT CMainFrame::OnChangePriceRefused(WPARAM wParam, LPARAM lParam) {
  // Both payloads are ours whatever happens below.
  auto [text, order] = TakePayload<WM_CHANGE_PRICE_REFUSED>(wParam, lParam);
  if (order == nullptr) return 0;
  NameExchange(m_store, *order);
  const QString reason = text != nullptr ? FromGbk(*text) : QString();
  // One substitution pass: the exchange's text is never read for markers.
  KeepNotice(QStringLiteral("改价失败：%1,错误原因:%2").arg(RefusedOrderName(m_store, *order), reason));
  return 0;
}

LRESULT CMainFrame::OnCancelRefused(WPARAM wParam, LPARAM lParam) {
  auto [text, order] = TakePayload<WM_CANCEL_REFUSED>(wParam, lParam);
  if (order == nullptr) return 0;
  NameExchange(m_store, *order);
  const QString reason = text != nullptr ? FromGbk(*text) : QString();
  KeepNotice(QStringLiteral("撤单失败：%1,错误原因:%2").arg(RefusedOrderName(m_store, *order), reason));
  return 0;
}

LRESULT CMainFrame::OnSentOrder(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<CST::OrderData> sent = TakePayload<WM_SENT_ORDER>(wParam, lParam);
  if (sent != nullptr && m_pOrderReturnView != nullptr)
    m_pOrderReturnView->ShowSentRow(*sent, WParamValue<WM_SENT_ORDER>(wParam));
  return 0;
}

void CMainFrame::OrderToReturnView(const CST::OrderData& order) {
  if (m_pOrderReturnView != nullptr) m_pOrderReturnView->AddOrderRow(&order);
}

void CMainFrame::ContractListToReturnViews() {
  if (m_pOrderReturnView != nullptr) m_pOrderReturnView->RedrawPrices();
  if (m_pDealReturnView != nullptr) m_pDealReturnView->RedrawPrices();
  if (m_pTaviQueryView != nullptr && m_pTaviQueryView->PositionPage() != nullptr)
    m_pTaviQueryView->PositionPage()->RedrawPrices();
}

void CMainFrame::DealToReturnView(const CST::DealData& deal) {
  if (m_pDealReturnView != nullptr) m_pDealReturnView->AddDealRow(&deal);
}

void CMainFrame::AccountToTaviQuery(const std::string& account) {
  if (m_pTaviQueryView != nullptr) m_pTaviQueryView->AddAccount(FromGbk(account));
}

void CMainFrame::FundToTaviQuery(const CST::FundData& fund) {
  if (m_pTaviQueryView != nullptr && m_pTaviQueryView->FundPage() != nullptr)
    m_pTaviQueryView->FundPage()->ShowFund(&fund);
}

void CMainFrame::PositionToTaviQuery(const CST::PositionData& position) {
  if (m_pTaviQueryView != nullptr && m_pTaviQueryView->PositionPage() != nullptr)
    m_pTaviQueryView->PositionPage()->AddPositionRow(&position);
}
