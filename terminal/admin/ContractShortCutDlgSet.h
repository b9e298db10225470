// Contract shortcut codes (dialog 122 "快捷键设置"): numeric keys and the
// product code each stands for, CConfig::m_mapShortcut. "确定" replaces the map
// with the list; "取消" and Esc keep it; Enter is swallowed.
#pragma once

#include <QDialog>

#include "SettingsLogic.h"

class CConfig;
class QLineEdit;
class QTableWidget;

class CContractShortCutDlgSet : public QDialog {
  Q_OBJECT
 public:
  // config: the settings edited; it outlives the dialog.
  explicit CContractShortCutDlgSet(CConfig& config, QWidget* parent = nullptr);

  void FillList();
  // "确定": the map becomes the list, then the dialog closes with OK.
  void StoreShortcuts();
  void OnAdd();
  void OnDelete();
  void OnRowSelected(int row);

  QTableWidget* List() const { return m_list; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CConfig& m_config;
  void ShowRows();

  CShortcutCodeList m_codes;
  QLineEdit* m_editKey = nullptr;
  QLineEdit* m_editCode = nullptr;
  QTableWidget* m_list = nullptr;
};
