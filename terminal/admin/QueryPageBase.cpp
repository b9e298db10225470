/*
 * Base of the query pages: it holds the store, the grid and the bold font, makes the labels and
 * editable filter boxes, and places the grid. Derived constructors assign m_comboAccount, plus
 * m_comboExchange and m_comboContract where the page has them. They must do so before calling
 * InitExchangeAndContract and ChainWheel, and they then call LayoutControls, which resizeEvent
 * calls again later. Choosing an exchange refills the contract box, typing in the contract box is
 * rewritten to the store's contract code, and a wheel turn in a focused box moves the focus
 * onward.
 */
#include "QueryPageBase.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <algorithm>

#include "CTComReportControl.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {

// The boxes keep their lists sorted as a sorted combo box does: letter case
// ignored (then byte order, so that the order is total).
void SortItems(QStringList& items) {
  // Example: "cffex" and "CZCE" sort by their letters with case ignored. "CZCE" and "czce" compare
  // equal that way, so the plain comparison puts "CZCE" first.
  std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
}

// Replaces the box's list; the edit stays empty.
void SetItems(QComboBox* combo, QStringList items) {
  SortItems(items);
  combo->clear();
  combo->addItems(items);
  // Index -1 selects no item, so the box reads empty until the trader picks or types something.
  combo->setCurrentIndex(-1);
  combo->clearEditText();
}

}  // namespace

CQueryPageBase::CQueryPageBase(CGlobleData& store, QWidget* parent)
    : QWidget(parent), m_fontBold(SongFont(15, 700)), m_store(store) {}

CQueryPageBase::~CQueryPageBase() = default;

void CQueryPageBase::BuildGrid(const char* gridName, int gridId, int periodMs) {
  QWidget* placeholder = new QWidget(this);
  placeholder->setObjectName(QString::number(gridId));
  // The saved layout is loaded first, then the defaults file, both under the grid's name.
  m_grid.LoadConfigList(kGridLayoutFile, gridName, 1);
  m_grid.LoadConfigListDef(kGridLayoutDefaultsFile, gridName, 1);
  m_grid.Create(gridId, this, 1, 1, periodMs, 0, 0, kGridLineColor);
}

QComboBox* CQueryPageBase::AddFilterCombo(int id, const QRect& geometry) {
  QComboBox* combo = new QComboBox(this);
  combo->setObjectName(QString::number(id));
  combo->setEditable(true);
  // Typed text is never added to the list, and no completer competes with the rewriting in
  // OnContractEditUpdate.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);
  combo->setMaxVisibleItems(20);
  combo->setFont(m_fontBold);
  combo->setGeometry(geometry);
  return combo;
}

QLabel* CQueryPageBase::AddStatic(int id, const QString& text, const QRect& geometry, bool bold) {
  QLabel* label = new QLabel(text, this);
  if (id != 0) label->setObjectName(QString::number(id));
  if (bold) label->setFont(m_fontBold);
  label->setGeometry(geometry);
  return label;
}

void CQueryPageBase::InitExchangeAndContract() {
  SetItems(m_comboExchange,
           {QStringLiteral("SHFE"), QStringLiteral("CZCE"), QStringLiteral("DCE"), QStringLiteral("CFFEX"), QString()});
  connect(m_comboExchange, QOverload<int>::of(&QComboBox::activated), this, &CQueryPageBase::OnExchangeSelChange);
  connect(m_comboContract->lineEdit(), &QLineEdit::textEdited, this, &CQueryPageBase::OnContractEditUpdate);
}

void CQueryPageBase::ChainWheel(QComboBox* from, QWidget* to) {
  // Wheel events can reach either the box or its line edit, so both map to the same step. The box
  // must be editable so that it has a line edit.
  m_wheel[from] = WheelStep{from, to};
  m_wheel[from->lineEdit()] = WheelStep{from, to};
  from->installEventFilter(this);
  from->lineEdit()->installEventFilter(this);
}

std::string CQueryPageBase::BoxText(const QComboBox* combo) {
  // Trimmed and converted to GBK, the store's text; a null box reads as empty.
  return combo == nullptr ? std::string() : ToGbk(combo->currentText().trimmed());
}

void CQueryPageBase::PlaceGrid(int y, int height) {
  QWidget* report = m_grid.GetReportCtrl();
  if (report == nullptr) return;
  // A negative height takes the rest of the page. A y of 120 on a 400-pixel page gives 280, and a
  // y past the bottom gives 0.
  const int h = height >= 0 ? height : this->height() - y;
  report->setGeometry(0, y, width(), std::max(0, h));
}

void CQueryPageBase::ResetAccountCombo() {
  if (m_comboAccount == nullptr) return;
  m_comboAccount->clear();
  // The list becomes a single item, the last queried account, which may be empty.
  m_comboAccount->addItem(FromGbk(Store().m_strQueryAccount));
  m_comboAccount->setCurrentIndex(0);
}

void CQueryPageBase::FillContracts(const std::string& exchange, bool all) {
  QStringList codes;
  for (const std::string& code : Store().ContractCodes(all ? std::string() : exchange)) codes.push_back(FromGbk(code));
  SetItems(m_comboContract, codes);
}

void CQueryPageBase::RefreshContractCombo() {
  if (m_comboContract == nullptr) return;
  // Lists every contract, since no exchange is chosen at this point.
  FillContracts(std::string(), true);
  ResetAccountCombo();
}

void CQueryPageBase::OnExchangeSelChange(int index) {
  if (m_comboExchange == nullptr || m_comboContract == nullptr) return;
  const std::string exchange = ToGbk(m_comboExchange->itemText(index));
  // Uses the text of the activated entry, not the edit; the empty entry lists every contract.
  FillContracts(exchange, exchange.empty());
}

void CQueryPageBase::OnContractEditUpdate(const QString& text) {
  QLineEdit* edit = m_comboContract->lineEdit();
  // Each keystroke maps the text through GetContractCode and moves the cursor to the end.
  const QString code = FromGbk(Store().GetContractCode(ToGbk(text)));
  // Setting the text raises no further edit notification: only the trader's
  // own edits come here.
  if (code != text) edit->setText(code);
  edit->setCursorPosition(static_cast<int>(code.size()));
}

bool CQueryPageBase::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto it = m_wheel.find(watched);
    // Only a box whose edit has focus hands the wheel on. The event is then consumed, so the wheel
    // doesn't change the box's item.
    if (it != m_wheel.end() && it->second.from->lineEdit() != nullptr && it->second.from->lineEdit()->hasFocus()) {
      if (it->second.to != nullptr)
        it->second.to->setFocus(Qt::OtherFocusReason);
      else
        PostWindowMessage<WM_QUERY_SET_FOCUS>(m_hQueryWnd);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CQueryPageBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Virtual, so each page places its own controls at the new size.
  LayoutControls();
}
