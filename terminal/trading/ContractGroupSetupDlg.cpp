/*
 * Shows CContractGroupSetupLogic's two lists in two list boxes and sends each button press to the
 * logic. After every change, the affected boxes are rebuilt from Left() and Right(). Row i of a
 * box therefore always stands for index i of the logic's vector, which is what SelectedRows hands
 * back. The logic is set up on first show, once the caller has set m_strEditTab. Saving writes the
 * tab list to the config, applies the subscription changes to the store and asks the quote view to
 * reload.
 */
#include "ContractGroupSetupDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "GbkText.h"
#include "GlobleData.h"
#include "UiHelpers.h"
#include "WinMessages.h"
#include "WindowRegistry.h"

namespace {

// Each item also carries the code's GBK bytes, while its shown text is the decoded form.
constexpr int kCodeRole = Qt::UserRole;  // the code's GBK bytes

// Buttons are not auto-default, so Enter reaches keyPressEvent instead of pressing a default
// button.
QPushButton* MakeButton(QWidget* parent, int id, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  button->setFont(SongFont(12, 700));
  return button;
}

// Extended selection lets several rows move with one click; Up and Down act only when exactly one
// row is selected.
QListWidget* MakeList(QWidget* parent, int id, const QRect& geometry) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::number(id));
  list->setGeometry(geometry);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setFont(SongFont(13, 400));
  return list;
}

}  // namespace

// Fixed size and absolute geometry. No list is filled here, because the tab being edited is
// unknown until the caller sets m_strEditTab.
CContractGroupSetupDlg::CContractGroupSetupDlg(CGlobleData& store, CConfig& config, QWidget* parent)
    : QDialog(parent), m_store(store), m_config(config) {
  setObjectName(QString::number(IDD));
  setWindowTitle(QStringLiteral("行情显示设置"));
  setFont(SongFont(12, 400));
  setFixedSize(448, 372);

  auto* labelExchange = new QLabel(QStringLiteral("交易所"), this);
  labelExchange->setGeometry(12, 12, 48, 22);
  m_comboExchange = new QComboBox(this);
  m_comboExchange->setObjectName(QString::number(IDC_COMBO_EXCHANGE));
  m_comboExchange->setGeometry(62, 12, 120, 22);
  m_comboExchange->setEditable(false);
  m_listLeft = MakeList(this, IDC_LIST_LEFT, QRect(12, 44, 170, 280));

  QPushButton* add = MakeButton(this, IDC_BUTTON_ADD, QStringLiteral(">"), QRect(194, 84, 60, 28));
  QPushButton* remove = MakeButton(this, IDC_BUTTON_REMOVE, QStringLiteral("<"), QRect(194, 124, 60, 28));
  QPushButton* addAll = MakeButton(this, IDC_BUTTON_ADD_ALL, QStringLiteral(">>"), QRect(194, 184, 60, 28));
  QPushButton* removeAll = MakeButton(this, IDC_BUTTON_REMOVE_ALL, QStringLiteral("<<"), QRect(194, 224, 60, 28));

  auto* labelShown = new QLabel(QStringLiteral("显示合约"), this);
  labelShown->setGeometry(266, 12, 120, 22);
  m_listRight = MakeList(this, IDC_LIST_RIGHT, QRect(266, 44, 170, 280));

  QPushButton* save = MakeButton(this, IDC_BUTTON_SAVE, QStringLiteral("保存"), QRect(12, 332, 80, 28));
  QPushButton* exitButton = MakeButton(this, IDC_BUTTON_EXIT, QStringLiteral("退出"), QRect(102, 332, 80, 28));
  QPushButton* up = MakeButton(this, IDC_BUTTON_UP, QStringLiteral("上移"), QRect(266, 332, 80, 28));
  QPushButton* down = MakeButton(this, IDC_BUTTON_DOWN, QStringLiteral("下移"), QRect(356, 332, 80, 28));

  connect(add, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnBnClickedRemove(); });
  connect(addAll, &QPushButton::clicked, this, [this] { OnBnClickedAddAll(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { OnBnClickedRemoveAll(); });
  connect(up, &QPushButton::clicked, this, [this] { OnBnClickedUp(); });
  connect(down, &QPushButton::clicked, this, [this] { OnBnClickedDown(); });
  connect(save, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });
  connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);
}

// OnInitDialog runs on the first show only, so the exchange signal is connected once and a later
// show keeps the edited lists.
void CContractGroupSetupDlg::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CContractGroupSetupDlg::OnInitDialog() {
  {
    // Signals are blocked while the box is filled, and the handler is connected only afterwards.
    // This way, filling the box cannot refill the left list before the logic is initialised.
    const QSignalBlocker block(m_comboExchange);
    m_comboExchange->clear();
    for (const std::string& exch : CContractGroupSetupLogic::Exchanges())
      m_comboExchange->addItem(QString::fromStdString(exch));
    m_comboExchange->setCurrentIndex(0);
  }
  // The right list must be set first, because FillLeft leaves out every code it holds.
  m_logic.Init(m_config.GetQuoteTabs(), ToGbk(m_strEditTab));
  m_logic.FillLeft(ExchangeContracts(ToGbk(m_comboExchange->currentText())));
  ShowLists();
  connect(m_comboExchange, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnSelChangeExchange(); });
  return true;
}

std::vector<std::string> CContractGroupSetupDlg::ExchangeContracts(const std::string& exch) const {
  std::vector<std::string> codes;
  for (const CST::ContractData& c :
       m_store.CopyContracts([&exch](const CST::ContractData& c) { return c.exch() == exch; }))
    codes.push_back(c.contract());
  return codes;
}

void CContractGroupSetupDlg::FillList(QListWidget* list, const std::vector<std::string>& codes) {
  list->clear();
  for (const std::string& code : codes) {
    auto* item = new QListWidgetItem(FromGbk(code), list);
    item->setData(kCodeRole, QByteArray(code.data(), static_cast<int>(code.size())));
  }
}

void CContractGroupSetupDlg::ShowLists() {
  FillList(m_listLeft, m_logic.Left());
  FillList(m_listRight, m_logic.Right());
}

// Rows come in selection order, possibly unsorted; the logic sorts them and drops duplicates.
std::vector<int> CContractGroupSetupDlg::SelectedRows(const QListWidget* list) {
  std::vector<int> rows;
  for (const QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
  return rows;
}

// Only the left box depends on the exchange; the right list is the tab and stays as it is.
void CContractGroupSetupDlg::OnSelChangeExchange() {
  m_logic.FillLeft(ExchangeContracts(ToGbk(m_comboExchange->currentText())));
  FillList(m_listLeft, m_logic.Left());
}

// Add and Remove return false when no valid row is selected, and the boxes are then left as they
// are.
void CContractGroupSetupDlg::OnBnClickedAdd() {
  if (m_logic.Add(SelectedRows(m_listLeft))) ShowLists();
}

void CContractGroupSetupDlg::OnBnClickedRemove() {
  if (m_logic.Remove(SelectedRows(m_listRight))) ShowLists();
}

void CContractGroupSetupDlg::OnBnClickedAddAll() {
  m_logic.AddAll();
  ShowLists();
}

void CContractGroupSetupDlg::OnBnClickedRemoveAll() {
  m_logic.RemoveAll();
  ShowLists();
}

void CContractGroupSetupDlg::OnBnClickedUp() {
  const int row = m_logic.Up(SelectedRows(m_listRight));
  if (row < 0) return;
  FillList(m_listRight, m_logic.Right());
  // The moved row is selected again after the refill, so repeated clicks keep moving the same
  // code.
  m_listRight->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void CContractGroupSetupDlg::OnBnClickedDown() {
  const int row = m_logic.Down(SelectedRows(m_listRight));
  if (row < 0) return;
  FillList(m_listRight, m_logic.Right());
  m_listRight->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void CContractGroupSetupDlg::OnBnClickedSave() {
  CConfig& config = m_config;
  CGlobleData& store = m_store;
  // Save works on the config's current tabs and the right list as edited.
  const ContractGroupSaveResult result =
      CContractGroupSetupLogic::Save(config.GetQuoteTabs(), ToGbk(m_strEditTab), m_logic.Right());
  // The tabs first: the store counts who shows a contract from them, and the
  // tab's rows added for this run go with the view's reload.
  config.SetQuoteTabs(result.tabs);
  store.ApplyTabContracts(ToGbk(m_strEditTab), result.subscribe, result.unsubscribe);
  // The view is posted to only while its widget still exists and its handle is still registered;
  // the QPointer turns null once the widget is destroyed.
  if (!m_pQuoteFormView.isNull() && CWindowRegistry::IsWindow(m_hQuoteFormView))
    PostWindowMessage<WM_RELOAD_CONTRACT_GROUP>(m_hQuoteFormView);
  m_bSaved = true;
  accept();
}

void CContractGroupSetupDlg::keyPressEvent(QKeyEvent* event) {
  // Keypad Enter arrives with the keypad modifier, so it is handled like Return. With any other
  // modifier the key goes to QDialog, as Escape does, which rejects without saving.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // A focused button takes Enter; elsewhere Enter closes like "退出".
      if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
        // The focused button is clicked, so Enter on 保存 saves and Enter on 上移 moves the selected
        // row.
        button->click();
      } else {
        accept();
      }
      return;
    }
  }
  QDialog::keyPressEvent(event);
}
