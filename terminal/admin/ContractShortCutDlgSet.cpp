/*
 * Edits the shortcut table, which maps a key of up to seven digits to a code. FillList fills a
 * CShortcutCodeList from the config, and ShowRows draws it. 增加 and 删除 pass the two trimmed,
 * GBK-converted edit texts to Add or Remove and redraw on success. 确定 writes the table back and
 * closes with OK. Choosing a row copies it into the edits, and Enter is swallowed throughout the
 * dialog.
 */
#include "ContractShortCutDlgSet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Config.h"
#include "GbkText.h"
#include "SettingsDlgIds.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

CContractShortCutDlgSet::CContractShortCutDlgSet(CConfig& config, QWidget* parent) : QDialog(parent), m_config(config) {
  setObjectName(QString::number(IDD_CONTRACT_SHORTCUT_SET));
  setWindowTitle(QStringLiteral("快捷键设置"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFont(SongFont(12));

  // Both texts are kept in 7 bytes: the duplicate check sees what is stored.
  m_editKey = new QLineEdit(this);
  m_editKey->setObjectName(QString::number(IDC_SC_KEY));
  m_editKey->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}")), m_editKey));
  m_editCode = SettingsEdit(IDC_SC_CODE, this, 7);
  QPushButton* add = SettingsButton(QStringLiteral("增加"), IDC_SC_ADD, this);
  QPushButton* remove = SettingsButton(QStringLiteral("删除"), IDC_SC_DELETE, this);
  QPushButton* ok = SettingsButton(QStringLiteral("确定"), IDC_SC_OK, this);
  QPushButton* cancel = SettingsButton(QStringLiteral("取消"), IDC_SC_CANCEL, this);
  m_list = SettingsReportList(IDC_SC_LIST, {QStringLiteral("快捷将"), QStringLiteral("对应代码")}, {80, 80}, this);
  m_list->setMinimumSize(180, 220);

  QGridLayout* edits = new QGridLayout;
  edits->addWidget(new QLabel(QStringLiteral("快捷键"), this), 0, 0);
  edits->addWidget(m_editKey, 0, 1);
  edits->addWidget(new QLabel(QStringLiteral("对应代码"), this), 1, 0);
  edits->addWidget(m_editCode, 1, 1);
  QVBoxLayout* buttons = new QVBoxLayout;
  buttons->addLayout(edits);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  QHBoxLayout* top = new QHBoxLayout(this);
  top->setContentsMargins(10, 10, 10, 10);
  top->addWidget(m_list, 1);
  top->addLayout(buttons);

  connect(add, &QPushButton::clicked, this, &CContractShortCutDlgSet::OnAdd);
  connect(remove, &QPushButton::clicked, this, &CContractShortCutDlgSet::OnDelete);
  connect(ok, &QPushButton::clicked, this, &CContractShortCutDlgSet::StoreShortcuts);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // currentCellChanged catches keyboard moves. cellClicked also catches a click on the row that is
  // already current, which does not change the current cell.
  connect(m_list, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { OnRowSelected(row); });
  connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { OnRowSelected(row); });

  // The list is filled once, at construction.
  FillList();
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CContractShortCutDlgSet::FillList() {
  m_codes.Fill(m_config.m_mapShortcut);
  ShowRows();
}

void CContractShortCutDlgSet::ShowRows() {
  QList<QStringList> rows;
  for (const ShortcutCodeRow& row : m_codes.Rows()) rows.push_back({FromGbk(row.key), FromGbk(row.code)});
  // Signals are blocked while the rows are rebuilt, so the list's changing current cell does not
  // overwrite the edit fields. The blocker lifts when the method returns.
  const QSignalBlocker block(m_list);
  SetReportRows(m_list, rows);
}

void CContractShortCutDlgSet::OnRowSelected(int row) {
  // -1 arrives when the current cell is cleared; it, like any row past the end, is ignored.
  if (row < 0 || row >= m_list->rowCount()) return;
  m_editKey->setText(m_list->item(row, 0)->text());
  m_editCode->setText(m_list->item(row, 1)->text());
}

namespace {

// Gives the message for a refused Add or Remove. kOk yields an empty string, and callers use this
// only for other results.
QString RefusalText(CShortcutCodeList::Result result) {
  switch (result) {
    case CShortcutCodeList::kEmptyKey:
      return QStringLiteral("快捷键不能为空！");
    case CShortcutCodeList::kEmptyCode:
      return QStringLiteral("品种代码不能为空！");
    case CShortcutCodeList::kKeyExists:
      return QStringLiteral("当前快捷键重复，请重新输入！");
    case CShortcutCodeList::kOk:
      break;
  }
  return QString();
}

}  // namespace

void CContractShortCutDlgSet::OnAdd() {
  const CShortcutCodeList::Result result =
      m_codes.Add(ToGbk(m_editKey->text().trimmed()), ToGbk(m_editCode->text().trimmed()));
  if (result != CShortcutCodeList::kOk) {
    KMessageBox(this, RefusalText(result));
    return;
  }
  ShowRows();
}

void CContractShortCutDlgSet::OnDelete() {
  // Remove gets both texts, the key and the code.
  const CShortcutCodeList::Result result =
      m_codes.Remove(ToGbk(m_editKey->text().trimmed()), ToGbk(m_editCode->text().trimmed()));
  if (result != CShortcutCodeList::kOk) {
    KMessageBox(this, RefusalText(result));
    return;
  }
  ShowRows();
}

void CContractShortCutDlgSet::StoreShortcuts() {
  // The table replaces the config's map, then the dialog closes with OK; 取消 leaves the config as
  // it was.
  m_config.m_mapShortcut = m_codes.Store();
  accept();
}

bool CContractShortCutDlgSet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter is consumed for every watched widget, so it never presses a button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}
