/*
 * Builds and drives the batch cancel dialog. RunForBatch wraps a CStoreOrderActions over the store
 * in CBatchCancelOrders (m_orders) and runs the dialog modally. On the first show the dialog loads
 * the grid layout, creates the grid in the placeholder and adds one row for each cancellable order
 * that m_orders.Load returns for m_nBatchNo. Confirm passes the checkbox state and the GBK price
 * text to m_orders.Confirm. A bad or refused price keeps the dialog open; any other outcome shows
 * each refusal and accepts. Keys on the dialog and its children all pass through PreTranslateKey,
 * which moves focus among the price edit and the two buttons.
 */
#include "BatchCancelOrderDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "CTComReportControl.h"
#include "CstValues.h"
#include "GbkText.h"
#include "ReturnRows.h"
#include "UiHelpers.h"

namespace {

// Gives a widget its control number as objectName, so it can be found by that number; the grid's
// placeholder carries IDC_BATCH_GRID, the number later passed to m_grid.Create.
template <class W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

}  // namespace

CBatchCancelOrderDlg::CBatchCancelOrderDlg(CGlobleData& store, ordercancel::IOrderActions& actions, QWidget* parent)
    : QDialog(parent), m_orders(actions), m_vecOrder(m_orders.Orders()), m_store(store) {
  setObjectName(QStringLiteral("CBatchCancelOrderDlg"));
  setWindowTitle(QStringLiteral("批量撤单"));
  QWidget* placeholder = Named(new QWidget(this), IDC_BATCH_GRID);
  m_chkChangePrice = Named(new QCheckBox(QStringLiteral("改价下单"), this), IDC_BATCH_CHANGE_PRICE);
  QLabel* priceLabel = new QLabel(QStringLiteral("新价格"), this);
  m_editPrice = Named(new QLineEdit(this), IDC_BATCH_NEW_PRICE);
  m_editPrice->setFixedWidth(110);
  m_stHint = Named(new QLabel(QStringLiteral("批量改价将重新发出原批次的所有未成交委托！"), this), IDC_BATCH_HINT);
  m_btnConfirm = Named(new QPushButton(QStringLiteral("确认"), this), IDC_BATCH_CONFIRM);
  m_btnExit = Named(new QPushButton(QStringLiteral("退出"), this), IDC_BATCH_EXIT);
  // Neither button is default or auto-default, so QDialog's own Enter handling clicks nothing and
  // Enter is left to PreTranslateKey.
  for (QPushButton* b : {m_btnConfirm, m_btnExit}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  QHBoxLayout* controls = new QHBoxLayout;
  controls->addWidget(m_chkChangePrice);
  controls->addWidget(priceLabel);
  controls->addWidget(m_editPrice);
  controls->addWidget(m_stHint, 1);
  controls->addWidget(m_btnConfirm);
  controls->addWidget(m_btnExit);
  QVBoxLayout* top = new QVBoxLayout(this);
  top->addWidget(placeholder, 1);
  top->addLayout(controls);
  resize(900, 320);

  // Connected to clicked, not toggled: only user clicks reach OnChangePriceCheck, so the
  // setChecked(false) in OnInitDialog triggers nothing.
  connect(m_chkChangePrice, &QCheckBox::clicked, this, [this] { OnChangePriceCheck(); });
  connect(m_btnConfirm, &QPushButton::clicked, this, [this] { OnBnClickedConfirm(); });
  connect(m_btnExit, &QPushButton::clicked, this, &QDialog::reject);
}

// actions is declared before dlg, so it is destroyed after the dialog that refers to it; the batch
// number is set before exec because OnInitDialog, run at the first show inside exec, loads by it.
int CBatchCancelOrderDlg::RunForBatch(CGlobleData& store, QWidget* parent, int32_t batch) {
  ordercancel::CStoreOrderActions actions(store);
  CBatchCancelOrderDlg dlg(store, actions, parent);
  dlg.m_nBatchNo = batch;
  return dlg.exec();
}

// OnInitDialog runs once, at the first show, when the caller has already set the batch number;
// later shows skip it.
void CBatchCancelOrderDlg::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CBatchCancelOrderDlg::OnInitDialog() {
  const std::string name = "BatchCancelOrderGrid";
  m_grid.LoadConfigList(kGridLayoutFile, name, 1);
  m_grid.LoadConfigListDef(kGridLayoutDefaultsFile, name, 1);
  m_grid.Create(IDC_BATCH_GRID, this, 1, 1, 0, 0, 0, kGridLineColor);

  // Copies taken under the order map's lock; the rows are built after it.
  for (const CST::OrderData& order : m_orders.Load(m_nBatchNo)) AddOrderRow(&order);
  // One rebuild after all rows are set.
  m_grid.Rebuild(1);

  m_chkChangePrice->setChecked(false);
  // The price edit stays disabled until the trader ticks the checkbox.
  m_editPrice->setEnabled(false);
  m_fontPrice = SongFont(15, 700);
  m_editPrice->setFont(m_fontPrice);
  // Every child existing at this point, including those made after the constructor, sends its key
  // presses through eventFilter, so the key table applies whichever child has focus.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

void CBatchCancelOrderDlg::AddOrderRow(const CST::OrderData* order) {
  // Orders for which CanCancel is false get no row, so the grid can list fewer orders than Load
  // returned.
  if (order == nullptr || !ordercancel::CanCancel(*order)) return;
  std::vector<Grid_Cell_tag> cells =
      returnrows::OrderCells(*order, returnrows::ContractDecimals(m_store, order->contract()));
  m_grid.SetRow(returnrows::OrderRowKey(*order), cells, 1);
}

// The edit is usable only while the box is ticked; ticking also moves focus there so a price can
// be typed at once.
void CBatchCancelOrderDlg::OnChangePriceCheck() {
  if (m_chkChangePrice->isChecked()) {
    m_editPrice->setEnabled(true);
    m_editPrice->setFocus(Qt::OtherFocusReason);
  } else {
    m_editPrice->setEnabled(false);
  }
}

void CBatchCancelOrderDlg::OnBnClickedConfirm() {
  // The edit's text is converted to GBK and passed even when the box is unticked; the outcome
  // alone decides what the dialog does next.
  const ordercancel::CBatchCancelOrders::Result result =
      m_orders.Confirm(m_chkChangePrice->isChecked(), ToGbk(m_editPrice->text()));
  // Zero price: a message, and the dialog stays open with the text as typed.
  if (result.outcome == ordercancel::CBatchCancelOrders::Outcome::kBadPrice) {
    KMessageBox(this, QStringLiteral("改价价格不能为0!"));
    return;
  }
  if (result.outcome == ordercancel::CBatchCancelOrders::Outcome::kPriceRefused) {
    // Nothing was cancelled: the trader may type another price.
    QStringList texts;
    // All refusals go into a single box, one per line.
    for (const std::string& text : result.refusals) texts << FromGbk(text);
    KMessageBox(this, texts.join('\n'));
    m_editPrice->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Every request went out before the first box.
  for (const std::string& text : result.refusals) KMessageBox(this, FromGbk(text));
  accept();
}

// Returns true when it handled the key so the caller swallows it; false lets the key go on to the
// focused widget or to QDialog, so Escape, for one, still rejects.
bool CBatchCancelOrderDlg::PreTranslateKey(int key) {
  QWidget* focus = focusWidget();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter in the edit only moves focus to Confirm, so a second Enter confirms; Enter is
      // swallowed wherever focus is, so QDialog never handles it.
      if (focus == m_editPrice)
        m_btnConfirm->setFocus(Qt::TabFocusReason);
      else if (focus == m_btnConfirm)
        OnBnClickedConfirm();
      else if (focus == m_btnExit)
        reject();
      return true;
    // Left and Right swap focus between the two buttons and are swallowed whatever has focus.
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (focus == m_btnExit)
        m_btnConfirm->setFocus(Qt::TabFocusReason);
      else if (focus == m_btnConfirm)
        m_btnExit->setFocus(Qt::TabFocusReason);
      return true;
    case Qt::Key_Up:
      // Up is handled only from a button, which sends focus back to the edit; elsewhere it passes
      // on.
      if (focus != m_btnConfirm && focus != m_btnExit) return false;
      m_editPrice->setFocus(Qt::TabFocusReason);
      return true;
    // Down walks edit, Confirm, Exit and is swallowed even where it moves nothing.
    case Qt::Key_Down:
      if (focus == m_editPrice)
        m_btnConfirm->setFocus(Qt::TabFocusReason);
      else if (focus == m_btnConfirm)
        m_btnExit->setFocus(Qt::TabFocusReason);
      return true;
    default:
      return false;
  }
}

// Sees key presses on every filtered child before that child does.
bool CBatchCancelOrderDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (PreTranslateKey(key)) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Key presses that reach the dialog itself go through the same table.
void CBatchCancelOrderDlg::keyPressEvent(QKeyEvent* event) {
  if (PreTranslateKey(event->key())) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
