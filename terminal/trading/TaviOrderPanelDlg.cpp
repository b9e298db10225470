/*
 * Builds the panel order entry by hand. OnInitDialog creates every control, names each one by its
 * control id so that ControlById and PanelKeyMove can find it, and wires the signals. Layout
 * places the controls in fixed pixel rows. The contract field drives the quote side:
 * ShowContractQuote takes the price format and the latest quote from the store on every text
 * change, and UpdateQuote repaints from the feed for the same contract. RefreshFigures recomputes
 * the figure text after changes to side, open/close, price, account or contract, and key presses
 * move through a table.
 */
#include "TaviOrderPanelDlg.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <algorithm>
#include <cstring>

#include "ClosePositionItem.h"
#include "Config.h"
#include "CstValues.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "OrderEntryIds.h"
#include "QuoteViewLogic.h"
#include "TextKit.h"
#include "TradingMessages.h"
#include "UiHelpers.h"

using namespace orderentry;

namespace {

// Object names carry control ids as decimal text; ControlById and the toInt in PreTranslateKey
// read them back.
QString Id(int id) { return QString::number(id); }

QString CheckedStyle(const QBrush& brush) {
  // Only the checked state gets the colour; the buy brush, for example, becomes #fe5e6d.
  return QStringLiteral("QRadioButton:checked { background-color: %1; }").arg(brush.color().name());
}

// Interval of the single-shot retry of RefreshFigures; RefreshFigures stops any pending run when
// it starts.
constexpr int kFigureRetryMs = 500;

// A fixed-size text field of a record.
std::string Field(const char* data, size_t size) { return std::string(data, strnlen(data, size)); }

}  // namespace

CTaviOrderPanelDlg::CTaviOrderPanelDlg(CGlobleData& store, CConfig& config)
    : COrderEntryDlgBase(store, config, IDD, GroupEntry::kPanel) {}

// Always true; the work is AttachTo(host).
bool CTaviOrderPanelDlg::Create(QWidget* host) {
  AttachTo(host);
  return true;
}

void CTaviOrderPanelDlg::OnInitDialog() {
  auto named = [](QWidget* w, int id) { w->setObjectName(Id(id)); };
  m_cbAccount = new CEntryComboBox(this);
  named(m_cbAccount, IDC_PANEL_ACCOUNT);
  m_cbContract = new CEntryComboBox(this);
  named(m_cbContract, IDC_ORDER_CONTRACT);
  m_rdBuy = new QRadioButton(QStringLiteral("买入"), this);
  named(m_rdBuy, IDC_PANEL_BUY);
  m_rdSell = new QRadioButton(QStringLiteral("卖出"), this);
  named(m_rdSell, IDC_PANEL_SELL);
  m_rdOpen = new QRadioButton(QStringLiteral("开仓"), this);
  named(m_rdOpen, IDC_PANEL_OPEN);
  m_rdClose = new QRadioButton(QStringLiteral("平仓"), this);
  named(m_rdClose, IDC_PANEL_CLOSE);
  m_editVolume = NewVolumeEdit(this);
  named(m_editVolume, IDC_PANEL_VOLUME);
  m_editPrice = new CPriceEdit(this);
  named(m_editPrice, IDC_PANEL_PRICE);
  m_spinVolume = new CSpinArrows(this);
  named(m_spinVolume, IDC_ORDER_VOLUME_SPIN);
  m_spinPrice = new CSpinArrows(this);
  named(m_spinPrice, IDC_ORDER_PRICE_SPIN);
  m_stUpper = new CHandStatic(this);
  named(m_stUpper, IDC_PANEL_UPPER_LIMIT);
  m_stAsk = new CHandStatic(this);
  named(m_stAsk, IDC_PANEL_ASK_PRICE);
  m_stBid = new CHandStatic(this);
  named(m_stBid, IDC_PANEL_BID_PRICE);
  m_stLower = new CHandStatic(this);
  named(m_stLower, IDC_PANEL_LOWER_LIMIT);
  m_stAskVolume = new QLabel(this);
  named(m_stAskVolume, IDC_PANEL_ASK_VOLUME);
  m_stBidVolume = new QLabel(this);
  named(m_stBidVolume, IDC_PANEL_BID_VOLUME);
  m_stFigure = new QLabel(this);
  named(m_stFigure, IDC_PANEL_FIGURE);
  m_chkHedge = new QCheckBox(QStringLiteral("保值"), this);
  named(m_chkHedge, IDC_ORDER_HEDGE);
  // The base class gets the five entry fields here; EntryTexts and the clearing after a send read
  // them.
  SetEntryFields(m_cbAccount, m_cbContract, m_editPrice, m_editVolume, m_chkHedge);
  m_btnSend = new QPushButton(QStringLiteral("下单"), this);
  named(m_btnSend, IDC_PANEL_SEND);
  m_btnRefresh = new QPushButton(QStringLiteral("刷新"), this);
  named(m_btnRefresh, IDC_PANEL_REFRESH);
  // Enter moves along the key table; it never presses a button.
  NoDefaultButtons({m_btnSend, m_btnRefresh});
  const struct {
    int id;
    const char* text;
  } labels[] = {{IDC_PANEL_LABEL_ACCOUNT, "客户号"}, {IDC_LABEL_CONTRACT, "合约"}, {IDC_LABEL_BUYSELL, "买卖"},
                {IDC_LABEL_OPENCLOSE, "开平"},       {IDC_LABEL_VOLUME, "手数"},   {IDC_LABEL_PRICE, "指定价"}};
  // Each caption is made under its id, and Layout finds it again through ControlById.
  for (const auto& l : labels) AddLabel(l.id, l.text);
  m_stUpper->setToolTip(QStringLiteral("涨停价"));
  m_stAsk->setToolTip(QStringLiteral("卖一价"));
  m_stBid->setToolTip(QStringLiteral("买一价"));
  m_stLower->setToolTip(QStringLiteral("跌停价"));

  // One exclusive group per pair.
  m_grpSide = new QButtonGroup(this);
  m_grpSide->addButton(m_rdBuy);
  m_grpSide->addButton(m_rdSell);
  m_grpOpenClose = new QButtonGroup(this);
  m_grpOpenClose->addButton(m_rdOpen);
  m_grpOpenClose->addButton(m_rdClose);

  // Fonts and the checked colours.
  m_fontText = SongFont(13, 700);
  m_fontInput = SongFont(20, 700);
  m_fontQuote = SongFont(11, 700);
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_cbAccount, m_cbContract, m_rdBuy, m_rdSell, m_rdOpen, m_rdClose, m_stFigure})
    w->setFont(m_fontText);
  for (QLabel* l : m_labels) l->setFont(m_fontText);
  m_editVolume->setFont(m_fontInput);
  m_editPrice->setFont(m_fontInput);
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_stUpper, m_stAsk, m_stBid, m_stLower, m_stAskVolume, m_stBidVolume})
    w->setFont(m_fontQuote);
  m_brBuy = QBrush(QColor(254, 94, 109));
  m_brSell = QBrush(QColor(109, 255, 112));
  m_brOpenClose = QBrush(QColor(255, 222, 1));
  m_rdBuy->setStyleSheet(CheckedStyle(m_brBuy));
  m_rdSell->setStyleSheet(CheckedStyle(m_brSell));
  m_rdOpen->setStyleSheet(CheckedStyle(m_brOpenClose));
  m_rdClose->setStyleSheet(CheckedStyle(m_brOpenClose));

  // Buy and open start checked, so each pair always has one choice for the figure and the key
  // moves.
  m_rdBuy->setChecked(true);
  m_rdOpen->setChecked(true);
  // A default PanelQuoteTexts empties all six quote fields.
  ClearQuote();
  m_stFigure->clear();

  // Single shot: one retry for each start, not a repeating poll.
  m_tmFigureRetry.setSingleShot(true);
  m_tmFigureRetry.setInterval(kFigureRetryMs);
  connect(&m_tmFigureRetry, &QTimer::timeout, this, &CTaviOrderPanelDlg::RefreshFigures);

  connect(m_btnSend, &QPushButton::clicked, this, &CTaviOrderPanelDlg::OnBnClickedSend);
  connect(m_btnRefresh, &QPushButton::clicked, this, &CTaviOrderPanelDlg::OnBnClickedRefresh);
  // buttonClicked comes only from user clicks, not from setChecked, so every code path that checks
  // a radio calls RefreshFigures itself.
  connect(m_grpSide, &QButtonGroup::buttonClicked, this, &CTaviOrderPanelDlg::RefreshFigures);
  connect(m_grpOpenClose, &QButtonGroup::buttonClicked, this, &CTaviOrderPanelDlg::RefreshFigures);
  connect(m_editPrice, &QLineEdit::textChanged, this, &CTaviOrderPanelDlg::RefreshFigures);
  connect(m_cbAccount, &CEntryComboBox::selectionChanged, this, &CTaviOrderPanelDlg::RefreshFigures);
  // A choice from the list passes its text and typing passes the typed text; both lead to
  // OnContractChosen, which clears the price.
  connect(m_cbContract, &CEntryComboBox::selectionChanged, this,
          [this] { OnContractChosen(m_cbContract->SelectedText()); });
  connect(m_cbContract, &CEntryComboBox::textTyped, this, &CTaviOrderPanelDlg::OnContractChosen);
  // The edit's own signal: the list's refills and selections block the
  // list's signals, not the edit's.
  connect(m_cbContract->lineEdit(), &QLineEdit::textChanged, this, &CTaviOrderPanelDlg::ShowContractQuote);
  connect(m_spinPrice, &CSpinArrows::stepped, this, &CTaviOrderPanelDlg::OnPriceSpin);
  connect(m_spinVolume, &CSpinArrows::stepped, this, &CTaviOrderPanelDlg::OnVolumeSpin);
  for (CHandStatic* field : {m_stUpper, m_stAsk, m_stBid, m_stLower})
    connect(field, &CHandStatic::clicked, this, [this, field] { m_editPrice->setText(field->text()); });

  FilterChildren();
  Layout();
}

// --- layout ---

QWidget* CTaviOrderPanelDlg::ControlById(int id) const {
  // The first direct child named with the id; null when there is none.
  for (QWidget* w : findChildren<QWidget*>(Id(id), Qt::FindDirectChildrenOnly)) return w;
  return nullptr;
}

void CTaviOrderPanelDlg::Layout() {
  // Inputs on the left, the contract's prices on the right.
  const int W = width();
  // Negative sizes, from a panel narrower than the fixed left column, are clamped to 0.
  auto place = [](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0)); };
  auto label = [this](int id) { return ControlById(id); };
  const int fieldX = 52;
  const int fieldW = 120;
  // The right column starts at 180: 52 + 120 + 8.
  const int right = fieldX + fieldW + 8;
  const int rightW = W - right - 5;
  place(label(IDC_PANEL_LABEL_ACCOUNT), 5, 5, 46, 22);
  place(m_cbAccount, fieldX, 5, W - fieldX - 5, 22);
  place(label(IDC_LABEL_CONTRACT), 5, 32, 46, 22);
  place(m_cbContract, fieldX, 32, W - fieldX - 5, 22);
  place(label(IDC_LABEL_BUYSELL), 5, 60, 46, 22);
  place(m_rdBuy, fieldX, 60, fieldW / 2, 22);
  place(m_rdSell, fieldX + fieldW / 2, 60, fieldW / 2, 22);
  place(label(IDC_LABEL_OPENCLOSE), 5, 86, 46, 22);
  place(m_rdOpen, fieldX, 86, fieldW / 2, 22);
  place(m_rdClose, fieldX + fieldW / 2, 86, fieldW / 2, 22);
  place(label(IDC_LABEL_VOLUME), 5, 115, 46, 26);
  place(m_editVolume, fieldX, 113, fieldW - 16, 28);
  place(m_spinVolume, fieldX + fieldW - 16, 113, 16, 28);
  place(label(IDC_LABEL_PRICE), 5, 149, 46, 26);
  place(m_editPrice, fieldX, 147, fieldW - 16, 28);
  place(m_spinPrice, fieldX + fieldW - 16, 147, 16, 28);
  // Three fifths of the width for the price, the rest for its volume; a width of 300 gives rightW
  // 115, priceW 69 and a volume width of 46.
  const int priceW = rightW * 3 / 5;
  place(m_stUpper, right, 62, rightW, 18);
  place(m_stAsk, right, 84, priceW, 18);
  place(m_stAskVolume, right + priceW, 84, rightW - priceW, 18);
  place(m_stBid, right, 106, priceW, 18);
  place(m_stBidVolume, right + priceW, 106, rightW - priceW, 18);
  place(m_stLower, right, 128, rightW, 18);
  place(m_stFigure, right, 152, rightW, 22);
  place(m_chkHedge, 5, 186, 55, 24);
  // Two equal buttons share W - 72 with a 5-pixel gap; W 300 gives 114 pixels each, at x 62 and
  // 181.
  place(m_btnSend, 62, 183, (W - 72) / 2, 30);
  place(m_btnRefresh, 67 + (W - 72) / 2, 183, (W - 72) / 2, 30);
}

// --- lists, quotes and the store's messages ---

void CTaviOrderPanelDlg::AddAccount(const QString& account) {
  // The frame hands in every login's account, the market data's too.
  if (!IsClientAccount(ToGbk(account))) return;
  // Each account is added only once, at its sorted place.
  if (!m_cbAccount->HasItem(account)) m_cbAccount->AddSortedItem(account);
}

void CTaviOrderPanelDlg::RefreshContractList() {
  QStringList contracts = m_entry.StoreContracts();
  // Sorted ignoring case; the stable sort keeps the store's order for codes that differ only in
  // case.
  std::stable_sort(contracts.begin(), contracts.end(),
                   [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  m_cbContract->ResetItems(contracts);
}

void CTaviOrderPanelDlg::SetPriceFormat(std::optional<int> decimals) {
  m_nPriceDecimals = decimals;
  // Two decimals give "%0.2f"; unknown decimals leave the format empty.
  m_strPriceFormat = decimals ? QStringLiteral("%0.") + QString::number(*decimals) + QLatin1Char('f') : QString();
}

void CTaviOrderPanelDlg::ClearQuote() { ShowQuoteTexts(PanelQuoteTexts()); }

void CTaviOrderPanelDlg::ShowQuote(const CST::MarketData& q) {
  // Uses m_nPriceDecimals, so SetPriceFormat must have run for this contract first, as
  // ShowContractQuote does.
  ShowQuoteTexts(MakePanelQuoteTexts(&q, m_nPriceDecimals));
}

void CTaviOrderPanelDlg::ShowQuoteTexts(const PanelQuoteTexts& t) {
  m_stUpper->setText(QString::fromStdString(t.upper));
  m_stAsk->setText(QString::fromStdString(t.ask));
  m_stBid->setText(QString::fromStdString(t.bid));
  m_stLower->setText(QString::fromStdString(t.lower));
  m_stAskVolume->setText(QString::fromStdString(t.askVolume));
  m_stBidVolume->setText(QString::fromStdString(t.bidVolume));
}

void CTaviOrderPanelDlg::ShowContractQuote() {
  // Whatever changed the contract field (typing, choosing, a quote click,
  // the clearing after a send): the figures are the new text's, from the
  // store's latest quote, since the feed may send no other for a while.
  const QString contract = m_cbContract->currentText();
  const auto known = m_entry.FindContract(contract);
  SetPriceFormat(known ? std::optional<int>(known->decimal()) : std::nullopt);
  CST::MarketData quote;
  // An empty field clears without a lookup, and so does a contract the store holds no quote for.
  if (!contract.isEmpty() && m_entry.Store().FindQuote(ToGbk(contract), &quote))
    ShowQuote(quote);
  else
    ClearQuote();
}

void CTaviOrderPanelDlg::UpdateQuote(const CST::MarketData& quote) {
  // Nothing changes before creation or for another contract's quote; the match is exact text
  // against the quote's code.
  if (!m_bCreated || m_cbContract->currentText() != FromGbk(quote.instrumentid())) return;
  ShowQuote(quote);
}

void CTaviOrderPanelDlg::SetContract(const QString& contract) {
  // An empty contract changes nothing, not even the figure.
  if (contract.isEmpty()) return;
  SelectContract(contract);
  // Also when the text stayed: the store may hold a newer quote.
  ShowContractQuote();
  RefreshFigures();
}

void CTaviOrderPanelDlg::OnContractChosen(const QString&) {
  m_editPrice->clear();
  // The format and the quote fields follow the field's text already.
  // An empty price field raises no change of its own.
  RefreshFigures();
}

void CTaviOrderPanelDlg::SetPrice(const QString& contract, const QString& price) {
  // The clicked contract becomes the order's, so that its contract, quote
  // fields, price and side always belong together.
  const QString code = contract.trimmed();
  if (!code.isEmpty()) {
    // Compared before SetContract can change the field.
    const bool other = m_cbContract->currentText().trimmed() != code;
    SetContract(code);
    // When selecting did not put the code into the field, for example for a code missing from the
    // list, it is typed in.
    if (m_cbContract->currentText() != code) m_cbContract->SetTypedText(code);
    // A click without a price leaves no price of another contract behind.
    if (other) m_editPrice->clear();
  }
  // The no-price text "inf" leaves the price field as it was, so without a price only the contract
  // and the clearing above take effect.
  SetFeedPrice(m_editPrice, price);
}

void CTaviOrderPanelDlg::SetDirection(int side) {
  // Any other value of side only refreshes the figure.
  if (side == 0) m_rdBuy->setChecked(true);
  if (side == 1) m_rdSell->setChecked(true);
  RefreshFigures();
}

void CTaviOrderPanelDlg::FocusByPosition(int position) {
  // Positions 1 (side) and 4 (open/close) leave the focus where it is.
  switch (position) {
    case 0:
      m_cbAccount->setFocus(Qt::OtherFocusReason);
      break;
    case 2:
      m_editPrice->setFocus(Qt::OtherFocusReason);
      break;
    case 3:
      m_editVolume->setFocus(Qt::OtherFocusReason);
      break;
    default:
      break;
  }
}

void CTaviOrderPanelDlg::FocusAfterQuoteClick() {
  // The configured position: 0 for the account, 2 for the price, 3 for the volume; any other value
  // keeps the focus.
  FocusByPosition(m_entry.Config().m_InterFaceSet.positionafterclickquotation());
}

LRESULT CTaviOrderPanelDlg::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
  // Acts only on WM_POSITION_TO_ORDER and only after creation; it returns 0 in every case.
  if (msg != WM_POSITION_TO_ORDER || !m_bCreated) return 0;
  const auto item = ReadPayload<WM_POSITION_TO_ORDER>(wParam, 0);
  // Without a payload nothing changes.
  if (!item) return 0;
  const QString account = FromGbk(Field(item->account_no, sizeof item->account_no));
  const std::string contractGbk = Field(item->contract, sizeof item->contract);
  const QString contract = FromGbk(contractGbk);
  const bool isLong = CST::IsBuy(Field(item->bs_flag, sizeof item->bs_flag));
  // An account missing from the list leaves the selection as it was.
  const int index = m_cbAccount->findText(account, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) m_cbAccount->SelectItem(index);
  // The row's closable lots become the volume as they came, 0 included.
  m_editVolume->setText(QString::number(item->vol));
  SetContract(contract);
  std::optional<int> decimals;
  // Unknown decimals pass nullopt to PriceText.
  if (const auto known = m_entry.FindContract(contract)) decimals = known->decimal();
  CST::MarketData quote;
  if (m_entry.Store().FindQuote(contractGbk, &quote)) {
    // A long position is closed at the ask, a short one at the bid; a
    // missing price leaves the field as it was.
    const double price =
        isLong ? SidePrice(quote.askprice1(), quote.askvolume1()) : SidePrice(quote.bidprice1(), quote.bidvolume1());
    if (!textkit::IsNoPrice(price)) m_editPrice->setText(QString::fromStdString(textkit::PriceText(decimals, price)));
  }
  // Closing a long sells and closing a short buys; any flag that IsBuy rejects counts as short.
  if (isLong)
    m_rdSell->setChecked(true);
  else
    m_rdBuy->setChecked(true);
  m_rdClose->setChecked(true);
  // setChecked raises no buttonClicked, so the figure is refreshed here.
  RefreshFigures();
  return 0;
}

// --- figure and refresh ---

void CTaviOrderPanelDlg::RefreshFigures() {
  if (!m_bCreated) return;
  // A pending retry is dropped, because this computation replaces it.
  m_tmFigureRetry.stop();
  QString text;
  const std::string bs = m_rdBuy->isChecked() ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL;
  double price = 0;
  // Either step may give nothing, and the figure then shows empty; price starts at 0 and holds
  // whatever FigureVolumes writes through the pointer.
  if (const auto volumes = FigureVolumes(bs, m_rdOpen->isChecked(), &price))
    if (const auto figure = MakePanelFigure(*volumes, m_rdOpen->isChecked(), price)) text = QString::number(*figure);
  // A figure that stays as it was is not drawn again.
  if (m_stFigure->text() != text) m_stFigure->setText(text);
}

void CTaviOrderPanelDlg::OnBnClickedRefresh() {
  ForgetFunds();
  // The request goes out for the trimmed account text, with this panel passed along.
  m_entry.RefreshFunds(this, m_cbAccount->currentText().trimmed());
}

// --- sending ---

void CTaviOrderPanelDlg::OnBnClickedSend() {
  // Side and open/close are always chosen here.
  static const EntryRefusals kRefusals = {"客户号不能为空！", "合约不能为空！", nullptr, "价格不能为空！",
                                          "手数不能为空！",   "手数不能为0",    nullptr};
  const OrderTexts t = EntryTexts();
  // When Refused returns true, the function stops here and nothing is sent.
  if (Refused(CheckPanelTexts(t), kRefusals)) return;
  SendTexts(t, m_rdBuy->isChecked() ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL,
            m_rdOpen->isChecked() ? CST::EO_FLAG_OPEN : CST::EO_FLAG_CLOSE);

  // Whatever the result; the volume keeps its text.
  const ConfigPb::ConfigInterFaceSet& set = m_entry.Config().m_InterFaceSet;
  // The focus moves to the configured place before the fields are cleared.
  FocusByPosition(set.positionafterorder());
  m_entry.ClearAfterSend(m_cbAccount, m_cbContract, m_editPrice, m_editVolume);
  RefreshFigures();
}

// --- keys, focus and the wheel ---

void CTaviOrderPanelDlg::OnFocusEvent(QObject* watched, QWidget*, QFocusEvent* event) {
  // Leaving the account field, except to its own drop-down list, sets the volume for that account.
  if (event->type() == QEvent::FocusOut && watched == m_cbAccount && event->reason() != Qt::PopupFocusReason)
    OnLeaveAccount();
}

bool CTaviOrderPanelDlg::PreTranslateKey(QWidget* control, QKeyEvent* event) {
  const int key = event->key();
  // Esc is consumed here and goes no further.
  if (key == Qt::Key_Escape) return true;
  if (key == Qt::Key_Left || key == Qt::Key_Right) {
    QRadioButton* radio = qobject_cast<QRadioButton*>(control);
    // Left and Right act only on the checked button of a pair; on other controls they keep their
    // normal meaning.
    if (radio == nullptr || !radio->isChecked()) return false;
    // Each radio maps to its partner; m_rdClose falls through to the last branch and gets
    // m_rdOpen.
    QRadioButton* other = radio == m_rdBuy    ? m_rdSell
                          : radio == m_rdSell ? m_rdBuy
                          : radio == m_rdOpen ? m_rdClose
                                              : m_rdOpen;
    other->setFocus(Qt::OtherFocusReason);
    other->setChecked(true);
    RefreshFigures();
    return true;
  }
  PanelKey panelKey;
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    panelKey = PanelKey::kEnter;
  else if (key == Qt::Key_Down)
    panelKey = PanelKey::kDown;
  else if (key == Qt::Key_Up)
    panelKey = PanelKey::kUp;
  else
    return false;
  const PanelMove move =
      PanelKeyMove(control->objectName().toInt(), panelKey, m_rdBuy->isChecked(), m_rdOpen->isChecked());
  // ownKey leaves the key to the control itself.
  if (move.ownKey) return false;
  // A target of 0, or an id with no control, swallows the key without moving the focus.
  if (move.target == 0) return true;
  QWidget* target = ControlById(move.target);
  if (target == nullptr) return true;
  target->setFocus(Qt::OtherFocusReason);
  // When the move also checks its target, the figure follows, as it does for the arrow keys.
  if (move.check) {
    static_cast<QRadioButton*>(target)->setChecked(true);
    RefreshFigures();
  }
  return true;
}

void CTaviOrderPanelDlg::OnLeaveAccount() {
  const QString account = m_cbAccount->currentText().trimmed();
  if (account.isEmpty()) return;
  const std::string text = account.toStdString();
  // For a group account, the text after its first character names the group; for any other
  // account, group stays null.
  const std::vector<GroupCustInfo>* group = IsGroupAccount(text) ? m_entry.FindGroup(account.mid(1)) : nullptr;
  // PanelAccountVolume receives the account, the group's members or null, and the current volume
  // text; its number replaces the volume.
  m_editVolume->setText(QString::number(PanelAccountVolume(text, group, m_editVolume->text().toStdString())));
}
