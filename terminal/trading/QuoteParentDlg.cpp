/*
 * Runs one tab page of the quote board. The constructor makes the report's placeholder and the
 * scroll bar. Create parents the page and runs OnInitDialog once, which loads the grid's two
 * layouts, creates the grid over the placeholder and fills it with the tab's saved contracts.
 * OnQuote passes on only quotes of codes that already have a row, and a row click becomes an
 * order-entry message plus a contract message for the quote view. Text messages arrive either
 * through event() or through OnWindowMessage, and both end in OnTextMessage; codes added for the
 * run are kept so the destructor can release them.
 */
#include "QuoteParentDlg.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <memory>

#include "CTQoTReportControl.h"
#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "QuoteFormView.h"
#include "QuoteTextEvent.h"
#include "QuoteViewLogic.h"
#include "TradingMessages.h"

namespace {
// Pixels kept free at the page's bottom for the scroll bar row, below the grid.
constexpr int kBottomStrip = 20;

// The code or group name that a grid or the picker posts; the page's to free.
std::unique_ptr<QString> TakeQuoteText(UINT msg, WPARAM wParam) {
  // Each case takes the payload of its own message; any other message carries no text and gives
  // null, which the caller skips.
  switch (msg) {
    case WM_QOT_ROW_CLICK:
      return TakePayload<WM_QOT_ROW_CLICK>(wParam, 0);
    case WM_QOT_CONTRACT_ADD:
      return TakePayload<WM_QOT_CONTRACT_ADD>(wParam, 0);
    case WM_QOT_ROW_DBLCLK:
      return TakePayload<WM_QOT_ROW_DBLCLK>(wParam, 0);
    case WM_QOT_SET_CONTRACT_GROUP:
      return TakePayload<WM_QOT_SET_CONTRACT_GROUP>(wParam, 0);
    default:
      return nullptr;
  }
}
}  // namespace

CQuoteParentDlg::CQuoteParentDlg(CGlobleData& store, CConfig& config, QWidget* parent)
    : QDialog(parent, Qt::Widget), m_store(store), m_config(config) {
  // The page and its two controls carry their resource ids as object names (121, 1025, 1035).
  setObjectName(QString::number(IDD));
  // The report's place until the grid takes it over.
  QWidget* placeholder = new QWidget(this);
  placeholder->setObjectName(QString::number(IDC_REPORT));
  m_wndScrollBar = new QScrollBar(Qt::Horizontal, this);
  m_wndScrollBar->setObjectName(QString::number(IDC_SCROLLBAR));
}

CQuoteParentDlg::~CQuoteParentDlg() {
  // Rows added for the run are shown no more.
  if (!m_vecRunContracts.empty()) m_store.ReleaseContractsForRun(ToGbk(m_strTabName), m_vecRunContracts);
}

bool CQuoteParentDlg::Create(QWidget* host) {
  // A second call does nothing and still succeeds, so OnInitDialog runs at most once.
  if (m_bCreated) return true;
  setParent(host, Qt::Widget);
  OnInitDialog();
  m_bCreated = true;
  return true;
}

std::vector<std::string> CQuoteParentDlg::GetTabContracts() const {
  // The tab is found by its GBK title; the first saved tab with that name wins, and a title with
  // no saved tab gives no contracts.
  const std::string title = ToGbk(m_strTabName);
  for (const QuoteTabItem& tab : m_config.GetQuoteTabs())
    if (tab.name == title) return tab.contracts;
  return {};
}

void CQuoteParentDlg::OnInitDialog() {
  const std::string name = ToGbk(m_strGridName);
  // The user layout and then its defaults are both loaded under the grid's name before the grid
  // window is created.
  m_grid.LoadConfigList(kGridLayoutFile, name, 1);
  m_grid.LoadConfigListDef(kGridLayoutDefaultsFile, name, 1);
  m_grid.SetMessageOwner(GetSafeHwnd());
  m_grid.Create(IDC_REPORT, this, 1, 0, m_wndScrollBar, 100);
  const std::vector<std::string> contracts = GetTabContracts();
  // Each new row goes on top: the rows end in the saved order.
  for (auto it = contracts.rbegin(); it != contracts.rend(); ++it) m_grid.AddContract(*it);
  m_grid.SetContractGroupName(m_strTabName);
  // Without a report control the top row and the click connection are skipped, but the layout
  // still runs.
  if (CCTQoTReportControl* report = m_grid.GetReportCtrl()) {
    report->SetTopRow(0);
    connect(report, &CCTQoTReportControl::GridClick, this, &CQuoteParentDlg::OnGridClick);
  }
  LayoutControls();
}

void CQuoteParentDlg::LayoutControls() {
  const QRect r = rect();
  // QRect's right and bottom are the last pixels inside, so R and B are one past them: a 400x300
  // page gives R=400 and B=300.
  const int L = r.left(), T = r.top(), R = r.right() + 1, B = r.bottom() + 1;
  // The grid fills the page above the bottom strip, so a 300-pixel-high page leaves it 280; it is
  // moved only once it exists.
  if (m_grid.GetReportCtrl() != nullptr && m_grid.IsCreated()) m_grid.MoveWindow(L, T, R, B - kBottomStrip);
  if (m_wndScrollBar != nullptr) {
    // The bar starts after the add-contract box at the strip's left and ends
    // before what the view keeps at its right (the auto-lock box).
    const int f = m_grid.GetFrozenWidth() + m_grid.GetBoxWidth();
    const int y = (B - T) - kBottomStrip;
    // The width is clamped at 0: with f=150, a reserve of 60 and R=400 the bar is 190 wide, and a
    // page narrower than f plus the reserve gives 0. With T=0 its height is the 20-pixel strip.
    m_wndScrollBar->setGeometry(f, y, std::max(0, R - f - m_grid.GetBarReserve()), B - y);
  }
}

void CQuoteParentDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutControls();
}

void CQuoteParentDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Return, Enter and Escape are swallowed so the page neither accepts nor closes; accept and
    // reject are empty as well.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
      return;
  }
}

void CQuoteParentDlg::OnHScroll(int nSBCode, int nPos, QScrollBar* pScrollBar) {
  m_grid.OnHScroll(nSBCode, nPos, pScrollBar);
}

void CQuoteParentDlg::OnQuote(const CST::MarketData& quote) {
  if (!m_grid.Rows().Has(quote.instrumentid())) return;
  CST::ContractData contract;
  // An unknown contract goes in as null, so the item's price multiple stays 0.
  const bool known = m_store.FindContract(quote.instrumentid(), &contract);
  m_grid.UpdateQuote(FillQuoteItem(quote, known ? &contract : nullptr), 1);
}

QWidget* CQuoteParentDlg::QuoteView() const {
  // The page sits in the tab control, which sits in the quote view.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (CQuoteFormView* view = qobject_cast<CQuoteFormView*>(w)) return view;
  return nullptr;
}

void CQuoteParentDlg::OnGridClick(int row, int column) {
  // A negative row or column (a click beside the rows) does nothing.
  if (row < 0 || column < 0) return;
  // The display column is mapped to the data column whose pick decides the price.
  const int c = m_grid.FindColumnByIndex(column);
  std::vector<Quote_Cell_tag> cells;
  m_grid.GetRow(static_cast<unsigned>(row), cells);
  if (cells.empty()) return;
  // The first cell of a row holds its code.
  const std::string code = cells[0].strText;
  CGlobleData& store = m_store;
  CST::MarketData quote;
  const bool quoted = store.FindQuote(code, &quote);
  CST::ContractData contract;
  const bool known = store.FindContract(code, &contract);
  // A missing quote or contract goes in as null, and the click then carries kGridMissingValue as
  // its price.
  const QuoteToOrder click = MakeQuoteToOrder(code, quoted ? &quote : nullptr, known ? &contract : nullptr, c);
  if (HWND main = GetMainWnd()) SendWindowMessage<WM_QUOTE_PRICE_TO_ORDER>(main, click);
  const QString contractText = FromGbk(code);
  // The order entry is told first, then the quote view, at once through SendQuoteMessage.
  SendQuoteMessage(QuoteView(), WM_QUOTE_CONTRACT_CLICK, contractText);
}

void CQuoteParentDlg::AddContractForRun(const QString& text) {
  CGlobleData& store = m_store;
  // The trimmed text is resolved to the store's code; an empty result adds nothing.
  const std::string code = store.GetContractCode(ToGbk(text.trimmed()));
  if (code.empty()) return;
  // Read before AddContract, which makes the row.
  const bool shown = m_grid.Rows().Has(code);
  m_grid.AddContract(code);
  CST::MarketData quote;
  // The stored latest quote fills the row at once instead of waiting for the next poll.
  if (store.FindQuote(code, &quote)) OnQuote(quote);
  // A code already shown is subscribed again but not recorded, so closing the page does not
  // release it.
  if (shown) {
    store.SubscribeMarketData({code});
    return;
  }
  // Counted as shown by this tab, so that every market-data login
  // subscribes it again and no other tab's editing stops it.
  m_vecRunContracts.push_back(code);
  store.ShowContractForRun(ToGbk(m_strTabName), code);
}

void CQuoteParentDlg::OnTextMessage(UINT msg, const QString& text) {
  switch (msg) {
    case WM_QOT_CONTRACT_ADD:
      AddContractForRun(text);
      break;
    case WM_QOT_SET_CONTRACT_GROUP:
      // Posted rather than sent, so the quote view handles it after this message returns.
      PostQuoteMessage(QuoteView(), WM_EDIT_CONTRACT_GROUP, text);
      break;
    case WM_QOT_ROW_CLICK:
    case WM_QOT_ROW_DBLCLK:
    default:
      break;
  }
}

bool CQuoteParentDlg::event(QEvent* event) {
  if (event->type() == CQuoteTextEvent::Type()) {
    const CQuoteTextEvent* message = static_cast<CQuoteTextEvent*>(event);
    OnTextMessage(message->Msg(), message->Text());
    return true;
  }
  return QDialog::event(event);
}

LRESULT CQuoteParentDlg::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_QOT_ROW_CLICK:
    case WM_QOT_CONTRACT_ADD:
    case WM_QOT_ROW_DBLCLK:
    case WM_QOT_SET_CONTRACT_GROUP: {
      // The text is the page's to free.
      std::unique_ptr<QString> text = TakeQuoteText(msg, wParam);
      // The unique_ptr frees the text once it is handled, and also when there is nothing to
      // handle.
      if (text != nullptr) OnTextMessage(msg, *text);
      return 0;
    }
    default:
      return 0;
  }
}
