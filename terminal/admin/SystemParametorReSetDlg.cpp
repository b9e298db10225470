/*
 * Builds the options window's system page and moves its values to and from
 * m_config.m_SystemParametorSet. Create lays out the alarm check boxes, the three error-box radios
 * with their delay field and the lock-time field, connects the radios, then calls LoadSettings.
 * LoadSettings and SaveSettings therefore need Create to have run, because the control pointers
 * are null before it. Both walk the kAlarmBoxes table for the four alarm flags and read or write
 * the radios and the two number fields directly. Each radio click also writes a fixed value into
 * the delay field, which SaveSettings then stores with the rest.
 */
#include "SystemParametorReSetDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Config.h"
#include "GbkText.h"
#include "SettingsDlgIds.h"
#include "SettingsLogic.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

namespace {

// Seconds are typed as digits only: other text would be stored as 0, and a
// lock time of 0 locked the screen a second after the mouse stopped. Nine
// digits always fit an int. The "-1" and "0" the error radios write are set,
// not typed.
void DigitsOnly(QLineEdit* edit) {
  // The validator is a child of the edit, so it goes when the edit goes. An empty text also
  // matches, since zero digits are allowed.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edit));
}

}  // namespace

// Only binds the store; no control exists until Create runs.
CSystemParametorReSetDlg::CSystemParametorReSetDlg(CConfig& config) : m_config(config) {
  setObjectName(QString::number(IDD_SYSTEM_PARAM_PAGE));
}

// Returns true in every case. The controls are children of this page, so the page frees them.
bool CSystemParametorReSetDlg::Create(QWidget* parent) {
  setParent(parent);
  setFont(SongFont(12));

  QGroupBox* alarmGroup = new QGroupBox(QStringLiteral("事件报警声音设置"), this);
  QHBoxLayout* alarmLayout = new QHBoxLayout(alarmGroup);
  alarmLayout->addWidget(SettingsCheck(QStringLiteral("普通"), IDC_SP_ALARM_NORMAL, alarmGroup));
  alarmLayout->addWidget(SettingsCheck(QStringLiteral("警告"), IDC_SP_ALARM_WARN, alarmGroup));
  alarmLayout->addWidget(SettingsCheck(QStringLiteral("危险"), IDC_SP_ALARM_DANGER, alarmGroup));
  alarmLayout->addWidget(SettingsCheck(QStringLiteral("其他"), IDC_SP_ALARM_OTHER, alarmGroup));
  alarmLayout->addStretch();

  QGroupBox* errorGroup = new QGroupBox(QStringLiteral("错误信息设置"), this);
  m_radioNone = SettingsRadio(QStringLiteral("不弹出错误信息框"), IDC_SP_ERROR_NONE, errorGroup);
  m_radioManual = SettingsRadio(QStringLiteral("手动确认错误信息框"), IDC_SP_ERROR_MANUAL, errorGroup);
  m_radioAuto = SettingsRadio(QStringLiteral("自动确认错误信息框"), IDC_SP_ERROR_AUTO, errorGroup);
  m_editDelay = SettingsEdit(IDC_SP_DELAY, errorGroup, 11);
  DigitsOnly(m_editDelay);
  m_editDelay->setMaximumWidth(60);
  QHBoxLayout* delayRow = new QHBoxLayout;
  delayRow->addSpacing(24);
  delayRow->addWidget(m_editDelay);
  delayRow->addWidget(new QLabel(QStringLiteral("秒后，自动消失"), errorGroup));
  delayRow->addStretch();
  QVBoxLayout* errorLayout = new QVBoxLayout(errorGroup);
  errorLayout->addWidget(m_radioNone);
  errorLayout->addWidget(m_radioManual);
  errorLayout->addWidget(m_radioAuto);
  errorLayout->addLayout(delayRow);

  m_editLock = SettingsEdit(IDC_SP_LOCK_TIME, this, 11);
  DigitsOnly(m_editLock);
  m_editLock->setMaximumWidth(60);
  QHBoxLayout* lockRow = new QHBoxLayout;
  lockRow->addWidget(new QLabel(QStringLiteral("界面自动锁定时间:"), this));
  lockRow->addWidget(m_editLock);
  lockRow->addWidget(new QLabel(QStringLiteral("秒"), this));
  lockRow->addStretch();
  m_hint = SettingsHint(QStringLiteral("提示:重新启动程序，修改的配置才会有效。对自动锁定时间和报警声音的修改，"
                                       "按【确认】按钮后立即生效"),
                        IDC_SETTINGS_HINT, this);

  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(10, 8, 10, 8);
  top->addWidget(alarmGroup);
  top->addWidget(errorGroup);
  top->addLayout(lockRow);
  top->addStretch();
  top->addWidget(m_hint);

  // Connected to clicked rather than toggled: clicked comes only from the user, so the setChecked
  // calls in LoadSettings leave the stored delay in the field instead of replacing it with -1, 0
  // or 3.
  connect(m_radioNone, &QRadioButton::clicked, this, &CSystemParametorReSetDlg::OnErrorNone);
  connect(m_radioManual, &QRadioButton::clicked, this, &CSystemParametorReSetDlg::OnErrorManual);
  connect(m_radioAuto, &QRadioButton::clicked, this, &CSystemParametorReSetDlg::OnErrorAuto);

  // The hint alone gets m_font; the rest of the page keeps the SongFont(12) set at the top.
  m_font = SongFont(13, 700);
  m_hint->setFont(m_font);
  LoadSettings();
  return true;
}

namespace {

// One alarm flag: the id under which its check box is looked up as object name, and the protobuf
// getter and setter of the flag, reached through member pointers.
struct BoxField {
  int id;
  int32_t (ConfigPb::ConfigSystemParametorSet::*get)() const;
  void (ConfigPb::ConfigSystemParametorSet::*set)(int32_t);
};

// Load and save both walk this table, so a new alarm flag needs one row here and its check box in
// Create; a row without its box would make findChild return null.
const BoxField kAlarmBoxes[] = {
    {IDC_SP_ALARM_NORMAL, &ConfigPb::ConfigSystemParametorSet::enablenormal,
     &ConfigPb::ConfigSystemParametorSet::set_enablenormal},
    {IDC_SP_ALARM_WARN, &ConfigPb::ConfigSystemParametorSet::enablewarn,
     &ConfigPb::ConfigSystemParametorSet::set_enablewarn},
    {IDC_SP_ALARM_DANGER, &ConfigPb::ConfigSystemParametorSet::enabledangers,
     &ConfigPb::ConfigSystemParametorSet::set_enabledangers},
    {IDC_SP_ALARM_OTHER, &ConfigPb::ConfigSystemParametorSet::enableother,
     &ConfigPb::ConfigSystemParametorSet::set_enableother},
};

}  // namespace

// Flags load as checked when nonzero. An error-box type outside 0..2 checks no radio and leaves
// the delay field's enabled state as it was; the delay and lock texts are shown in any case.
// Example: type 2 with delay 3 checks the auto radio, enables the field and shows "3".
void CSystemParametorReSetDlg::LoadSettings() {
  const ConfigPb::ConfigSystemParametorSet& set = m_config.m_SystemParametorSet;
  for (const BoxField& box : kAlarmBoxes)
    findChild<QCheckBox*>(QString::number(box.id))->setChecked((set.*box.get)() != 0);
  QRadioButton* const radios[] = {m_radioNone, m_radioManual, m_radioAuto};
  const int type = set.showerrordlgtype();
  if (type >= 0 && type <= 2) {
    radios[type]->setChecked(true);
    m_editDelay->setEnabled(type == 2);
  }
  m_editDelay->setText(QString::number(set.delaytime()));
  m_editLock->setText(QString::number(set.locktime()));
}

// Alarm flags are stored as 1 or 0. When no radio is checked, the stored type is left unchanged.
// The two number fields go through GBK to LenientInt, so "300" in the lock field stores 300.
// Returns 1 in every case.
int CSystemParametorReSetDlg::SaveSettings() {
  ConfigPb::ConfigSystemParametorSet& set = m_config.m_SystemParametorSet;
  for (const BoxField& box : kAlarmBoxes)
    (set.*box.set)(findChild<QCheckBox*>(QString::number(box.id))->isChecked() ? 1 : 0);
  if (m_radioNone->isChecked())
    set.set_showerrordlgtype(0);
  else if (m_radioManual->isChecked())
    set.set_showerrordlgtype(1);
  else if (m_radioAuto->isChecked())
    set.set_showerrordlgtype(2);
  set.set_delaytime(LenientInt(ToGbk(m_editDelay->text())));
  set.set_locktime(LenientInt(ToGbk(m_editLock->text())));
  return 1;
}

// None writes -1 into the disabled delay field, and SaveSettings then stores it as the delay.
void CSystemParametorReSetDlg::OnErrorNone() {
  m_editDelay->setEnabled(false);
  m_editDelay->setText(QStringLiteral("-1"));
}

// Manual writes 0 into the disabled delay field.
void CSystemParametorReSetDlg::OnErrorManual() {
  m_editDelay->setEnabled(false);
  m_editDelay->setText(QStringLiteral("0"));
}

// Auto enables the field and offers 3 seconds; the main frame closes an automatic error box after
// this many seconds, at least one.
void CSystemParametorReSetDlg::OnErrorAuto() {
  m_editDelay->setEnabled(true);
  m_editDelay->setText(QStringLiteral("3"));
}
