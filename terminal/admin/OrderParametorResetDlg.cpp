/*
 * Builds the order parameter page and fills it from CConfig::m_OrderParametorSet; no code here
 * writes back to the config. Create builds the page only once, guarded by m_bCreated, and ends by
 * calling LoadSettings, which returns at once on a page that was never created. LoadSettings finds
 * most controls by their id as object name. The combo-key box and its three key edits are also
 * held as members, so OnComboKeys can enable or disable the edits to follow the box.
 */
#include "OrderParametorResetDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Config.h"
#include "SettingsDlgIds.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

COrderParametorResetDlg::COrderParametorResetDlg(CConfig& config) : m_config(config) {
  setObjectName(QString::number(IDD_ORDER_PARAM_PAGE));
}

bool COrderParametorResetDlg::Create(QWidget* parent) {
  // The flag is set before anything is built, so a second call returns true at once without
  // building again. The parent passed to that second call is ignored.
  if (m_bCreated) return true;
  m_bCreated = true;
  setParent(parent);
  setFont(SongFont(12));

  QGroupBox* zeroGroup = new QGroupBox(QStringLiteral("委托价为0"), this);
  QVBoxLayout* zeroLayout = new QVBoxLayout(zeroGroup);
  zeroLayout->addWidget(SettingsRadio(QStringLiteral("直接发出"), IDC_OP_ZERO_SEND, zeroGroup));
  zeroLayout->addWidget(SettingsRadio(QStringLiteral("以涨停价买入，跌停价卖出"), IDC_OP_ZERO_LIMIT, zeroGroup));
  zeroLayout->addWidget(SettingsRadio(QStringLiteral("以卖出价买入，以买入价卖出"), IDC_OP_ZERO_OPPOSITE, zeroGroup));

  QGroupBox* handsGroup = new QGroupBox(QStringLiteral("设置申报数量"), this);
  QHBoxLayout* handsLayout = new QHBoxLayout(handsGroup);
  handsLayout->addWidget(SettingsRadio(QStringLiteral("扫单"), IDC_OP_HANDS_SWEEP, handsGroup));
  handsLayout->addWidget(SettingsRadio(QStringLiteral("默认手数"), IDC_OP_HANDS_DEFAULT, handsGroup));
  handsLayout->addStretch();

  QGridLayout* limits = new QGridLayout;
  limits->addWidget(new QLabel(QStringLiteral("最大下单笔数"), this), 0, 0);
  limits->addWidget(SettingsEdit(IDC_OP_MAX_HANDS, this, 11), 0, 1);
  limits->addWidget(new QLabel(QStringLiteral("委托价格限制"), this), 1, 0);
  limits->addWidget(SettingsEdit(IDC_OP_PRICE_LIMIT, this, 11), 1, 1);
  // The note spans three columns, and column 2 takes the spare width, so the edits keep their own
  // size.
  limits->addWidget(new QLabel(QStringLiteral("注：委托价与最新价相差的价位点数不超过该限制值"), this), 2, 0, 1, 3);
  limits->setColumnStretch(2, 1);

  m_checkComboKeys = SettingsCheck(QStringLiteral("设置快捷下单组合键"), IDC_OP_COMBO_KEYS, this);
  m_editOpenKey = SettingsEdit(IDC_OP_OPEN_KEY, this, 11);
  m_editCloseKey = SettingsEdit(IDC_OP_CLOSE_KEY, this, 11);
  m_editCloseTodayKey = SettingsEdit(IDC_OP_CLOSE_TODAY_KEY, this, 11);
  QGridLayout* keys = new QGridLayout;
  keys->addWidget(new QLabel(QStringLiteral("开仓下单组合键：Alt + "), this), 0, 0);
  keys->addWidget(m_editOpenKey, 0, 1);
  keys->addWidget(new QLabel(QStringLiteral("（0 - 9）"), this), 0, 2);
  keys->addWidget(new QLabel(QStringLiteral("平仓下单组合键：Alt + "), this), 1, 0);
  keys->addWidget(m_editCloseKey, 1, 1);
  keys->addWidget(new QLabel(QStringLiteral("平今下单组合键：Alt + "), this), 2, 0);
  keys->addWidget(m_editCloseTodayKey, 2, 1);
  keys->setColumnStretch(3, 1);

  QLabel* hint = SettingsHint(QStringLiteral("提示:重新启动程序，修改的配置才会有效"), IDC_SETTINGS_HINT, this);

  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 8, 10, 8);
  top->addWidget(zeroGroup);
  top->addLayout(limits);
  top->addWidget(handsGroup);
  top->addWidget(SettingsCheck(QStringLiteral("启动快捷键"), IDC_OP_START_SHORTCUT, this));
  top->addWidget(SettingsCheck(QStringLiteral("双击直接撤单"), IDC_OP_DBCLICK_CANCEL, this));
  top->addWidget(m_checkComboKeys);
  top->addLayout(keys);
  top->addWidget(
      SettingsCheck(QStringLiteral("下单时填入买或卖方向时填相应行情的卖价或买价"), IDC_OP_ASK_BID_PRICE, this));
  top->addStretch();
  top->addWidget(hint);

  // clicked fires only on a user click, so LoadSettings has to call OnComboKeys itself after
  // setting the box.
  connect(m_checkComboKeys, &QCheckBox::clicked, this, &COrderParametorResetDlg::OnComboKeys);

  m_font = SongFont(13, 700);
  hint->setFont(m_font);
  LoadSettings();
  return true;
}

void COrderParametorResetDlg::LoadSettings() {
  if (!m_bCreated) return;
  const ConfigPb::ConfigOrderParametorSet& set = m_config.m_OrderParametorSet;
  // These lookups rely on the object names that Create gave the controls; the id must match the
  // control's type, or the lookup finds nothing.
  auto radio = [this](int id) { return findChild<QRadioButton*>(QString::number(id)); };
  auto box = [this](int id) { return findChild<QCheckBox*>(QString::number(id)); };
  auto edit = [this](int id) { return findChild<QLineEdit*>(QString::number(id)); };
  const int zeroIds[] = {IDC_OP_ZERO_SEND, IDC_OP_ZERO_LIMIT, IDC_OP_ZERO_OPPOSITE};
  // Only 0 to 2 select a radio: 1, for example, checks IDC_OP_ZERO_LIMIT. Any other stored value
  // leaves the group with no choice shown.
  if (set.orderpricezero() >= 0 && set.orderpricezero() <= 2) radio(zeroIds[set.orderpricezero()])->setChecked(true);
  // A send-hands type other than 0 or 1 leaves both radios unchecked.
  if (set.sendhandstype() == 0) radio(IDC_OP_HANDS_SWEEP)->setChecked(true);
  if (set.sendhandstype() == 1) radio(IDC_OP_HANDS_DEFAULT)->setChecked(true);
  edit(IDC_OP_MAX_HANDS)->setText(QString::number(set.ordermaxhands()));
  edit(IDC_OP_PRICE_LIMIT)->setText(QString::number(set.orderpricelimit()));
  box(IDC_OP_START_SHORTCUT)->setChecked(set.startshortcutkeyclose() != 0);
  box(IDC_OP_DBCLICK_CANCEL)->setChecked(set.dbclickcancel() != 0);
  box(IDC_OP_COMBO_KEYS)->setChecked(set.setupshortcutcombokey() != 0);
  m_editOpenKey->setText(QString::number(set.shortcutopenkey()));
  m_editCloseKey->setText(QString::number(set.shortcutclosekey()));
  m_editCloseTodayKey->setText(QString::number(set.shortcutclosetodaykey()));
  // Must come after the combo-key box is set above, so the three key edits match the loaded state
  // of the box.
  OnComboKeys();
  box(IDC_OP_ASK_BID_PRICE)->setChecked(set.ordersetupaskbidprice() != 0);
}

void COrderParametorResetDlg::OnComboKeys() {
  const bool on = m_checkComboKeys->isChecked();
  m_editOpenKey->setEnabled(on);
  m_editCloseKey->setEnabled(on);
  m_editCloseTodayKey->setEnabled(on);
}
