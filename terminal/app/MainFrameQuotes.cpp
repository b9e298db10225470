// The frame's quote view.
#include "MainFrame.h"
#include "QuoteFormView.h"

QWidget* CMainFrame::MakeQuoteView(QWidget* parent) {
  m_pQuoteView = new CQuoteFormView(m_store, m_config, m_orderWindows, m_loginWindows, parent);
  m_pQuoteView->OnInitialUpdate();
  return m_pQuoteView;
}

// False without a quote view; otherwise the view's own auto-lock state.
bool CMainFrame::IsAutoLockTicked() const { return m_pQuoteView != nullptr && m_pQuoteView->IsAutoLockTicked(); }

void CMainFrame::RestartAutoLock() {
  if (m_pQuoteView != nullptr) m_pQuoteView->OnBnClickedAutoLock();
}

// True tells OnMenuLock the quote view locked the screen, so it must not run the lock screen
// again.
bool CMainFrame::LockThroughQuoteView() {
  if (m_pQuoteView == nullptr) return false;
  m_pQuoteView->LockScreen();
  return true;
}
