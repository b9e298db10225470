// The order parameter page (dialog 135): shows CConfig::m_OrderParametorSet.
// The options window keeps the page object but never gives it a window, and
// the page has no way to store what it shows; Create builds it for whoever
// wants to show it.
#pragma once

#include <QFont>
#include <QWidget>

class CConfig;
class QCheckBox;
class QLineEdit;

class COrderParametorResetDlg : public QWidget {
  Q_OBJECT
 public:
  // config: the settings edited; it outlives the page.
  explicit COrderParametorResetDlg(CConfig& config);
  // Builds the page's controls under parent and fills them from the store.
  bool Create(QWidget* parent);
  bool IsCreated() const { return m_bCreated; }

  void LoadSettings();
  // 1287: the three key edits follow the box.
  void OnComboKeys();

 private:
  CConfig& m_config;
  QCheckBox* m_checkComboKeys = nullptr;
  QLineEdit* m_editOpenKey = nullptr;
  QLineEdit* m_editCloseKey = nullptr;
  QLineEdit* m_editCloseTodayKey = nullptr;
  QFont m_font;
  bool m_bCreated = false;
};
