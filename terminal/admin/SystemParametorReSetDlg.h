// The options window's system page (dialog 117): alarm sounds, how error
// boxes are shown and the screen-lock delay, CConfig::m_SystemParametorSet.
#pragma once

#include <QFont>
#include <QWidget>

class CConfig;
class QLabel;
class QLineEdit;
class QRadioButton;

class CSystemParametorReSetDlg : public QWidget {
  Q_OBJECT
 public:
  // config: the settings edited; it outlives the page.
  explicit CSystemParametorReSetDlg(CConfig& config);
  // Builds the page's controls under parent and fills them from the store.
  bool Create(QWidget* parent);

  void LoadSettings();
  // Writes the page into the store, each written field marked present; 1.
  int SaveSettings();

  // The three error-box radios.
  void OnErrorNone();
  void OnErrorManual();
  void OnErrorAuto();

 private:
  CConfig& m_config;
  QRadioButton* m_radioNone = nullptr;
  QRadioButton* m_radioManual = nullptr;
  QRadioButton* m_radioAuto = nullptr;
  QLineEdit* m_editDelay = nullptr;
  QLineEdit* m_editLock = nullptr;
  QLabel* m_hint = nullptr;
  QFont m_font;
};
