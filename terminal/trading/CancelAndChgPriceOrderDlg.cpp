/*
 * Collects the trader's confirmation to cancel one order or change its price; RunForOrder turns
 * the answer into a sent request. RunForOrder finds the live order for a row's record with
 * FindRowOrder, copies its number, account and description into the dialog's members and runs the
 * dialog modally. The widgets are built in the constructor but filled only on first show, because
 * the caller sets those members after construction. The check boxes decide which edits are
 * enabled. Confirm checks the fields before accepting and leaves the answer in m_bChangePrice,
 * m_dNewPrice and m_nNewVol for RunForOrder.
 */
#include "CancelAndChgPriceOrderDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "GbkText.h"
#include "GlobleData.h"
#include "OrderCancelLogic.h"
#include "OrderEntryLogic.h"
#include "ReturnRows.h"
#include "TextKit.h"
#include "UiHelpers.h"

namespace {

// Shown in the disabled volume edit while no new volume is chosen. Confirm takes volume 0 whenever
// the volume box is unchecked, so this text is never read as a number.
const char* const kRestVolume = "新委托数量=撤单数";

// Gives a widget its control id as object name, so it can be found by id, and returns the same
// pointer for use in one expression.
template <class W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

}  // namespace

// Only builds and wires the widgets. The texts that depend on the order are put in by
// OnInitDialog, after the caller has set m_strOrderNo, m_strAccount and m_strOrderDesc.
CCancelAndChgPriceOrderDlg::CCancelAndChgPriceOrderDlg(CGlobleData& store, QWidget* parent)
    : QDialog(parent), m_store(store) {
  setObjectName(QStringLiteral("CCancelAndChgPriceOrderDlg"));
  setWindowTitle(QStringLiteral("撤单"));
  m_stTitle = Named(new QLabel(QStringLiteral("确认撤单"), this), IDC_CANCEL_TITLE);
  m_stTitle->setAlignment(Qt::AlignCenter);
  QLabel* orderNoLabel = Named(new QLabel(QStringLiteral("委托号"), this), IDC_CANCEL_ORDERNO_LABEL);
  m_editOrderNo = Named(new QLineEdit(this), IDC_CANCEL_ORDERNO);
  m_editOrderNo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QLabel* accountLabel = Named(new QLabel(QStringLiteral("客户号"), this), IDC_CANCEL_ACCOUNT_LABEL);
  m_editAccount = Named(new QLineEdit(this), IDC_CANCEL_ACCOUNT);
  // They show which order is cancelled: the dialog acts on its row's order,
  // so an edit would only show another number than the one cancelled.
  m_editOrderNo->setReadOnly(true);
  m_editAccount->setReadOnly(true);
  m_stDesc = Named(new QLabel(this), IDC_CANCEL_DESC);
  m_chkChangePrice = Named(new QCheckBox(QStringLiteral("改价下单"), this), IDC_CANCEL_CHANGE_PRICE);
  QLabel* priceLabel = Named(new QLabel(QStringLiteral("新价格"), this), IDC_CANCEL_PRICE_LABEL);
  m_editNewPrice = Named(new QLineEdit(this), IDC_CANCEL_NEW_PRICE);
  // Typed or pasted, a price is digits with at most one point.
  m_editNewPrice->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), m_editNewPrice));
  m_chkNewVolume = Named(new QCheckBox(QStringLiteral("新手数"), this), IDC_CANCEL_NEW_VOLUME_CHECK);
  m_editNewVolume = Named(new QLineEdit(this), IDC_CANCEL_NEW_VOLUME);
  m_editNewVolume->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_editNewVolume));
  // Nine digits stay within a 32-bit volume.
  m_editNewVolume->setMaxLength(9);
  m_btnConfirm = Named(new QPushButton(QStringLiteral("确认"), this), IDC_CANCEL_CONFIRM);
  m_btnCancel = Named(new QPushButton(QStringLiteral("取消"), this), IDC_CANCEL_CANCEL);
  // Enter is ours: it acts only on the two buttons.
  for (QPushButton* b : {m_btnConfirm, m_btnCancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  QGridLayout* grid = new QGridLayout;
  grid->addWidget(orderNoLabel, 0, 0);
  grid->addWidget(m_editOrderNo, 0, 1);
  grid->addWidget(accountLabel, 1, 0);
  grid->addWidget(m_editAccount, 1, 1);
  grid->addWidget(m_stDesc, 2, 0, 1, 2);
  grid->addWidget(m_chkChangePrice, 3, 0, 1, 2);
  grid->addWidget(priceLabel, 4, 0);
  grid->addWidget(m_editNewPrice, 4, 1);
  grid->addWidget(m_chkNewVolume, 5, 0);
  grid->addWidget(m_editNewVolume, 5, 1);
  grid->setColumnStretch(1, 1);
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_btnConfirm);
  buttons->addWidget(m_btnCancel);
  buttons->addStretch(1);
  QVBoxLayout* top = new QVBoxLayout(this);
  top->addWidget(m_stTitle);
  top->addLayout(grid);
  top->addLayout(buttons);
  resize(300, 250);

  // These are connected to clicked, not toggled, so only the trader's clicks call the handlers.
  // The handlers' own setChecked calls emit nothing, which is why they call each other directly.
  connect(m_chkChangePrice, &QCheckBox::clicked, this, [this] { OnChangePriceCheck(); });
  connect(m_chkNewVolume, &QCheckBox::clicked, this, [this] { OnNewVolumeCheck(); });
  connect(m_btnConfirm, &QPushButton::clicked, this, [this] { OnBnClickedConfirm(); });
  // After a reject, exec() does not return Accepted, so RunForOrder sends nothing.
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// OnInitDialog runs on the first show only, so a later show does not reset texts and boxes the
// trader has changed.
void CCancelAndChgPriceOrderDlg::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CCancelAndChgPriceOrderDlg::OnInitDialog() {
  m_fontTitle = SongFont(15, 700);
  m_fontText = SongFont(13, 700);
  // Every child gets the text font first and the title is set afterwards, so the title keeps its
  // larger font.
  for (QWidget* w : findChildren<QWidget*>()) w->setFont(m_fontText);
  m_stTitle->setFont(m_fontTitle);
  m_stDesc->setText(m_strOrderDesc);
  m_editOrderNo->setText(m_strOrderNo);
  m_editAccount->setText(m_strAccount);
  m_chkChangePrice->setChecked(false);
  OnChangePriceCheck();
  OnNewVolumeCheck();
}

// Enables the change-of-price controls when the box is checked, with the volume edit following its
// own box. The choice is recorded in m_bChangePrice, which confirm and RunForOrder read.
void CCancelAndChgPriceOrderDlg::OnChangePriceCheck() {
  if (m_chkChangePrice->isChecked()) {
    m_editNewPrice->setEnabled(true);
    m_chkNewVolume->setEnabled(true);
    m_editNewVolume->setEnabled(m_chkNewVolume->isChecked());
    m_editNewPrice->setFocus(Qt::OtherFocusReason);
    m_bChangePrice = 1;
    return;
  }
  m_editNewPrice->setEnabled(false);
  m_editNewVolume->setEnabled(false);
  // Unchecking the volume box emits no clicked, so OnNewVolumeCheck is called by hand below to
  // restore the placeholder.
  m_chkNewVolume->setChecked(false);
  m_chkNewVolume->setEnabled(false);
  OnNewVolumeCheck();
  m_bChangePrice = 0;
}

// When the box is checked, the edit is filled with the live order's nvol as a starting value. If
// the order can no longer be found, the edit keeps its current state.
void CCancelAndChgPriceOrderDlg::OnNewVolumeCheck() {
  if (!m_chkNewVolume->isChecked()) {
    m_editNewVolume->setText(QString::fromUtf8(kRestVolume));
    m_editNewVolume->setEnabled(false);
    return;
  }
  CST::OrderData order;
  if (!FindDialogOrder(order)) return;
  m_editNewVolume->setText(QString::number(order.nvol()));
  m_editNewVolume->setEnabled(true);
  m_editNewVolume->setFocus(Qt::OtherFocusReason);
}

// A sent record is looked up first by account and private number, then as a stored order. Any
// other record is looked up only as a stored order.
bool CCancelAndChgPriceOrderDlg::FindDialogOrder(CST::OrderData& order) const {
  // The order the dialog was opened for, as it is now: never another order
  // that shares its number.
  return IsSentRecord(m_order) ? m_store.FindSentOrder(m_order.account_no(), m_order.private_no(), order) ||
                                     m_store.FindOrder(m_order, order)
                               : m_store.FindOrder(m_order, order);
}

// The checks follow CheckCancelDialog's verdicts in this order: order number, account, then price.
// A missing number or account returns before any member is written.
void CCancelAndChgPriceOrderDlg::OnBnClickedConfirm() {
  const QString orderNo = m_editOrderNo->text().trimmed();
  const QString account = m_editAccount->text().trimmed();
  // A text that is no price reads as 0, which the check refuses.
  const double price = textkit::ReadPrice(ToGbk(m_editNewPrice->text())).value_or(0);
  const ordercancel::CancelDialogCheck check =
      ordercancel::CheckCancelDialog(ToGbk(orderNo), ToGbk(account), m_bChangePrice != 0, price);
  if (check == ordercancel::CancelDialogCheck::kNoOrderNo) {
    KMessageBox(this, QStringLiteral("委托号不能为空！"));
    return;
  }
  if (check == ordercancel::CancelDialogCheck::kNoAccount) {
    KMessageBox(this, QStringLiteral("客户号不能为空！"));
    return;
  }
  // The answer is stored before the price verdict. A refused confirm leaves these members set, but
  // only an accepted run is read, and each later confirm writes them again.
  m_strOrderNo = orderNo;
  m_strAccount = account;
  m_dNewPrice = price;
  m_nNewVol = m_chkNewVolume->isChecked() ? orderentry::ReadVolume(ToGbk(m_editNewVolume->text())) : 0;
  if (check == ordercancel::CancelDialogCheck::kBadPrice) {
    KMessageBox(this, QStringLiteral("改价，价格不能为0！"));
    return;
  }
  // A price the exchange must refuse is said here, while the trader can
  // still type another; the change-price worker checks again before it
  // cancels (and refuses an order or contract it does not know).
  CST::OrderData order;
  std::string refusal;
  // The order of these tests matters: the exchange price check runs only for a change of price,
  // and only when both the live order and its contract are found. Otherwise the dialog accepts and
  // leaves the check to the worker.
  if (m_bChangePrice != 0 && FindDialogOrder(order) && m_store.FindContract(order.contract(), nullptr) &&
      !m_store.CheckNewPrice(order.contract(), price, refusal)) {
    KMessageBox(this, FromGbk(refusal));
    m_editNewPrice->setFocus(Qt::OtherFocusReason);
    return;
  }
  accept();
}

// Return and Enter act only when a button has focus; anywhere else they are swallowed, so an edit
// never closes the dialog. Other keys, Escape among them, go to QDialog.
void CCancelAndChgPriceOrderDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QWidget* focus = focusWidget();
    if (focus == m_btnConfirm)
      OnBnClickedConfirm();
    else if (focus == m_btnCancel)
      reject();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// An unsent record is found by its order name. For a sent one, the pending send is tried first. If
// it was answered meanwhile, the stored orders with the same account and private number are
// searched and the first is taken.
bool CCancelAndChgPriceOrderDlg::FindRowOrder(CGlobleData& store, const CST::OrderData& rowOrder, CST::OrderData& out) {
  if (!IsSentRecord(rowOrder)) return store.FindOrder(OrderNameOf(rowOrder), out);
  if (store.FindSentOrder(rowOrder.account_no(), rowOrder.private_no(), out)) return true;
  // Answered since the row was drawn: the order its return stored.
  const std::vector<CST::OrderData> answered = store.CopyOrders([&](const CST::OrderData& order) {
    return order.account_no() == rowOrder.account_no() && order.private_no() == rowOrder.private_no();
  });
  // A private number of zero or less is not used to match a stored order.
  if (answered.empty() || rowOrder.private_no() <= 0) return false;
  out = answered.front();
  return true;
}

void CCancelAndChgPriceOrderDlg::RunForOrder(CGlobleData& store, QWidget* parent, const CST::OrderData& rowOrder) {
  CST::OrderData order;
  if (!FindRowOrder(store, rowOrder, order)) return;
  ordercancel::CancelRequest request;
  // A send not answered yet is known by the terminal's number of it alone.
  request.order = IsSentRecord(order) ? order : OrderNameOf(order);

  CCancelAndChgPriceOrderDlg dlg(store, parent);
  // The dialog looks the order up by the same identity the request will carry, so its volume and
  // price checks concern the order that is sent.
  dlg.m_order = request.order;
  dlg.m_strOrderNo = FromGbk(ordercancel::OrderNumberText(order));
  dlg.m_strAccount = FromGbk(order.account_no());
  using textkit::OrderWord;
  // Describes contract, side, open or close, price and hedge, with the price shown to the
  // contract's decimals.
  dlg.m_strOrderDesc = FromGbk(textkit::OrderInWords(
      order, {OrderWord::kContract, OrderWord::kSide, OrderWord::kOpenClose, OrderWord::kPrice, OrderWord::kHedge},
      {returnrows::ContractDecimals(store, order.contract()), std::string()}));
  if (dlg.exec() != QDialog::Accepted) return;
  request.changePrice = dlg.m_bChangePrice != 0;
  request.newPrice = dlg.m_dNewPrice;
  request.newVolume = dlg.m_nNewVol;
  ordercancel::CStoreOrderActions actions(store);
  // An empty refusal means the request went out; any other text is shown to the trader.
  const std::string refusal = ordercancel::SendCancelRequest(actions, request);
  if (!refusal.empty()) KMessageBox(parent, FromGbk(refusal));
}
