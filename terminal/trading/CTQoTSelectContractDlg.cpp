/*
 * A dialog with a two-column table (exchange name, code) of the contracts that
 * CSelectContractLogic offers. The logic holds the shown and filtered state; each change returns a
 * Refill kind telling the dialog whether to rebuild from all rows, from the filtered rows, or not
 * at all. A double click records the pick, posts the code to the owner window and removes the row.
 * Typed keys reaching the list are also copied to the character target. The first show places the
 * dialog beside the cursor.
 */
#include "CTQoTSelectContractDlg.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GbkText.h"
#include "TradingMessages.h"
#include "UiHelpers.h"

namespace {

// The raw bytes let a double click recover the exact code instead of converting the display text
// back.
constexpr int kCodeRole = Qt::UserRole;  // the code's GBK bytes, on column 1

// The characters an edit takes from the keyboard: printable ones and
// Backspace. Enter, Escape and Tab stay with the picker.
bool IsTypedChar(const QKeyEvent* key) {
  const QString text = key->text();
  // Keys with no text, such as arrows or modifiers, are not typed characters.
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  return c == QChar('\b') || c.isPrint();
}

}  // namespace

CCTQoTSelectContractDlg::CCTQoTSelectContractDlg(QWidget* ownerPage)
    : QDialog(ownerPage, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QString::number(IDD));
  setWindowTitle(QStringLiteral("增加合约"));
  setFont(SongFont(12, 400));
  resize(226, 300);

  m_list = new QTableWidget(0, 2, this);
  m_list->setObjectName(QString::number(IDC_LIST));
  m_list->setHorizontalHeaderLabels({QStringLiteral("交易所名称"), QStringLiteral("合约代码")});
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  m_list->horizontalHeader()->setStretchLastSection(false);
  m_list->setColumnWidth(0, 100);
  m_list->setColumnWidth(1, 100);
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setDefaultSectionSize(18);
  m_list->setShowGrid(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setWordWrap(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_list);

  connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnDblClkList(row); });
  // The list takes the keyboard for the picker, so every typed key passes
  // the list's filter once (an ignored key going on to the dialog is not
  // forwarded twice).
  setFocusProxy(m_list);
  m_list->installEventFilter(this);
  // Cleared here so the first ShowAtCursor places the dialog.
  m_bPlaced = false;
}

// Every message is answered with 0.
LRESULT CCTQoTSelectContractDlg::OnWindowMessage(UINT, WPARAM, LPARAM) { return 0; }

void CCTQoTSelectContractDlg::SetShownContracts(const std::vector<Select_Contract_Item_tag>& items) {
  m_logic.SetShownContracts(items);
}

void CCTQoTSelectContractDlg::TakeContract(const Select_Contract_Item_tag& item) { Refill(m_logic.TakeContract(item)); }

void CCTQoTSelectContractDlg::ReturnContract(const Select_Contract_Item_tag& item) {
  // A row is appended only when the logic accepts the returned contract.
  if (m_logic.ReturnContract(item)) AppendRow(item);
}

void CCTQoTSelectContractDlg::SetFilter(const QString& text) { Refill(m_logic.SetFilter(ToGbk(text))); }

void CCTQoTSelectContractDlg::Refill(CSelectContractLogic::Refill how) {
  switch (how) {
    case CSelectContractLogic::Refill::All:
      FillAll();
      break;
    case CSelectContractLogic::Refill::Filtered:
      FillFiltered();
      break;
    case CSelectContractLogic::Refill::None:
      break;
  }
}

void CCTQoTSelectContractDlg::FillAll() { FillRows(m_logic.AllRows()); }

void CCTQoTSelectContractDlg::FillFiltered() { FillRows(m_logic.FilteredRows()); }

void CCTQoTSelectContractDlg::FillRows(const std::vector<Select_Contract_Item_tag>& rows) {
  // The table is cleared first, so the rows always match the given list exactly.
  m_list->setRowCount(0);
  for (const Select_Contract_Item_tag& item : rows) AppendRow(item);
}

void CCTQoTSelectContractDlg::AppendRow(const Select_Contract_Item_tag& item) {
  const int row = m_list->rowCount();
  m_list->insertRow(row);
  const std::string code = SelectItemCode(item);
  auto* name = new QTableWidgetItem(FromGbk(SelectItemName(item)));
  name->setTextAlignment(Qt::AlignCenter);
  auto* codeItem = new QTableWidgetItem(FromGbk(code));
  codeItem->setTextAlignment(Qt::AlignCenter);
  codeItem->setData(kCodeRole, QByteArray(code.data(), static_cast<int>(code.size())));
  m_list->setItem(row, 0, name);
  m_list->setItem(row, 1, codeItem);
}

void CCTQoTSelectContractDlg::OnDblClkList(int row) {
  const QTableWidgetItem* cell = m_list->item(row, 1);
  if (cell == nullptr) return;
  const QByteArray bytes = cell->data(kCodeRole).toByteArray();
  // An item without the role falls back to converting its text to GBK. An empty code is ignored,
  // with no pick, no message and no removal.
  const std::string code = bytes.isNull() ? ToGbk(cell->text()) : bytes.toStdString();
  if (code.empty()) return;
  m_logic.Pick(code);
  // The logic is updated before posting, and the row is removed after.
  PostWindowMessage<WM_QOT_CONTRACT_ADD>(m_hOwnerWnd, std::make_unique<QString>(FromGbk(code)), GetSafeHwnd());
  m_list->removeRow(row);
}

void CCTQoTSelectContractDlg::ShowAtCursor() {
  // A visible picker is neither moved nor reshown.
  if (isVisible()) return;
  if (!m_bPlaced) {
    m_bPlaced = true;
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    // Without any screen, a 65536-pixel square area is assumed.
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
    int left = x(), top = y();
    CSelectContractLogic::PlaceBesideCursor(cursor.x(), cursor.y(), width(), height(), area.left(), area.top(),
                                            area.right() + 1, left, top);
    move(left, top);
  }
  show();
}

bool CCTQoTSelectContractDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == m_list) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    // A copy is posted only when a target is set and the key is typed; the original still goes on
    // to the list, since the base filter doesn't consume it.
    if (!m_hCharTarget.isNull() && IsTypedChar(key)) {
      QCoreApplication::postEvent(m_hCharTarget.data(),
                                  new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                                                key->isAutoRepeat(), static_cast<ushort>(key->count())));
    }
  }
  return QDialog::eventFilter(watched, event);
}
