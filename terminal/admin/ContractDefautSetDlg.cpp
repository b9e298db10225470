/*
 * Edits default order quantities in two identical panels, one for contracts and one for products.
 * Each panel has a list, an editable code drop-down, a hands field and add, modify and delete
 * buttons. The constructor fills two CDefaultHandsList working tables from the config and draws
 * them. A button press reads its panel's code and hands and checks them with CheckPress. It then
 * applies EditRow in the button's mode and redraws that list on success. 保存 writes both tables
 * back to the config and closes with OK, while Enter is swallowed in the dialog's own widgets.
 */
#include "ContractDefautSetDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "SettingsDlgIds.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

namespace {

// A drop-down with an edit field, holding the codes in sorted order; a code
// is kept in 31 bytes.
QComboBox* CodeCombo(int id, QWidget* parent, const std::vector<std::string>& codes) {
  QComboBox* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  combo->setEditable(true);
  // Typed text is never added as an item, and index -1 leaves the field empty until the user picks
  // or types a code.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setValidator(new CGbkValidator(31, combo));
  for (const std::string& code : SortedCodes(codes)) combo->addItem(FromGbk(code));
  combo->setCurrentIndex(-1);
  combo->setMinimumWidth(110);
  return combo;
}

// Handles to one panel's widgets, all of which are created with the panel's box as parent.
struct Group {
  QGroupBox* box;
  QTableWidget* list;
  QComboBox* combo;
  QLineEdit* hands;
};

Group MakeGroup(QWidget* parent, const QString& title, int listId, const QString& codeCaption, int comboId,
                const QString& codeLabel, const std::vector<std::string>& codes, int handsId, const QString& handsLabel,
                const int (&buttonIds)[3]) {
  Group g;
  g.box = new QGroupBox(title, parent);
  g.list = SettingsReportList(listId, {codeCaption, QStringLiteral("默认手数")}, {80, 100}, g.box);
  g.list->setMinimumSize(200, 220);
  g.combo = CodeCombo(comboId, g.box, codes);
  g.hands = SettingsEdit(handsId, g.box, 11);
  QGridLayout* fields = new QGridLayout;
  fields->addWidget(new QLabel(codeLabel, g.box), 0, 0);
  fields->addWidget(new QLabel(handsLabel, g.box), 0, 1);
  fields->addWidget(g.combo, 1, 0);
  fields->addWidget(g.hands, 1, 1);
  QHBoxLayout* buttons = new QHBoxLayout;
  // Button texts follow buttonIds in the order add, modify, delete, which is the order of the mode
  // indices 0, 1 and 2 the constructor connects them to.
  const char* const texts[] = {"增加", "修改", "删除"};
  for (int i = 0; i < 3; ++i) buttons->addWidget(SettingsButton(QString::fromUtf8(texts[i]), buttonIds[i], g.box));
  QVBoxLayout* layout = new QVBoxLayout(g.box);
  layout->addWidget(g.list, 1);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  return g;
}

const int kContractButtons[3] = {IDC_CD_CONTRACT_ADD, IDC_CD_CONTRACT_MODIFY, IDC_CD_CONTRACT_DELETE};
const int kProductButtons[3] = {IDC_CD_PRODUCT_ADD, IDC_CD_PRODUCT_MODIFY, IDC_CD_PRODUCT_DELETE};

}  // namespace

CContractDefautSetDlg::CContractDefautSetDlg(CConfig& config, CGlobleData& store, QWidget* parent)
    : QDialog(parent), m_config(config) {
  setObjectName(QString::number(IDD_CONTRACT_DEFAULT_SET));
  setWindowTitle(QStringLiteral("合约默认值设置"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFont(SongFont(12));

  // Each drop-down offers the store's codes as they are at construction; it is not refreshed
  // later.
  const Group contracts = MakeGroup(this, QStringLiteral("设置合约"), IDC_CD_CONTRACT_LIST, QStringLiteral("合约代码"),
                                    IDC_CD_CONTRACT_CODE, QStringLiteral("合约"), store.ContractCodes(),
                                    IDC_CD_CONTRACT_HANDS, QStringLiteral("默认手数"), kContractButtons);
  const Group products = MakeGroup(this, QStringLiteral("设置品种"), IDC_CD_PRODUCT_LIST, QStringLiteral("品种代码"),
                                   IDC_CD_PRODUCT_CODE, QStringLiteral("品种代码"), store.VarietyCodes(),
                                   IDC_CD_PRODUCT_HANDS, QStringLiteral("默认手数："), kProductButtons);
  // Only each panel's list, drop-down and hands field are kept as members; the buttons are reached
  // through their object names.
  m_listContracts = contracts.list;
  m_comboContract = contracts.combo;
  m_editContractHands = contracts.hands;
  m_listProducts = products.list;
  m_comboProduct = products.combo;
  m_editProductHands = products.hands;

  QPushButton* save = SettingsButton(QStringLiteral("保存"), IDC_CD_SAVE, this);
  QPushButton* exitButton = SettingsButton(QStringLiteral("退出"), IDC_CD_EXIT, this);
  QHBoxLayout* groups = new QHBoxLayout;
  groups->addWidget(contracts.box);
  groups->addWidget(products.box);
  QHBoxLayout* closeButtons = new QHBoxLayout;
  closeButtons->addStretch();
  closeButtons->addWidget(save);
  closeButtons->addWidget(exitButton);
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 10, 10, 10);
  top->addLayout(groups, 1);
  top->addLayout(closeButtons);

  for (int mode = 0; mode < 3; ++mode) {
    // findChild searches through the group boxes and finds each button by its id as object name.
    // The loop index then becomes the Mode handed to OnButton.
    connect(findChild<QPushButton*>(QString::number(kContractButtons[mode])), &QPushButton::clicked, this,
            [this, mode] { OnButton(true, static_cast<CDefaultHandsList::Mode>(mode)); });
    connect(findChild<QPushButton*>(QString::number(kProductButtons[mode])), &QPushButton::clicked, this,
            [this, mode] { OnButton(false, static_cast<CDefaultHandsList::Mode>(mode)); });
  }
  // 保存 runs StoreLists, which also closes the dialog.
  connect(save, &QPushButton::clicked, this, &CContractDefautSetDlg::StoreLists);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);

  // The lists are filled from the config once, at construction.
  FillLists();
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CContractDefautSetDlg::ShowRows(bool contract) {
  // Redraws one list from its table, converting the GBK text for display.
  const CDefaultHandsList& table = contract ? m_contracts : m_products;
  QList<QStringList> rows;
  for (const DefaultHandsRow& row : table.Rows()) rows.push_back({FromGbk(row.code), FromGbk(row.hands)});
  SetReportRows(contract ? m_listContracts : m_listProducts, rows);
}

void CContractDefautSetDlg::FillLists() {
  const CConfig& config = m_config;
  // The working tables are filled from the config's maps; the config itself is not touched until
  // StoreLists.
  m_contracts.Fill(config.m_mapContractHands);
  m_products.Fill(config.m_mapProductHands);
  ShowRows(true);
  ShowRows(false);
}

void CContractDefautSetDlg::Report(bool contract, CDefaultHandsList::Result result) {
  QString text;
  switch (result) {
    case CDefaultHandsList::kOk:
      return;
    case CDefaultHandsList::kEmptyCode:
      text = contract ? QStringLiteral("合约不能为空！") : QStringLiteral("品种不能为空！");
      break;
    case CDefaultHandsList::kZeroHands:
      text = QStringLiteral("手数不能为0！");
      break;
    case CDefaultHandsList::kExists:
      text = contract ? QStringLiteral("已存在该合约默认设置") : QStringLiteral("已存在该品种默认设置");
      break;
    case CDefaultHandsList::kNotListed:
      text = contract ? QStringLiteral("不存在该合约默认设置") : QStringLiteral("不存在该品种默认设置");
      break;
  }
  KMessageBox(this, text);
}

void CContractDefautSetDlg::EditContractRow(const std::string& code, int hands, int mode) {
  const CDefaultHandsList::Result result = m_contracts.EditRow(code, hands, static_cast<CDefaultHandsList::Mode>(mode));
  // The list is redrawn only on kOk. Report stays silent on kOk and shows the refusal otherwise.
  if (result == CDefaultHandsList::kOk) ShowRows(true);
  Report(true, result);
}

void CContractDefautSetDlg::EditProductRow(const std::string& code, int hands, int mode) {
  const CDefaultHandsList::Result result = m_products.EditRow(code, hands, static_cast<CDefaultHandsList::Mode>(mode));
  if (result == CDefaultHandsList::kOk) ShowRows(false);
  Report(false, result);
}

void CContractDefautSetDlg::OnButton(bool contract, CDefaultHandsList::Mode mode) {
  // The code is trimmed, but the hands text is passed as typed. CheckPress runs for every mode, so
  // a delete also needs hands text that passes it.
  const std::string code = ToGbk((contract ? m_comboContract : m_comboProduct)->currentText().trimmed());
  const std::string hands = ToGbk((contract ? m_editContractHands : m_editProductHands)->text());
  const CDefaultHandsList::Result check = CDefaultHandsList::CheckPress(code, hands);
  if (check != CDefaultHandsList::kOk) {
    Report(contract, check);
    return;
  }
  // The hands text is converted to a number only after CheckPress has accepted it.
  const int value = LenientInt(hands);
  if (contract)
    EditContractRow(code, value, mode);
  else
    EditProductRow(code, value, mode);
}

void CContractDefautSetDlg::StoreLists() {
  CConfig& config = m_config;
  // Both maps are replaced from the tables before the dialog closes with OK.
  config.m_mapContractHands = m_contracts.Store();
  config.m_mapProductHands = m_products.Store();
  accept();
}

bool CContractDefautSetDlg::eventFilter(QObject* watched, QEvent* event) {
  QWidget* widget = qobject_cast<QWidget*>(watched);
  // Enter is swallowed only for widgets whose top-level window is this dialog; a watched widget
  // shown in a window of its own keeps it. Other keys and events go on unchanged.
  if (event->type() == QEvent::KeyPress && widget != nullptr && widget->window() == this) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}
