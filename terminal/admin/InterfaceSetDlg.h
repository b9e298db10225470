// The options window's interface page (dialog 134): how the order entry is
// shown, what it clears after an order, where its cursor goes, and the order
// of its fields. Edits CConfig::m_InterFaceSet in memory; the options window's
// "保存" calls SaveSettings.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class CConfig;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class CInterfaceSetDlg : public QWidget {
  Q_OBJECT
 public:
  // config: the settings edited; it outlives the page.
  explicit CInterfaceSetDlg(CConfig& config);
  // Builds the page's controls under parent and fills them from the store.
  bool Create(QWidget* parent);

  void LoadSettings();
  // Writes the controls into the store, each written field marked present; 1.
  int SaveSettings();

  // "a".."d" to the field captions and back; anything else gives "".
  QString LetterToCaption(const QString& letter) const;
  QString CaptionToLetter(const QString& caption) const;

  void OnFieldUp();
  void OnFieldDown();
  void OnQuickStyle(bool checked);
  void OnBuqi(bool checked);
  void OnShortcutCodes();

 private:
  CConfig& m_config;
  QRadioButton* m_radioEmbedded = nullptr;
  QRadioButton* m_radioPopup = nullptr;
  QComboBox* m_comboAfterOrder = nullptr;
  QComboBox* m_comboAfterQuote = nullptr;
  QListWidget* m_listFields = nullptr;
  QCheckBox* m_checkBuqi = nullptr;
  QLineEdit* m_editBuqi = nullptr;
  QCheckBox* m_checkQuickStyle = nullptr;
  QPushButton* m_btnShortcutCodes = nullptr;
  QLabel* m_hint = nullptr;
  QStringList m_vecCaptions;
  QFont m_font;
};
