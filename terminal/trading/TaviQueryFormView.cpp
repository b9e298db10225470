/*
 * Builds the compact layout's query view: a tab control holding a fund page and a position page,
 * each a grid beside a vertical query button, with the account box laid over the tab header.
 * Choosing or adding an account copies its GBK text into both pages' m_strAccount. The query
 * buttons ask the store for that account, and records arriving later are shown only when they
 * carry the same account. The position page keeps the record behind each row so that rows can be
 * rebuilt, and a double click passes a row's closing item to the compact order panel.
 * OnInitialUpdate must run first, since AddAccount does nothing until the account box exists.
 */
#include "TaviQueryFormView.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <vector>

#include "CTComReportControl.h"
#include "ClosePositionItem.h"
#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "OrderEntryLogic.h"
#include "OrderWindows.h"
#include "ReturnRows.h"
#include "TaviOrderPanelDlg.h"
#include "TradingMessages.h"
#include "UiHelpers.h"
#include "WinApi.h"

namespace {
constexpr int kButtonWidth = 20;
}  // namespace

// --- vertical button ---

CVerticalTextButton::CVerticalTextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

// The frame is drawn without its caption, then the characters are stacked in the middle of the
// button, one font line each and a third of a line per blank. Example: "查  询" with a 15-pixel line
// is 15+5+5+15 = 40 high, so on a 100-pixel button the first character starts at y = 30.
void CVerticalTextButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QString caption = text();
  const QFontMetrics metrics(font());
  const int line = metrics.height();
  // Blanks stand for a third of a line each, as spacing between characters.
  int height = 0;
  for (const QChar c : caption) height += c.isSpace() ? line / 3 : line;
  int y = (this->height() - height) / 2;
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  for (const QChar c : caption) {
    if (c.isSpace()) {
      y += line / 3;
      continue;
    }
    // Each character gets its own line-high box across the whole width, centred in it.
    painter.drawText(QRect(0, y, width(), line), Qt::AlignCenter, QString(c));
    y += line;
  }
}

// --- pages ---

CTaviQueryPage::CTaviQueryPage(CGlobleData& store, QWidget* parent, int gridId, const char* gridName)
    : QWidget(parent), m_store(store) {
  m_btnQuery = new CVerticalTextButton(QStringLiteral("查  询"), this);
  m_btnQuery->setObjectName(QString::number(IDC_TAVI_QUERY));
  m_fontButton = SongFont(12, 700);
  m_btnQuery->setFont(m_fontButton);
  QWidget* placeholder = new QWidget(this);
  placeholder->setObjectName(QString::number(gridId));
  m_grid.LoadConfigList(kGridLayoutFile, gridName, 1);
  m_grid.LoadConfigListDef(kGridLayoutDefaultsFile, gridName, 1);
  m_grid.Create(gridId, this, 1, 1, 0, 0, 0, kGridLineColor);
  LayoutControls();
}

void CTaviQueryPage::LayoutControls() {
  // The button always takes the left 20 pixels at full height. The grid takes the rest, clamped at
  // zero width when the page is narrower than the button. Until the grid exists, only the button
  // is placed.
  m_btnQuery->setGeometry(0, 0, kButtonWidth, height());
  if (!m_grid.IsCreated()) return;
  if (CCTComReportControl* report = m_grid.GetReportCtrl())
    report->setGeometry(kButtonWidth, 0, std::max(width() - kButtonWidth, 0), height());
}

void CTaviQueryPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void CTaviQueryPage::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Accepting Enter and Esc keeps them from travelling on to the parent widgets.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

CTaviQueryFundDlg::CTaviQueryFundDlg(CGlobleData& store, QWidget* parent)
    : CTaviQueryPage(store, parent, IDC_TAVI_FUND_GRID, "tavifundgrid") {
  setObjectName(QStringLiteral("CTaviQueryFundDlg"));
  connect(m_btnQuery, &QPushButton::clicked, this, [this] { OnBnClickedQuery(); });
}

void CTaviQueryFundDlg::OnBnClickedQuery() {
  // Without an account nothing is asked for and the old rows stay. The position page clears its
  // grid first instead.
  if (m_strAccount.empty()) return;
  m_grid.DeleteAllRows();
  CST::ReqQryFund req;
  req.set_account_no(m_strAccount);
  std::string reason;
  // On refusal the store's GBK reason is decoded for the message box. On success the rows come
  // later through ShowFund.
  if (!m_store.QueryFund(req, reason)) KMessageBox(this, QStringLiteral("查询资金失败，原因:") + FromGbk(reason));
}

void CTaviQueryFundDlg::ShowFund(const CST::FundData* fund) {
  // Drops null records and the funds of any other account, such as answers to a query made before
  // the account changed.
  if (fund == nullptr || fund->account_no() != m_strAccount) return;
  std::vector<Grid_Cell_tag> cells = returnrows::FundCells(*fund);
  m_grid.SetRow(returnrows::FundRowKey(*fund), cells, 1);
}

CTaviQueryPositionDlg::CTaviQueryPositionDlg(CGlobleData& store, COrderWindows& orders, QWidget* parent)
    : CTaviQueryPage(store, parent, IDC_TAVI_POSITION_GRID, "tavipositionpanel"), m_orders(orders) {
  setObjectName(QStringLiteral("CTaviQueryPositionDlg"));
  connect(m_btnQuery, &QPushButton::clicked, this, [this] { OnBnClickedQuery(); });
  if (CCTComReportControl* report = m_grid.GetReportCtrl())
    connect(report, &CCTComReportControl::GridDblClick, this, &CTaviQueryPositionDlg::OnDblClkPosition);
}

void CTaviQueryPositionDlg::OnBnClickedQuery() {
  // Cleared before the account check, so the grid empties even when no query can be made.
  m_grid.DeleteAllRows();
  if (m_strAccount.empty()) return;
  CST::ReqQryPositon req;
  req.set_account_no(m_strAccount);
  std::string reason;
  if (!m_store.QueryPosition(req, reason)) KMessageBox(this, QStringLiteral("查询持仓失败，原因:") + FromGbk(reason));
}

void CTaviQueryPositionDlg::AddPositionRow(const CST::PositionData* position) {
  if (position == nullptr || position->account_no() != m_strAccount) return;
  const int size = returnrows::ContractMultiplier(m_store, position->contract());
  std::vector<Grid_Cell_tag> cells =
      returnrows::PositionCells(*position, size, returnrows::LastPrice(m_store, position->contract()),
                                returnrows::ContractDecimals(m_store, position->contract()));
  const std::string key = returnrows::PositionRowKey(*position);
  m_grid.SetRow(key, cells, 1);
  // The copy under the same key as the grid row lets RedrawPrices rebuild the row; SetRow with an
  // existing key replaces that row.
  m_mapRowPosition[key] = *position;
}

void CTaviQueryPositionDlg::RedrawPrices() {
  for (auto it = m_mapRowPosition.begin(); it != m_mapRowPosition.end();) {
    // A row the grid no longer holds (a new query, another account) stays away.
    if (m_grid.Rows().IndexOf(it->first) < 0) {
      // Erasing returns the next iterator, so the loop goes on without touching the erased entry.
      it = m_mapRowPosition.erase(it);
      continue;
    }
    // The iterator moves on and the record is copied before AddPositionRow runs, because that call
    // assigns into the map entry under the same key.
    const CST::PositionData position = (it++)->second;
    AddPositionRow(&position);
  }
}

void CTaviQueryPositionDlg::OnDblClkPosition(int row, int column) {
  // Negative indices carry no row and are ignored.
  if (row < 0 || column < 0) return;
  std::vector<Grid_Cell_tag> cells;
  m_grid.GetRow(static_cast<unsigned>(row), cells);
  Close_Position_Item_tag item;
  // Rows that yield no closing item are ignored.
  if (!returnrows::ClosePositionFromRow(cells, item)) return;
  CTaviOrderPanelDlg* panel = m_orders.Panel();
  // The panel is null outside the compact layout, and nothing is sent before its window exists.
  if (panel == nullptr || !panel->HasWindow()) return;
  // The item lives on this stack and the message only lends it (Borrowed in TradingMessages.h), so
  // the panel has to read it during the send.
  SendWindowMessage<WM_POSITION_TO_ORDER>(panel->GetSafeHwnd(), item);
}

// --- view ---

CTaviQueryFormView::CTaviQueryFormView(CGlobleData& store, COrderWindows& orders, QWidget* parent)
    : QWidget(parent), m_store(store), m_orders(orders) {
  setObjectName(QStringLiteral("CTaviQueryFormView"));
}

void CTaviQueryFormView::OnInitialUpdate() {
  // Only the first call builds anything; repeated calls change nothing.
  if (m_bInitDone) return;
  m_bInitDone = true;
  m_tab = new QTabWidget(this);
  m_tab->setObjectName(QString::number(IDC_TAVI_TAB));
  m_pFundDlg = new CTaviQueryFundDlg(m_store, m_tab);
  m_pPositionDlg = new CTaviQueryPositionDlg(m_store, m_orders, m_tab);
  m_tab->addTab(m_pFundDlg, QStringLiteral("客户资金"));
  m_tab->addTab(m_pPositionDlg, QStringLiteral("客户持仓"));
  // The account box sits in the tab control's header line.
  m_cbAccount = new QComboBox(m_tab);
  m_cbAccount->setObjectName(QString::number(IDC_TAVI_ACCOUNT));
  m_fontAccount = SongFont(15, 700);
  m_cbAccount->setFont(m_fontAccount);
  m_cbAccount->raise();
  // Later choices by the user reach the pages through OnSelChangeAccount.
  connect(m_cbAccount, &QComboBox::currentIndexChanged, this, [this] { OnSelChangeAccount(); });
  LayoutControls();
}

void CTaviQueryFormView::LayoutControls() {
  if (m_tab == nullptr) return;
  m_tab->setGeometry(rect());
  // Fixed spot in the header row to the right of the two tab labels. It is raised again so the tab
  // bar stays under it.
  m_cbAccount->setGeometry(180, 1, 120, 19);
  m_cbAccount->raise();
}

void CTaviQueryFormView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void CTaviQueryFormView::AddAccount(const QString& account) {
  // The frame hands in every login's account; the market data's would be
  // listed first and chosen, and its queries refused.
  if (m_cbAccount == nullptr || !orderentry::IsClientAccount(ToGbk(account))) return;
  if (m_cbAccount->findText(account, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) return;
  // Sorted insert by QString order. Example: with "A" and "C" listed, "B" lands at index 1.
  int at = 0;
  while (at < m_cbAccount->count() && m_cbAccount->itemText(at) < account) ++at;
  {
    // The selection is handed down once, below.
    const QSignalBlocker block(m_cbAccount);
    m_cbAccount->insertItem(at, account);
    if (m_cbAccount->currentIndex() < 0) m_cbAccount->setCurrentIndex(0);
  }
  // Called whether or not the selection changed, so both pages always end up holding the current
  // text.
  OnSelChangeAccount();
}

void CTaviQueryFormView::OnSelChangeAccount() {
  // The pages' rows are not cleared here; rows of the previous account stay until the next query.
  const std::string account = ToGbk(m_cbAccount->currentText());
  m_pFundDlg->m_strAccount = account;
  m_pPositionDlg->m_strAccount = account;
}
