/*
 * Builds the interface page's controls, then moves values between them and
 * CConfig::m_InterFaceSet. A table pairs check box ids with the record's getter and setter, so
 * LoadSettings and SaveSettings handle those boxes in one loop, finding each box by its object
 * name. The record keeps the field order as a string of letters, one per field. The list shows
 * these as captions, and LetterToCaption and CaptionToLetter convert between the two through
 * m_vecCaptions. Create must run before LoadSettings, SaveSettings or any handler, because all of
 * them use the widgets it makes.
 */
#include "InterfaceSetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Config.h"
#include "ContractShortCutDlgSet.h"
#include "GbkText.h"
#include "SettingsDlgIds.h"
#include "SettingsLogic.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

namespace {

typedef ConfigPb::ConfigInterFaceSet Rec;

// Binds a check box, identified by the id used as its object name, to the int32 getter and setter
// of one record field.
struct BoxField {
  int id;
  int32_t (Rec::*get)() const;
  void (Rec::*set)(int32_t);
};

// The boxes that store their state (1229 only shows EnableBuqi).
const BoxField kStoredBoxes[] = {
    {IDC_IF_CLEAR_CLIENT, &Rec::enableclient, &Rec::set_enableclient},
    {IDC_IF_CLEAR_CONTRACT, &Rec::enablecontract, &Rec::set_enablecontract},
    {IDC_IF_CLEAR_OC, &Rec::enableoc, &Rec::set_enableoc},
    {IDC_IF_CLEAR_PRICE, &Rec::enableprice, &Rec::set_enableprice},
    {IDC_IF_CLEAR_BS, &Rec::enablebs, &Rec::set_enablebs},
    {IDC_IF_CLEAR_HANDS, &Rec::enablehands, &Rec::set_enablehands},
    {IDC_IF_CONTRACT_STAY, &Rec::contractstay, &Rec::set_contractstay},
    {IDC_IF_SHOW_SH, &Rec::showsh, &Rec::set_showsh},
    {IDC_IF_DEFAULT_SPECULATE, &Rec::defaultspeculate, &Rec::set_defaultspeculate},
    {IDC_IF_GOTO_AFTER_CANCEL, &Rec::gotocontractaftercancel, &Rec::set_gotocontractaftercancel},
    {IDC_IF_QUICK_STYLE, &Rec::taviorderstype, &Rec::set_taviorderstype},
};

// The combo starts empty; Create fills both combos with the same position captions, and
// LoadSettings selects an item by its index.
QComboBox* PositionCombo(int id, QWidget* parent) {
  QComboBox* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  return combo;
}

}  // namespace

CInterfaceSetDlg::CInterfaceSetDlg(CConfig& config) : m_config(config) {
  setObjectName(QString::number(IDD_INTERFACE_PAGE));
}

bool CInterfaceSetDlg::Create(QWidget* parent) {
  setParent(parent);
  setFont(SongFont(12));

  QGroupBox* showGroup = new QGroupBox(QStringLiteral("下单显示方式"), this);
  m_radioEmbedded = SettingsRadio(QStringLiteral("嵌入式"), IDC_IF_EMBEDDED, showGroup);
  m_radioPopup = SettingsRadio(QStringLiteral("弹出式"), IDC_IF_POPUP, showGroup);
  QHBoxLayout* showLayout = new QHBoxLayout(showGroup);
  showLayout->addWidget(m_radioEmbedded);
  showLayout->addWidget(m_radioPopup);
  showLayout->addStretch();

  QGroupBox* clearGroup = new QGroupBox(QStringLiteral("委托后清空内容"), this);
  QGridLayout* clearLayout = new QGridLayout(clearGroup);
  clearLayout->addWidget(SettingsCheck(QStringLiteral("客户"), IDC_IF_CLEAR_CLIENT, clearGroup), 0, 0);
  clearLayout->addWidget(SettingsCheck(QStringLiteral("合约"), IDC_IF_CLEAR_CONTRACT, clearGroup), 0, 1);
  clearLayout->addWidget(SettingsCheck(QStringLiteral("开平"), IDC_IF_CLEAR_OC, clearGroup), 0, 2);
  clearLayout->addWidget(SettingsCheck(QStringLiteral("价格"), IDC_IF_CLEAR_PRICE, clearGroup), 1, 0);
  clearLayout->addWidget(SettingsCheck(QStringLiteral("买卖"), IDC_IF_CLEAR_BS, clearGroup), 1, 1);
  clearLayout->addWidget(SettingsCheck(QStringLiteral("手数"), IDC_IF_CLEAR_HANDS, clearGroup), 1, 2);

  QGroupBox* cursorGroup = new QGroupBox(QStringLiteral("光标位置"), this);
  m_comboAfterOrder = PositionCombo(IDC_IF_POS_AFTER_ORDER, cursorGroup);
  m_comboAfterQuote = PositionCombo(IDC_IF_POS_AFTER_QUOTE, cursorGroup);
  QGridLayout* cursorLayout = new QGridLayout(cursorGroup);
  cursorLayout->addWidget(new QLabel(QStringLiteral("下  单  后："), cursorGroup), 0, 0);
  cursorLayout->addWidget(m_comboAfterOrder, 0, 1);
  cursorLayout->addWidget(new QLabel(QStringLiteral("双击行情后:"), cursorGroup), 1, 0);
  cursorLayout->addWidget(m_comboAfterQuote, 1, 1);

  QGroupBox* orderGroup = new QGroupBox(QStringLiteral("下单显示方式"), this);
  m_listFields = new QListWidget(orderGroup);
  m_listFields->setObjectName(QString::number(IDC_IF_FIELD_LIST));
  m_listFields->setSelectionMode(QAbstractItemView::SingleSelection);
  m_listFields->setMaximumHeight(96);
  QPushButton* up = SettingsButton(QString(), IDC_IF_FIELD_UP, orderGroup);
  QPushButton* down = SettingsButton(QString(), IDC_IF_FIELD_DOWN, orderGroup);
  up->setMinimumWidth(36);
  down->setMinimumWidth(36);
  QVBoxLayout* moveLayout = new QVBoxLayout;
  moveLayout->addStretch();
  moveLayout->addWidget(up);
  moveLayout->addWidget(down);
  moveLayout->addStretch();
  QHBoxLayout* orderLayout = new QHBoxLayout(orderGroup);
  orderLayout->addWidget(m_listFields, 1);
  orderLayout->addLayout(moveLayout);

  QCheckBox* stay = SettingsCheck(QStringLiteral("合约号是否停留"), IDC_IF_CONTRACT_STAY, this);
  QCheckBox* showSh = SettingsCheck(QStringLiteral("投保是否显示"), IDC_IF_SHOW_SH, this);
  QCheckBox* speculate = SettingsCheck(QStringLiteral("默认投机"), IDC_IF_DEFAULT_SPECULATE, this);
  QCheckBox* gotoQuote = SettingsCheck(QStringLiteral("撤单时滚动到对应行情"), IDC_IF_GOTO_AFTER_CANCEL, this);
  m_checkBuqi = SettingsCheck(QStringLiteral("客户号自动补齐位数"), IDC_IF_BUQI, this);
  m_editBuqi = SettingsEdit(IDC_IF_BUQI_DIGITS, this);
  m_editBuqi->setMaximumWidth(60);
  m_checkQuickStyle = SettingsCheck(QStringLiteral("下单栏是否采用快捷下单风格"), IDC_IF_QUICK_STYLE, this);
  m_btnShortcutCodes = SettingsButton(QStringLiteral("合约快捷键设置"), IDC_IF_SHORTCUT_CODES, this);
  m_hint = SettingsHint(QStringLiteral("提示:重新启动程序，修改的配置才会有效"), IDC_SETTINGS_HINT, this);

  QHBoxLayout* buqiRow = new QHBoxLayout;
  buqiRow->addWidget(m_checkBuqi);
  buqiRow->addWidget(m_editBuqi);
  buqiRow->addStretch();
  QVBoxLayout* left = new QVBoxLayout;
  left->addWidget(showGroup);
  left->addWidget(clearGroup);
  left->addWidget(cursorGroup);
  left->addStretch();
  QVBoxLayout* right = new QVBoxLayout;
  right->addWidget(orderGroup);
  right->addWidget(stay);
  right->addWidget(showSh);
  right->addWidget(speculate);
  right->addWidget(gotoQuote);
  right->addLayout(buqiRow);
  right->addWidget(m_checkQuickStyle);
  right->addWidget(m_btnShortcutCodes);
  right->addStretch();
  QHBoxLayout* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addSpacing(8);
  columns->addLayout(right, 1);
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 8, 10, 8);
  top->addLayout(columns, 1);
  top->addWidget(m_hint);

  connect(up, &QPushButton::clicked, this, &CInterfaceSetDlg::OnFieldUp);
  connect(down, &QPushButton::clicked, this, &CInterfaceSetDlg::OnFieldDown);
  connect(m_checkQuickStyle, &QCheckBox::clicked, this, &CInterfaceSetDlg::OnQuickStyle);
  connect(m_checkBuqi, &QCheckBox::clicked, this, &CInterfaceSetDlg::OnBuqi);
  connect(m_btnShortcutCodes, &QPushButton::clicked, this, &CInterfaceSetDlg::OnShortcutCodes);

  // The page's own initialisation.
  const QStringList positions = {QStringLiteral("0-客户号"), QStringLiteral("1-买卖方向"), QStringLiteral("2-申报价格"),
                                 QStringLiteral("3-申报手数"), QStringLiteral("4-开平标记")};
  m_comboAfterOrder->addItems(positions);
  m_comboAfterQuote->addItems(positions);
  // Index i here is the field whose letter is 'a' + i, so the stored letters and this list's order
  // must agree: "a" is the first caption and "d" the fourth.
  m_vecCaptions = {QStringLiteral("买卖方向"), QStringLiteral("开平标记"), QStringLiteral("申报价格"),
                   QStringLiteral("申报手数")};
  up->setText(QStringLiteral("↑"));
  down->setText(QStringLiteral("↓"));
  m_font = SongFont(13, 700);
  m_hint->setFont(m_font);
  m_btnShortcutCodes->hide();
  LoadSettings();
  // The box is hidden only after LoadSettings has set it. Its stored value still locks the radios,
  // and SaveSettings writes it back through kStoredBoxes.
  m_checkQuickStyle->hide();
  return true;
}

// Uses the character's offset from 'a': "b" gives index 1, the second caption. An uppercase letter
// gives a negative index, and "e" or later runs past the list; both give an empty string, as does
// any string longer than one character.
QString CInterfaceSetDlg::LetterToCaption(const QString& letter) const {
  if (letter.size() != 1) return QString();
  const int field = letter.at(0).unicode() - 'a';
  return field >= 0 && field < m_vecCaptions.size() ? m_vecCaptions[field] : QString();
}

// Reverse lookup by position: the third caption gives "c". An unknown caption gives an empty
// string, which SaveSettings then adds to the letter string as nothing.
QString CInterfaceSetDlg::CaptionToLetter(const QString& caption) const {
  const int field = m_vecCaptions.indexOf(caption);
  return field < 0 ? QString() : QString(QChar('a' + field));
}

void CInterfaceSetDlg::LoadSettings() {
  const ConfigPb::ConfigInterFaceSet& set = m_config.m_InterFaceSet;
  // Only 0 selects the embedded radio; every other stored value shows as popup.
  const bool embedded = set.orderdlgshowtype() == 0;
  m_radioEmbedded->setChecked(embedded);
  m_radioPopup->setChecked(!embedded);
  for (const BoxField& box : kStoredBoxes)
    findChild<QCheckBox*>(QString::number(box.id))->setChecked((set.*box.get)() != 0);
  m_checkBuqi->setChecked(set.enablebuqi() != 0);
  // Each known field once, in the stored order.
  m_listFields->clear();
  for (int field : SequenceFields(set.orderctrlsequnce()))
    m_listFields->addItem(LetterToCaption(QString(QChar('a' + field))));
  // A stored position outside the combo's items, for example 7 with five items, leaves the combo
  // with no selection rather than a wrong one.
  auto select = [](QComboBox* combo, int value) {
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
  };
  select(m_comboAfterOrder, set.positionafterorder());
  select(m_comboAfterQuote, set.positionafterclickquotation());
  m_editBuqi->setText(QString::number(set.buqiclientno()));
  // The digit edit is enabled whatever the box says; only a later click on the box changes that
  // through OnBuqi.
  m_editBuqi->setEnabled(true);
  const bool quick = set.taviorderstype() != 0;
  m_checkQuickStyle->setChecked(quick);
  // Applies OnQuickStyle's lock for a stored quick style but leaves the checked radio as loaded.
  // When quick style is off, the radios' enabled state is left untouched.
  if (quick) {
    m_radioEmbedded->setEnabled(false);
    m_radioPopup->setEnabled(false);
  }
}

int CInterfaceSetDlg::SaveSettings() {
  ConfigPb::ConfigInterFaceSet& set = m_config.m_InterFaceSet;
  // If neither radio is checked, the stored display type keeps its old value.
  if (m_radioEmbedded->isChecked())
    set.set_orderdlgshowtype(0);
  else if (m_radioPopup->isChecked())
    set.set_orderdlgshowtype(1);
  for (const BoxField& box : kStoredBoxes)
    (set.*box.set)(findChild<QCheckBox*>(QString::number(box.id))->isChecked() ? 1 : 0);
  // The captions turn back into letters in their shown order. A list showing the second caption
  // first and then the first caption gives "ba".
  QString letters;
  for (int i = 0; i < m_listFields->count(); ++i) letters += CaptionToLetter(m_listFields->item(i)->text());
  set.set_orderctrlsequnce(letters.toStdString());
  // With no selection (a stored value the combo cannot show) the value stays.
  if (m_comboAfterOrder->currentIndex() >= 0) set.set_positionafterorder(m_comboAfterOrder->currentIndex());
  if (m_comboAfterQuote->currentIndex() >= 0) set.set_positionafterclickquotation(m_comboAfterQuote->currentIndex());
  set.set_buqiclientno(LenientInt(ToGbk(m_editBuqi->text())));
  return 1;
}

void CInterfaceSetDlg::OnFieldUp() {
  const int row = m_listFields->currentRow();
  // Row 0 cannot move up. A current row whose item is not selected is also left in place.
  if (row <= 0 || m_listFields->currentItem() == nullptr || !m_listFields->currentItem()->isSelected()) return;
  // The same item is taken out and put back one row higher. Setting the current row then keeps it
  // selected, so repeated clicks keep moving it.
  QListWidgetItem* item = m_listFields->takeItem(row);
  m_listFields->insertItem(row - 1, item);
  m_listFields->setCurrentRow(row - 1);
}

void CInterfaceSetDlg::OnFieldDown() {
  const int row = m_listFields->currentRow();
  // The last row cannot move down. row >= 0 here implies that a current item exists.
  if (row < 0 || row >= m_listFields->count() - 1 || !m_listFields->currentItem()->isSelected()) return;
  QListWidgetItem* item = m_listFields->takeItem(row);
  m_listFields->insertItem(row + 1, item);
  m_listFields->setCurrentRow(row + 1);
}

void CInterfaceSetDlg::OnQuickStyle(bool checked) {
  // The quick-order style always goes with the embedded order dialog.
  if (checked) {
    m_radioEmbedded->setChecked(true);
    m_radioPopup->setChecked(false);
  }
  m_radioEmbedded->setEnabled(!checked);
  m_radioPopup->setEnabled(!checked);
}

void CInterfaceSetDlg::OnBuqi(bool checked) { m_editBuqi->setEnabled(checked); }

void CInterfaceSetDlg::OnShortcutCodes() {
  // The dialog runs modally on the same config. Its own OK button replaces CConfig::m_mapShortcut
  // directly, apart from this page's SaveSettings.
  CContractShortCutDlgSet dlg(m_config, this);
  dlg.exec();
}
