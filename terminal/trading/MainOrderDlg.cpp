/*
 * Builds and runs the main order-entry dialog on top of COrderEntryDlgBase. OnInitDialog creates
 * the controls and figure labels, orders the middle fields from the configuration, links Up and
 * Down between the typed fields and connects the signals; Layout places everything either as a
 * one-row strip (mode 0) or as a vertical popup. Contract changes go through FollowContract, which
 * selects the exact item, tells the quote view and replaces the price unless it already belongs to
 * that contract; m_strPriceContract records which contract the price was set for. RefreshFigures
 * recomputes the four fund and volume labels, and PreTranslateKey moves the focus around the ring
 * that Ring() returns.
 */
#include "MainOrderDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <algorithm>

#include "GbkText.h"
#include "GlobleData.h"
#include "OrderEntryIds.h"
#include "QuoteFormView.h"
#include "QuoteTextEvent.h"
#include "TradingMessages.h"
#include "UiHelpers.h"
#include "WinMessages.h"

using namespace orderentry;

namespace {

// Controls are named by their decimal id; Label() finds a label by comparing against this name.
QString Id(int id) { return QString::number(id); }

// The resting captions, indexed like m_pFigure; each computed figure text starts with the same
// caption.
const char* const kFigureNames[CMainOrderDlg::kFigureCount] = {"可用资金", "可开手数", "可平手数", "可平今数"};

// The flag of a list's chosen item; "" when nothing is chosen.
std::string ChosenFlag(const QComboBox* list) {
  // Index -1 means no item is chosen, and the result is then "" rather than the data of some item.
  if (list->currentIndex() < 0) return std::string();
  return list->currentData(Qt::UserRole).toString().toStdString();
}

}  // namespace

CMainOrderDlg::CMainOrderDlg(CGlobleData& store, CConfig& config)
    : COrderEntryDlgBase(store, config, IDD, GroupEntry::kDialog) {}

CMainOrderDlg::~CMainOrderDlg() = default;

bool CMainOrderDlg::Create(QWidget* host) {
  // Layout runs here only when AttachTo returns false; Create itself always reports success.
  if (!AttachTo(host)) Layout();
  return true;
}

void CMainOrderDlg::DetachFrom(QWidget* host) {
  // A host the dialog is not parented to is ignored; detaching also clears m_hNotifyWnd.
  if (parentWidget() != host) return;
  hide();
  setParent(nullptr, Qt::Widget);
  m_hNotifyWnd = nullptr;
}

QLabel* CMainOrderDlg::Label(int id) const {
  for (QLabel* l : m_labels) {
    // Linear search over m_labels; returns nullptr when no label carries the id.
    if (l->objectName() == Id(id)) return l;
  }
  return nullptr;
}

void CMainOrderDlg::OnInitDialog() {
  const ConfigPb::ConfigInterFaceSet& set = m_entry.Config().m_InterFaceSet;
  auto named = [](QWidget* w, int id) {
    w->setObjectName(Id(id));
    return w;
  };
  m_cbAccount = new CMyComboBox(this);
  named(m_cbAccount, IDC_ORDER_ACCOUNT);
  m_cbContract = new CMyComboBox(this);
  named(m_cbContract, IDC_ORDER_CONTRACT);
  m_cbBuySell = new QComboBox(this);
  named(m_cbBuySell, IDC_ORDER_BUYSELL);
  m_editPrice = new CPriceEdit(this);
  named(m_editPrice, IDC_ORDER_PRICE);
  m_spinPrice = new CSpinArrows(this);
  named(m_spinPrice, IDC_ORDER_PRICE_SPIN);
  m_editVolume = NewVolumeEdit(this);
  named(m_editVolume, IDC_ORDER_VOLUME);
  m_spinVolume = new CSpinArrows(this);
  named(m_spinVolume, IDC_ORDER_VOLUME_SPIN);
  m_cbOpenClose = new QComboBox(this);
  named(m_cbOpenClose, IDC_ORDER_OPENCLOSE);
  m_chkHedge = new QCheckBox(QStringLiteral("保值"), this);
  named(m_chkHedge, IDC_ORDER_HEDGE);
  SetEntryFields(m_cbAccount, m_cbContract, m_editPrice, m_editVolume, m_chkHedge);
  m_btnConfirm = new QPushButton(QStringLiteral("P确认"), this);
  named(m_btnConfirm, IDC_ORDER_CONFIRM);
  m_btnRefresh = new QPushButton(QStringLiteral("R刷新"), this);
  named(m_btnRefresh, IDC_ORDER_REFRESH);
  m_btnExit = new QPushButton(QStringLiteral("X退出"), this);
  named(m_btnExit, IDC_ORDER_EXIT);
  m_chkKeepWindow = new QCheckBox(QStringLiteral("保持窗口"), this);
  named(m_chkKeepWindow, IDC_ORDER_KEEP_WINDOW);
  const struct {
    int id;
    const char* text;
  } labels[] = {{IDC_LABEL_ACCOUNT, "帐号"},  {IDC_LABEL_CONTRACT, "合约"}, {IDC_LABEL_BUYSELL, "买卖"},
                {IDC_LABEL_PRICE, "价格"},    {IDC_LABEL_VOLUME, "手数"},   {IDC_LABEL_OPENCLOSE, "开平"},
                {IDC_LABEL_HEDGE, "投保标记"}};
  // Each label is created with its id, which Label() later uses to find it, for example to pair it
  // with its field.
  for (const auto& l : labels) AddLabel(l.id, l.text);
  for (int k = 0; k < kFigureCount; ++k) {
    m_pFigure[k] = new QLabel(QString::fromUtf8(kFigureNames[k]), this);
    // The figure ids run consecutively from IDC_FIGURE_FUND, one per entry of kFigureNames.
    m_pFigure[k]->setObjectName(Id(IDC_FIGURE_FUND + k));
  }
  // Enter is the ring's key, never a default button's.
  NoDefaultButtons({m_btnConfirm, m_btnRefresh, m_btnExit});

  // The bold font on every control but the spins and the keep-window box.
  m_font = SongFont(13, 700);
  for (QWidget* w : std::initializer_list<QWidget*>{m_cbAccount, m_cbContract, m_cbBuySell, m_editPrice, m_editVolume,
                                                    m_cbOpenClose, m_chkHedge, m_btnConfirm, m_btnRefresh, m_btnExit})
    w->setFont(m_font);
  for (QLabel* l : m_labels) l->setFont(m_font);
  for (QLabel* f : m_pFigure) f->setFont(m_font);

  // Each item's user data is its flag, which ChosenFlag reads back when sending and when computing
  // the figures.
  for (const FlagChoice& c : kSideChoices)
    m_cbBuySell->addItem(QString::fromUtf8(c.caption), QString::fromLatin1(c.flag));
  for (const FlagChoice& c : kOpenCloseChoices)
    m_cbOpenClose->addItem(QString::fromUtf8(c.caption), QString::fromLatin1(c.flag));
  m_cbBuySell->setCurrentIndex(0);
  m_cbOpenClose->setCurrentIndex(0);

  // The hedge box and its label show only when showsh is set; defaultspeculate forces the box
  // unchecked and disabled whether or not it shows.
  const bool showHedge = set.showsh() != 0;
  m_chkHedge->setVisible(showHedge);
  Label(IDC_LABEL_HEDGE)->setVisible(showHedge);
  if (set.defaultspeculate() != 0) {
    m_chkHedge->setChecked(false);
    m_chkHedge->setEnabled(false);
  }

  // The middle fields in the configured order.
  for (char c : MiddleFieldOrder(set.orderctrlsequnce())) {
    switch (c) {
      case 'a':
        m_vecOrderCtrl.emplace_back(m_cbBuySell, Label(IDC_LABEL_BUYSELL));
        break;
      case 'b':
        m_vecOrderCtrl.emplace_back(m_cbOpenClose, Label(IDC_LABEL_OPENCLOSE));
        break;
      case 'c':
        m_vecOrderCtrl.emplace_back(m_editPrice, Label(IDC_LABEL_PRICE));
        break;
      case 'd':
        m_vecOrderCtrl.emplace_back(m_editVolume, Label(IDC_LABEL_VOLUME));
        break;
      default:
        break;
    }
  }

  // Where Up and Down lead from the two typed fields.
  m_cbAccount->m_pPrevCtrl = m_btnRefresh;
  m_cbAccount->m_pNextCtrl = m_cbContract;
  m_cbContract->m_pPrevCtrl = m_cbAccount;
  m_cbContract->m_pNextCtrl = m_vecOrderCtrl[0].first;

  // Notifications.
  m_tmFigureRetry.setSingleShot(true);
  m_tmFigureRetry.setInterval(500);
  connect(&m_tmFigureRetry, &QTimer::timeout, this, &CMainOrderDlg::RefreshFigures);
  connect(m_btnConfirm, &QPushButton::clicked, this, &CMainOrderDlg::OnBnClickedConfirm);
  connect(m_btnRefresh, &QPushButton::clicked, this, &CMainOrderDlg::OnBnClickedRefresh);
  // Exit hides the hosting window, not the dialog itself.
  connect(m_btnExit, &QPushButton::clicked, this, [this] {
    if (parentWidget() != nullptr) parentWidget()->hide();
  });
  // The keep-window state is posted to whichever window m_hNotifyWnd names at the time of the
  // click.
  connect(m_chkKeepWindow, &QCheckBox::clicked, this,
          [this](bool checked) { PostWindowMessage<WM_KEEP_ORDER_POPUP>(m_hNotifyWnd, checked); });
  connect(m_chkHedge, &QCheckBox::clicked, this, &CMainOrderDlg::RefreshFigures);
  connect(m_cbAccount, &CEntryComboBox::selectionChanged, this, &CMainOrderDlg::RefreshFigures);
  connect(m_cbContract, &CEntryComboBox::selectionChanged, this, &CMainOrderDlg::FollowContract);
  connect(m_cbBuySell, &QComboBox::activated, this, &CMainOrderDlg::RefreshFigures);
  connect(m_cbContract, &CEntryComboBox::textTyped, this, &CMainOrderDlg::OnContractTyped);
  // Whatever sets the price (typing, a spin, a quote click), it is the
  // price of the contract shown then.
  connect(m_editPrice, &QLineEdit::textChanged, this,
          [this] { m_strPriceContract = m_cbContract->currentText().trimmed(); });
  connect(m_spinPrice, &CSpinArrows::stepped, this, &CMainOrderDlg::OnPriceSpin);
  connect(m_spinVolume, &CSpinArrows::stepped, this, &CMainOrderDlg::OnVolumeSpin);

  FilterChildren();

  RefreshAccountList();
  Layout();
}

// The ring runs account, contract, the middle fields in configured order, confirm, refresh; exit,
// keep-window and hedge are not in it.
std::vector<QWidget*> CMainOrderDlg::Ring() const {
  std::vector<QWidget*> ring{m_cbAccount, m_cbContract};
  for (const auto& c : m_vecOrderCtrl) ring.push_back(c.first);
  ring.push_back(m_btnConfirm);
  ring.push_back(m_btnRefresh);
  return ring;
}

// --- layout ---

void CMainOrderDlg::Layout() {
  const int W = width();
  const int H = height();
  auto place = [](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0)); };
  auto spinWidth = [this](QWidget* field) { return field == m_editPrice ? 15 : 20; };
  auto spinOf = [this](QWidget* field) -> QWidget* {
    if (field == m_editPrice) return m_spinPrice;
    if (field == m_editVolume) return m_spinVolume;
    return nullptr;
  };
  QLabel* hedgeLabel = Label(IDC_LABEL_HEDGE);
  // Strip layout, with columns of width t+30. For W=900: t=100 and u=65, so column c has its label
  // at 130c+10, its field at 130c+45 and its spin at 130c+110, right after the field.
  if (m_nLayoutMode == 0) {
    const int t = (W - 300) / 6;
    const int u = t - 35;
    std::vector<std::pair<QWidget*, QLabel*>> columns{{m_cbAccount, Label(IDC_LABEL_ACCOUNT)},
                                                      {m_cbContract, Label(IDC_LABEL_CONTRACT)}};
    columns.insert(columns.end(), m_vecOrderCtrl.begin(), m_vecOrderCtrl.end());
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      place(columns[c].second, c * t + 30 * c + 10, 13, 30, 20);
      place(columns[c].first, c * t + 30 * c + 45, 10, u, 20);
      if (QWidget* spin = spinOf(columns[c].first))
        place(spin, (c + 1) * t + 30 * c + 10, 10, spinWidth(columns[c].first), 20);
    }
    place(hedgeLabel, 10, 53, 60, 20);
    place(m_chkHedge, 75, 51, 65, 20);
    // For W=900, G=125, so the four figures sit at x 125, 250, 375 and 500, each 125 px wide.
    const int G = (W - 275) / 5;
    for (int k = 1; k <= kFigureCount; ++k) place(m_pFigure[k - 1], k * G, 53, G, 20);
    place(m_btnConfirm, W - 80, 10, 70, 25);
    place(m_btnRefresh, W - 80, 50, 70, 25);
    m_btnExit->hide();
    m_chkKeepWindow->hide();
    return;
  }
  m_btnExit->show();
  m_chkKeepWindow->show();
  place(Label(IDC_LABEL_ACCOUNT), 5, 10, 30, 20);
  place(m_cbAccount, 50, 10, W - 60, 20);
  place(Label(IDC_LABEL_CONTRACT), 5, 50, 30, 20);
  place(m_cbContract, 50, 50, W - 60, 20);
  // The popup puts one middle field per 40 px row from y=90; a field with a spin is 15 px narrower
  // so that its spin fits at W-25.
  for (int k = 0; k < static_cast<int>(m_vecOrderCtrl.size()); ++k) {
    const int y = 90 + 40 * k;
    QWidget* field = m_vecOrderCtrl[k].first;
    place(m_vecOrderCtrl[k].second, 5, y, 30, 20);
    if (QWidget* spin = spinOf(field)) {
      place(field, 50, y, W - 75, 20);
      place(spin, W - 25, y, 15, 20);
    } else {
      place(field, 50, y, W - 60, 20);
    }
  }
  place(hedgeLabel, 5, 250, 60, 20);
  place(m_chkHedge, 70, 250, 65, 20);
  // The figures fill rows from y=290 every 40 px, below the hedge row at 250.
  for (int k = 0; k < kFigureCount; ++k) place(m_pFigure[k], 5, 290 + 40 * k, W - 15, 20);
  place(m_chkKeepWindow, 5, 435, 70, 20);
  // The three buttons share the bottom row equally: for W=260, N=80, at x 5, 85 and 165.
  const int N = (W - 20) / 3;
  place(m_btnConfirm, 5, H - 25, N, 20);
  place(m_btnRefresh, N + 5, H - 25, N, 20);
  place(m_btnExit, 2 * N + 5, H - 25, N, 20);
}

// --- lists ---

void CMainOrderDlg::RefreshAccountList() { m_cbAccount->ResetItems(m_entry.StoreAccounts()); }

void CMainOrderDlg::AddAccount(const QString& account) {
  // The market-data user and accounts already listed are skipped; new ones are appended while the
  // typed text is kept.
  if (account == QLatin1String(kMarketDataUser) || m_cbAccount->HasItem(account)) return;
  m_cbAccount->InsertItemKeepingText(m_cbAccount->count(), account);
}

void CMainOrderDlg::RefreshContractList() { m_cbContract->ResetItems(m_entry.StoreContracts()); }

void CMainOrderDlg::SetContract(const QString& contract) {
  SelectContract(contract);
  RefreshFigures();
}

void CMainOrderDlg::SetContractPrice(const QString& contract, const QString& price) {
  const QString code = contract.trimmed();
  SelectContract(code);
  // When SelectContract has not landed on the code, for example because it is not in the list, the
  // code is typed into the field instead.
  if (!code.isEmpty() && m_cbContract->currentText() != code) m_cbContract->SetTypedText(code);
  // A click without a price leaves no price of another contract behind.
  const bool other = code != m_strPriceContract;
  // other is taken before this because setting the text fires the textChanged lambda, which
  // rewrites m_strPriceContract to the contract shown.
  SetFeedPrice(m_editPrice, price);
  if (other && IsFeedNoPrice(price)) m_editPrice->clear();
  m_strPriceContract = code;
}

QObject* CMainOrderDlg::QuoteView() const {
  // The strip's own main window; the popup order window has none of its own.
  if (CQuoteFormView* view = window()->findChild<CQuoteFormView*>()) return view;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (CQuoteFormView* view = top->findChild<CQuoteFormView*>()) return view;
  return nullptr;
}

void CMainOrderDlg::FollowContract() {
  // Ignored before creation, and also for a blank code.
  if (!m_bCreated) return;
  const QString code = m_cbContract->currentText().trimmed();
  if (code.isEmpty()) return;
  // The figures and the price spin read the chosen item: a typed code
  // chooses its own (never another that merely begins with it).
  const int item = m_cbContract->findText(code, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Exact, case-sensitive matching: typing "ag" never selects an item such as "ag2412"; the item
  // is selected again only if it is not already chosen.
  if (item >= 0 && m_cbContract->SelectedIndex() != item) m_cbContract->SelectItem(item);
  // The depth panel shows the contract the order is for, as a click does.
  SendQuoteMessage(QuoteView(), WM_QUOTE_CONTRACT_CLICK, code);
  // A non-blank price that already belongs to this contract is kept; only the figures are
  // refreshed.
  if (code == m_strPriceContract && !m_editPrice->text().trimmed().isEmpty()) {
    RefreshFigures();
    return;
  }
  // Never another contract's price: the new one's last price, or none.
  m_editPrice->setText(m_entry.ContractPriceText(code));
  // Set explicitly after setText, which has also triggered the textChanged lambda.
  m_strPriceContract = code;
  RefreshFigures();
}

void CMainOrderDlg::SetDirection(int side) {
  // Only indices 0 and 1 are accepted, following the order of kSideChoices; any other value leaves
  // the side unchanged.
  if (side == 0 || side == 1) m_cbBuySell->setCurrentIndex(side);
}

void CMainOrderDlg::FocusAccount() { m_cbAccount->setFocus(Qt::OtherFocusReason); }

void CMainOrderDlg::FocusByPosition(int position) {
  // The configured position 0..4 picks a target, for example 3 focuses the volume field; values
  // outside that range move no focus.
  QWidget* targets[] = {m_cbAccount, m_cbBuySell, m_editPrice, m_editVolume, m_cbOpenClose};
  if (position >= 0 && position <= 4) targets[position]->setFocus(Qt::OtherFocusReason);
}

void CMainOrderDlg::FocusAfterQuoteClick() {
  FocusByPosition(m_entry.Config().m_InterFaceSet.positionafterclickquotation());
}

// --- figures ---

void CMainOrderDlg::SetRestingFigures() {
  for (int k = 0; k < kFigureCount; ++k) m_pFigure[k]->setText(QString::fromUtf8(kFigureNames[k]));
}

void CMainOrderDlg::RefreshFigures() {
  if (!m_bCreated) return;
  // A pending retry is cancelled because this call recomputes every figure anyway.
  m_tmFigureRetry.stop();
  QString texts[kFigureCount];
  for (int k = 0; k < kFigureCount; ++k) texts[k] = QString::fromUtf8(kFigureNames[k]);
  // With no side chosen the figures are the sell side's.
  const std::string side = ChosenFlag(m_cbBuySell);
  // An empty flag, meaning no side is chosen, is computed as a sell.
  const std::string bs = side.empty() ? std::string(CST::BS_FLAG_SELL) : side;
  double price = 0;
  // With no volumes the captions computed above stay as they are; price is an out-parameter that
  // FigureVolumes fills.
  if (const auto volumes = FigureVolumes(bs, true, &price)) {
    const DialogFigures f = MakeDialogFigures(*volumes, price);
    // A blank figure shows its caption and a tab only; otherwise the fund has two decimals, so
    // 12345.6 becomes "可用资金\t12345.60".
    texts[kAvailFund] = f.fundBlank ? QStringLiteral("可用资金\t")
                                    : QStringLiteral("可用资金\t%1").arg(QString::number(f.availFund, 'f', 2));
    texts[kCanOpen] = f.openBlank ? QStringLiteral("可开手数\t") : QStringLiteral("可开手数\t%1").arg(f.canOpen);
    texts[kCanClose] = f.closeBlank ? QStringLiteral("可平手数\t") : QStringLiteral("可平手数\t%1").arg(f.canClose);
    // The close-today figure blanks together with the close figure, by the same closeBlank flag.
    texts[kCanCloseToday] =
        f.closeBlank ? QStringLiteral("可平今数\t") : QStringLiteral("可平今数\t%1").arg(f.canCloseToday);
  }
  // Figures that stay as they were are not drawn again.
  for (int k = 0; k < kFigureCount; ++k)
    if (m_pFigure[k]->text() != texts[k]) m_pFigure[k]->setText(texts[k]);
}

void CMainOrderDlg::OnBnClickedRefresh() {
  // The figures return to their captions and the known funds are forgotten before the funds are
  // asked for again for the trimmed account.
  SetRestingFigures();
  ForgetFunds();
  m_entry.RefreshFunds(this, m_cbAccount->currentText().trimmed());
}

void CMainOrderDlg::QueryGroupFunds(const QString& group) { m_entry.QueryGroupFunds(group); }

// --- sending ---

void CMainOrderDlg::OnBnClickedConfirm() {
  // Seven refusal texts are passed to Refused together with the check's result; both volume
  // entries carry the same text.
  static const EntryRefusals kRefusals = {"客户号不能为空！", "合约不能为空！", "买卖不能为空！", "价格不能为空！",
                                          "手数不能为0",      "手数不能为0",    "开平不能为空！"};
  OrderTexts t = EntryTexts();
  // The side and open/close come from the items' flags, so no choice is sent as "".
  t.side = ChosenFlag(m_cbBuySell);
  t.openClose = ChosenFlag(m_cbOpenClose);
  if (Refused(CheckDialogTexts(t), kRefusals)) return;
  SendTexts(t, t.side, t.openClose);

  // Whatever the result.
  const ConfigPb::ConfigInterFaceSet& set = m_entry.Config().m_InterFaceSet;
  m_editVolume->setText(QStringLiteral("0"));
  FocusByPosition(set.positionafterorder());
  m_entry.ClearAfterSend(m_cbAccount, m_cbContract, m_editPrice, m_editVolume);
  // enableoc and enablebs clear the choice after each send (index -1), and ChosenFlag then reads
  // it as "".
  if (set.enableoc() != 0) m_cbOpenClose->setCurrentIndex(-1);
  if (set.enablebs() != 0) m_cbBuySell->setCurrentIndex(-1);
}

// --- spins and typing ---

void CMainOrderDlg::OnContractTyped(const QString& text) {
  QLineEdit* edit = m_cbContract->lineEdit();
  // The typed text goes through GBK to the store's contract lookup and back, and the field takes
  // the code that the store returns.
  const QString code = FromGbk(m_entry.Store().GetContractCode(ToGbk(text)));
  // A programmatic change raises no textEdited: no recursion.
  if (code != edit->text()) edit->setText(code);
  // The cursor moves to the end without selecting, so typing continues after the replaced code.
  edit->end(false);
}

// --- keys, focus and the wheel ---

void CMainOrderDlg::OnFocusEvent(QObject* watched, QWidget* control, QFocusEvent* event) {
  // Focus arriving only records which control has it; the remaining branches handle focus leaving.
  if (event->type() == QEvent::FocusIn) {
    if (control != nullptr) OnFocusArrived(control);
    return;
  }
  // Leaving because a popup opens, such as a drop-down list, is ignored; watched == control keeps
  // events of the control's children from counting.
  if (event->reason() != Qt::PopupFocusReason && control == m_cbContract && watched == control) {
    FollowContract();
    return;
  }
  // Leaving the account, contract or price field refreshes the figures; the contract field is
  // already handled above through FollowContract.
  if (event->reason() != Qt::PopupFocusReason &&
      (control == m_cbAccount || control == m_cbContract || control == m_editPrice) && watched == control)
    RefreshFigures();
}

bool CMainOrderDlg::PreTranslateKey(QWidget* control, QKeyEvent* event) {
  const int key = event->key();
  // Escape is always consumed, and only the popup layout (mode 1) asks for the window to be
  // hidden.
  if (key == Qt::Key_Escape) {
    if (m_nLayoutMode == 1) PostWindowMessage<WM_HIDE_ORDER_POPUP>(m_hNotifyWnd);
    return true;
  }
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const bool forward = key == Qt::Key_Down || key == Qt::Key_Tab || enter;
  const bool back = key == Qt::Key_Up || key == Qt::Key_Backtab;
  if (!forward && !back) return false;
  // Enter on the confirm button sends instead of moving the focus.
  if (enter && control == m_btnConfirm) {
    OnBnClickedConfirm();
    return true;
  }
  // Before the focus moves on: the price field it may reach is the new
  // contract's already.
  if (enter && control == m_cbContract) FollowContract();
  // Up and Down in the two combo boxes are handled by the combo itself, which uses its m_pPrevCtrl
  // and m_pNextCtrl links.
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && (control == m_cbAccount || control == m_cbContract))
    return static_cast<CMyComboBox*>(control)->PreTranslateKey(event);
  MoveFocusInRing(control, forward ? 1 : -1);
  return true;
}

void CMainOrderDlg::MoveFocusInRing(QWidget* from, int step) {
  const std::vector<QWidget*> ring = Ring();
  auto it = std::find(ring.begin(), ring.end(), from);
  if (it == ring.end()) return;
  const int n = static_cast<int>(ring.size());
  // The index wraps in both directions: with n=6, stepping forward from 5 gives 0, and stepping
  // back from 0 gives (0-1+6)%6 = 5.
  QWidget* target = ring[(static_cast<int>(it - ring.begin()) + step + n) % n];
  target->setFocus(Qt::OtherFocusReason);
  // The price is selected on arrival so that typing replaces it.
  if (target == m_editPrice) m_editPrice->selectAll();
}

void CMainOrderDlg::OnFocusArrived(QWidget* control) {
  const QWidget* tracked[] = {m_cbAccount, m_cbContract, m_cbBuySell,  m_cbOpenClose, m_editVolume,
                              m_editPrice, m_btnConfirm, m_btnRefresh, m_chkHedge};
  if (std::find(std::begin(tracked), std::end(tracked), control) == std::end(tracked)) return;
  // Leaving the account field for any other tracked control runs OnLeaveAccount once, after
  // m_pLastFocus already names the new control.
  if (control != m_cbAccount && m_pLastFocus == m_cbAccount) {
    m_pLastFocus = control;
    OnLeaveAccount();
  }
  m_pLastFocus = control;
}

void CMainOrderDlg::OnLeaveAccount() {
  const QString account = m_cbAccount->currentText().trimmed();
  // Only group accounts adjust the volume; the group is looked up by the account text without its
  // first character.
  if (!IsGroupAccount(account.toStdString())) return;
  const int64_t volume = DialogGroupVolume(m_entry.FindGroup(account.mid(1)), m_editVolume->text().toStdString());
  m_editVolume->setText(QString::number(volume));
}

// --- messages ---

LRESULT CMainOrderDlg::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
  // Every message returns 0; only WM_DEAL_TO_ORDER does anything.
  if (msg != WM_DEAL_TO_ORDER) return 0;
  const auto contract = ReadPayload<WM_DEAL_TO_ORDER>(wParam, 0);
  // A missing payload, or a dialog not yet created, makes the message a no-op.
  if (!contract || !m_bCreated) return 0;
  SelectContract(*contract);
  FollowContract();
  // After the contract is followed, the open/close list is set to its second choice.
  m_cbOpenClose->setCurrentIndex(1);
  return 0;
}
