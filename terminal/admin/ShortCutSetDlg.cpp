/*
 * A dialog that lists the configured hotkeys and offers one editor for a hotkey of three kinds:
 * one-key order, one-key cancel and function key. The constructor builds the list, the key edit,
 * and one checkbox and one framed group per kind. It then fills the accounts from the store, adds
 * rows from m_config.m_mapHotkey through DescribeHotkey and selects the order kind. ApplyKind
 * keeps exactly one kind chosen with only its group enabled, and selecting a row copies that row's
 * key and kind into the editor. An event filter swallows Return and Enter, while Save and Exit
 * accept and reject.
 */
#include "ShortCutSetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "SettingsDlgIds.h"
#include "SettingsLogic.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

namespace {

// Kind texts for column three, indexed by kind 0..2. OnRowSelected matches a row's text against
// these, so the two uses stay in step.
const char* const kKindTexts[] = {"一键下单", "一键撤单", "功能快捷键"};

QComboBox* RuleCombo(int id, QWidget* parent, std::string (*text)(int), int first, int last) {
  QComboBox* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  // Item index i holds text(first + i), so index 0 is code first, which is 1 for every combo here.
  for (int code = first; code <= last; ++code) combo->addItem(FromGbk(text(code)));
  combo->setCurrentIndex(0);
  return combo;
}

QFrame* GroupFrame(QWidget* parent) {
  QFrame* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  return frame;
}

}  // namespace

CShortCutSetDlg::CShortCutSetDlg(CConfig& config, CGlobleData& store, QWidget* parent)
    : QDialog(parent), m_config(config), m_store(store) {
  setObjectName(QString::number(IDD_SHORTCUT_SET));
  setWindowTitle(QStringLiteral("快捷键设置"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFont(SongFont(12));

  m_list = SettingsReportList(IDC_HK_LIST,
                              {QStringLiteral("快捷键"), QStringLiteral("快捷键功能"), QStringLiteral("快捷键类别")},
                              {80, 500, 80}, this);
  m_list->setMinimumHeight(150);
  m_editKey = SettingsEdit(IDC_HK_KEY, this);
  m_editKey->setMaximumWidth(140);

  m_kindBoxes[kOrder] = SettingsCheck(QStringLiteral("一键下单设置"), IDC_HK_KIND_ORDER, this);
  m_kindBoxes[kCancel] = SettingsCheck(QStringLiteral("一键撤单设置"), IDC_HK_KIND_CANCEL, this);
  m_kindBoxes[kFunction] = SettingsCheck(QStringLiteral("功能快捷键设置"), IDC_HK_KIND_FUNCTION, this);

  // One-key order.
  QFrame* order = GroupFrame(this);
  QComboBox* accounts = new QComboBox(order);
  accounts->setObjectName(QString::number(IDC_HK_ACCOUNT));
  accounts->setMinimumWidth(120);
  QGridLayout* orderLayout = new QGridLayout(order);
  orderLayout->addWidget(new QLabel(QStringLiteral("客户号"), order), 0, 0);
  orderLayout->addWidget(accounts, 0, 1);
  orderLayout->addWidget(new QLabel(QStringLiteral("开平标记"), order), 0, 2);
  orderLayout->addWidget(RuleCombo(IDC_HK_OFFSET, order, &CConfig::GetHotkeyOffsetText, 1, 4), 0, 3);
  orderLayout->addWidget(new QLabel(QStringLiteral("买卖及价格"), order), 1, 0);
  orderLayout->addWidget(RuleCombo(IDC_HK_PRICE, order, &CConfig::GetHotkeyPriceText, 1, 6), 1, 1, 1, 3);
  orderLayout->addWidget(new QLabel(QStringLiteral("N="), order), 1, 4);
  orderLayout->addWidget(SettingsEdit(IDC_HK_TICKS, order), 1, 5);
  orderLayout->addWidget(new QLabel(QStringLiteral("申报数量"), order), 2, 0);
  orderLayout->addWidget(RuleCombo(IDC_HK_HANDS_RULE, order, &CConfig::GetHotkeyHandsText, 1, 3), 2, 1);
  orderLayout->addWidget(new QLabel(QStringLiteral("手数"), order), 2, 2);
  orderLayout->addWidget(SettingsEdit(IDC_HK_HANDS, order), 2, 3);
  orderLayout->addWidget(SettingsCheck(QStringLiteral("使用快捷键下单不弹出确认提示"), IDC_HK_ORDER_NO_CONFIRM, order),
                         3, 0, 1, 4);
  m_groups[kOrder] = order;

  // One-key cancel.
  QFrame* cancel = GroupFrame(this);
  QGridLayout* cancelLayout = new QGridLayout(cancel);
  cancelLayout->addWidget(SettingsRadio(QStringLiteral("撤销所有委托"), IDC_HK_CANCEL_ALL, cancel), 0, 0);
  cancelLayout->addWidget(SettingsRadio(QStringLiteral("撤销选定的委托"), IDC_HK_CANCEL_SELECTED, cancel), 0, 1);
  cancelLayout->addWidget(SettingsRadio(QStringLiteral("撤最后一次发送的委托"), IDC_HK_CANCEL_LAST, cancel), 0, 2);
  cancelLayout->addWidget(SettingsRadio(QStringLiteral("撤选定合约所有买单"), IDC_HK_CANCEL_BUYS, cancel), 1, 0);
  cancelLayout->addWidget(SettingsRadio(QStringLiteral("撤选定合约所有卖单"), IDC_HK_CANCEL_SELLS, cancel), 1, 1);
  cancelLayout->addWidget(
      SettingsCheck(QStringLiteral("使用快捷键下单不弹出确认提示"), IDC_HK_CANCEL_NO_CONFIRM, cancel), 2, 0, 1, 3);
  m_groups[kCancel] = cancel;

  // Function keys.
  QFrame* function = GroupFrame(this);
  QHBoxLayout* functionLayout = new QHBoxLayout(function);
  functionLayout->addWidget(SettingsRadio(QStringLiteral("下单"), IDC_HK_FUNC_ORDER, function));
  functionLayout->addWidget(SettingsRadio(QStringLiteral("撤单"), IDC_HK_FUNC_CANCEL, function));
  functionLayout->addWidget(SettingsRadio(QStringLiteral("批量下单"), IDC_HK_FUNC_BATCH, function));
  functionLayout->addWidget(SettingsRadio(QStringLiteral("改价下单"), IDC_HK_FUNC_REPRICE, function));
  functionLayout->addWidget(SettingsRadio(QStringLiteral("多笔撤单"), IDC_HK_FUNC_MULTI_CANCEL, function));
  functionLayout->addStretch();
  m_groups[kFunction] = function;

  QHBoxLayout* keyRow = new QHBoxLayout;
  keyRow->addWidget(new QLabel(QStringLiteral("快捷键"), this));
  keyRow->addWidget(m_editKey);
  keyRow->addStretch();
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch();
  const struct {
    const char* text;
    int id;
  } kButtons[] = {{"增加", IDC_HK_ADD},     {"修改", IDC_HK_MODIFY}, {"删除", IDC_HK_DELETE},
                  {"还原", IDC_HK_RESTORE}, {"保存", IDC_HK_SAVE},   {"退出", IDC_HK_EXIT}};
  for (const auto& b : kButtons) buttons->addWidget(SettingsButton(QString::fromUtf8(b.text), b.id, this));

  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 10, 10, 10);
  top->addWidget(m_list, 1);
  top->addLayout(keyRow);
  // Each kind's checkbox sits directly above its frame. The loop walks kOrder through kFunction as
  // integers.
  for (int kind = kOrder; kind <= kFunction; ++kind) {
    top->addWidget(m_kindBoxes[kind]);
    top->addWidget(m_groups[kind]);
  }
  top->addLayout(buttons);
  resize(700, 600);

  for (int kind = kOrder; kind <= kFunction; ++kind)
    connect(m_kindBoxes[kind], &QCheckBox::clicked, this,
            [this, kind](bool checked) { OnKindBox(static_cast<Kind>(kind), checked); });
  connect(m_editKey, &QLineEdit::textChanged, this, &CShortCutSetDlg::OnKeyChanged);
  connect(m_list, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { OnRowSelected(row); });
  // The Save and Exit buttons were made inside the kButtons loop, so they are found again by their
  // object names "1253" and "1256".
  connect(findChild<QPushButton*>(QString::number(IDC_HK_SAVE)), &QPushButton::clicked, this, &QDialog::accept);
  connect(findChild<QPushButton*>(QString::number(IDC_HK_EXIT)), &QPushButton::clicked, this, &QDialog::reject);

  for (const std::string& account : m_store.AccountNos()) accounts->addItem(FromGbk(account));
  // Selecting a kind first gives the editor a defined state before any row is selected.
  ApplyKind(kOrder);
  FillHotkeyList();

  installEventFilter(this);
  // Filters the dialog and every descendant that exists at this point. A widget created later is
  // not filtered.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CShortCutSetDlg::AddHotkeyRow(const std::string& key, const std::string& entry) {
  const HotkeyDescription d = DescribeHotkey(entry);
  QString description;
  QString kind;
  // An entry of unknown kind still gets a row, but with an empty description and an empty kind.
  if (d.kind >= 0) {
    static const char* const kLeads[] = {"下单", "撤单", "功能快捷键设置"};
    description = QString::fromUtf8(kLeads[d.kind]);
    // Example: entry "1,2,1" gives "撤单," + text(2) + "," + text(1). Only an order description gets
    // a trailing comma.
    for (const std::string& item : d.items) description += QStringLiteral(",") + FromGbk(item);
    if (d.kind == 0) description += QStringLiteral(",");
    kind = QString::fromUtf8(kKindTexts[d.kind]);
  }
  const int row = m_list->rowCount();
  m_list->insertRow(row);
  // The key column shows "Ctrl+Alt+" plus the stored key. OnRowSelected copies this whole text
  // into the edit.
  m_list->setItem(row, 0, new QTableWidgetItem(QStringLiteral("Ctrl+Alt+") + FromGbk(key)));
  m_list->setItem(row, 1, new QTableWidgetItem(description));
  m_list->setItem(row, 2, new QTableWidgetItem(kind));
  m_list->setRowHeight(row, 20);
}

void CShortCutSetDlg::FillHotkeyList() {
  // Rows follow m_mapHotkey's iteration order, each appended at the bottom.
  for (const auto& entry : m_config.m_mapHotkey) AddHotkeyRow(entry.first, entry.second);
}

void CShortCutSetDlg::ApplyKind(Kind kind) {
  m_kind = kind;
  for (int k = kOrder; k <= kFunction; ++k) {
    m_kindBoxes[k]->setChecked(k == kind);
    m_groups[k]->setEnabled(k == kind);
  }
}

void CShortCutSetDlg::OnKindBox(Kind kind, bool checked) {
  // Exactly one kind is always chosen: clearing one box chooses another.
  if (checked)
    ApplyKind(kind);
  else
    ApplyKind(kind == kOrder ? kCancel : kOrder);
}

void CShortCutSetDlg::OnKeyChanged(const QString& text) {
  // Showing the formatted key changes the text again.
  if (m_bFormatting) return;
  const QString upper = text.toUpper();
  // A cleared edit is left empty.
  if (upper.isEmpty()) return;
  // The last whole character (a surrogate pair counts as one).
  const int n =
      upper.size() >= 2 && upper.at(upper.size() - 1).isLowSurrogate() && upper.at(upper.size() - 2).isHighSurrogate()
          ? 2
          : 1;
  const QString formatted = QStringLiteral("Ctrl+Alt+") + upper.right(n);
  // Traces: typing "q" into an empty edit gives "Ctrl+Alt+Q". Typing "b" after "Ctrl+Alt+A" gives
  // "Ctrl+Alt+B". A backspace on "Ctrl+Alt+B" leaves "+" as the last character, giving
  // "Ctrl+Alt++".
  if (upper.size() == n || formatted != m_strKey) {
    m_strKey = formatted;
    m_bFormatting = true;
    m_editKey->setText(formatted);
    m_bFormatting = false;
  }
}

void CShortCutSetDlg::OnRowSelected(int row) {
  // Row -1 arrives when the list loses its current cell.
  if (row < 0 || row >= m_list->rowCount()) return;
  m_editKey->setText(m_list->item(row, 0)->text());
  const QString kind = m_list->item(row, 2)->text();
  for (int k = kOrder; k <= kFunction; ++k)
    if (kind == QString::fromUtf8(kKindTexts[k])) ApplyKind(static_cast<Kind>(k));
}

bool CShortCutSetDlg::eventFilter(QObject* watched, QEvent* event) {
  QWidget* widget = qobject_cast<QWidget*>(watched);
  // Only key presses in this dialog's own window are looked at. Return and Enter are consumed
  // before the widget sees them, while other keys, Escape included, pass on.
  if (event->type() == QEvent::KeyPress && widget != nullptr && widget->window() == this) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}
