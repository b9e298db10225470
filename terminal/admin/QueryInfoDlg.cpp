/*
 * Builds the modeless query window: a tab control holding the six pages, with three buttons
 * anchored to the bottom right, laid out again on every resize. The buttons act on the current
 * page through Page, which maps a tab index to its page and gives null outside 0..5. Closing in
 * any way only hides the window, so the pages, children of the tab control, keep their rows. Each
 * page gets the window's message handle, on which WM_QUERY_SET_FOCUS comes back to focus the query
 * button.
 */
#include "QueryInfoDlg.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "QueryContractDlgItem.h"
#include "QueryDealDlgItem.h"
#include "QueryErrorOrderDlgItem.h"
#include "QueryFundDlgItem.h"
#include "QueryIds.h"
#include "QueryOrderDlgItem.h"
#include "QueryPositionDlgItem.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {

// The window's size in dialog units (508 x 318) through its font.
QSize DialogSize(const QFont& font) {
  // Average letter width, rounded to nearest. A 52-letter advance of 364 pixels gives (364 / 26 +
  // 1) / 2 = 7. With a font height of 13 the window is 508 * 7 / 4 = 889 by 318 * 13 / 8 = 516
  // pixels.
  const QFontMetrics metrics(font);
  const int baseX =
      (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  const int baseY = metrics.height();
  return QSize(508 * baseX / 4, 318 * baseY / 8);
}

// Distances of the anchored controls from the window's edges.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 12;
constexpr int kButtonsBottom = 10;  // from the bottom edge to the buttons
constexpr int kTabBottom = 45;      // from the bottom edge to the tab control

}  // namespace

CQueryInfoDlg::CQueryInfoDlg(CGlobleData& store, QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_QUERY_INFO));
  setWindowTitle(QStringLiteral("查询"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  setSizeGripEnabled(true);
  setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11, 400));

  m_tabCtrl = new QTabWidget(this);
  m_tabCtrl->setObjectName(QString::number(IDC_QUERY_TAB));
  auto button = [this](int id, const QString& text) {
    QPushButton* b = new QPushButton(text, this);
    b->setObjectName(QString::number(id));
    // No default button: Enter does nothing in this window.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  m_btnQuery = button(IDC_QUERY_BUTTON, QStringLiteral("查询"));
  m_btnReset = button(IDC_QUERY_RESET, QStringLiteral("复位"));
  m_btnExit = button(IDC_QUERY_EXIT, QStringLiteral("退出"));

  // Pages are created and added in tab order, so their tab indexes match the cases of Page.
  m_pageOrder = new CQueryOrderDlgItem(store, m_tabCtrl);
  m_pageDeal = new CQueryDealDlgItem(store, m_tabCtrl);
  m_pagePosition = new CQueryPositionDlgItem(store, m_tabCtrl);
  m_pageFund = new CQueryFundDlgItem(store, m_tabCtrl);
  m_pageContract = new CQueryContractDlgItem(store, m_tabCtrl);
  m_pageErrorOrder = new CQueryErrorOrderDlgItem(store, m_tabCtrl);
  m_tabCtrl->addTab(m_pageOrder, QStringLiteral("查委托"));
  m_tabCtrl->addTab(m_pageDeal, QStringLiteral("查成交"));
  m_tabCtrl->addTab(m_pagePosition, QStringLiteral("查持仓"));
  m_tabCtrl->addTab(m_pageFund, QStringLiteral("查客户资金"));
  m_tabCtrl->addTab(m_pageContract, QStringLiteral("查合约"));
  m_tabCtrl->addTab(m_pageErrorOrder, QStringLiteral("查询错误委托"));
  m_tabCtrl->setCurrentIndex(0);
  // Every page gets the handle it posts WM_QUERY_SET_FOCUS to when a wheel turn leaves its last
  // box.
  for (int tab = 0; tab < m_tabCtrl->count(); ++tab) Page(tab)->SetQueryWindow(GetSafeHwnd());

  connect(m_tabCtrl, &QTabWidget::currentChanged, this, &CQueryInfoDlg::OnTabSelChange);
  connect(m_btnQuery, &QPushButton::clicked, this, &CQueryInfoDlg::OnQuery);
  connect(m_btnReset, &QPushButton::clicked, this, &CQueryInfoDlg::OnReset);
  connect(m_btnExit, &QPushButton::clicked, this, &CQueryInfoDlg::OnHide);

  // The starting size comes from the font set above, so setFont has to run first.
  resize(DialogSize(font()));
  LayoutControls();
}

CQueryInfoDlg::~CQueryInfoDlg() = default;

CQueryPageBase* CQueryInfoDlg::Page(int tab) const {
  switch (tab) {
    case 0:
      return m_pageOrder;
    case 1:
      return m_pageDeal;
    case 2:
      return m_pagePosition;
    case 3:
      return m_pageFund;
    case 4:
      return m_pageContract;
    case 5:
      return m_pageErrorOrder;
    default:
      return nullptr;
  }
}

void CQueryInfoDlg::LayoutControls() {
  const int w = width(), h = height();
  // The tab control fills the window except 7 pixels at the top and sides and 45 at the bottom.
  // max keeps a tiny window from giving negative sizes.
  m_tabCtrl->setGeometry(kMargin, kMargin, std::max(0, w - 2 * kMargin), std::max(0, h - kMargin - kTabBottom));
  const int y = h - kButtonsBottom - kButtonHeight;
  int x = w - kMargin - kButtonWidth;
  // The buttons run right to left. At width 889, 退出 goes at x 802, 复位 at 710 and 查询 at 618, all at
  // y = h - 35.
  for (QPushButton* b : {m_btnExit, m_btnReset, m_btnQuery}) {
    b->setGeometry(x, y, kButtonWidth, kButtonHeight);
    x -= kButtonWidth + kButtonGap;
  }
}

void CQueryInfoDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutControls();
}

void CQueryInfoDlg::ShowPage(int tab) {
  if (Page(tab) == nullptr) return;
  m_tabCtrl->setCurrentIndex(tab);
  show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // Tab 4 is skipped. The other pages' account boxes get the last queried account.
  for (int page : {0, 1, 2, 3, 5}) Page(page)->ResetAccountCombo();
}

void CQueryInfoDlg::RefreshComboLists() {
  m_pageErrorOrder->ResetAccountCombo();
  m_pageFund->ResetAccountCombo();
  m_pageOrder->RefreshContractCombo();
  m_pagePosition->RefreshContractCombo();
  m_pageDeal->RefreshContractCombo();
  // Prices listed before their contract was known take its decimals now.
  for (int tab = 0; tab < m_tabCtrl->count(); ++tab)
    if (CQueryPageBase* page = Page(tab)) page->RedrawPrices();
}

void CQueryInfoDlg::OnQuery() {
  if (CQueryPageBase* page = Page(m_tabCtrl->currentIndex())) page->Query();
}

void CQueryInfoDlg::OnReset() {
  if (CQueryPageBase* page = Page(m_tabCtrl->currentIndex())) page->Reset();
}

void CQueryInfoDlg::OnHide() { hide(); }

void CQueryInfoDlg::OnTabSelChange(int tab) {
  if (tab == 4) return;  // the contract page has no account box
  if (CQueryPageBase* page = Page(tab)) page->ResetAccountCombo();
}

LRESULT CQueryInfoDlg::OnQuerySetFocus() {
  m_btnQuery->setFocus(Qt::OtherFocusReason);
  return 0;
}

// Only WM_QUERY_SET_FOCUS is handled; any other message returns 0.
LRESULT CQueryInfoDlg::OnWindowMessage(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_QUERY_SET_FOCUS) return OnQuerySetFocus();
  return 0;
}

void CQueryInfoDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Enter is swallowed so that no button fires, and Escape hides the window directly.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    case Qt::Key_Escape:
      event->accept();
      OnHide();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CQueryInfoDlg::closeEvent(QCloseEvent* event) {
  // Ignoring the close keeps the window alive; it is only hidden.
  event->ignore();
  OnHide();
}

// Anything that would end the dialog through reject hides it too.
void CQueryInfoDlg::reject() { OnHide(); }
