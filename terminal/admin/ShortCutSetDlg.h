// The hotkey dialog (dialog 120 "快捷键设置"): lists CConfig::m_mapHotkey and
// offers the controls that describe an entry of each kind (one-key order,
// one-key cancel, function key). Nothing fills or stores the table: "增加",
// "修改", "删除" and "还原" do nothing, and "保存" closes without storing.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class CConfig;
class CGlobleData;
class QCheckBox;
class QLineEdit;
class QTableWidget;
class QWidget;

class CShortCutSetDlg : public QDialog {
  Q_OBJECT
 public:
  enum Kind { kOrder = 0, kCancel = 1, kFunction = 2 };

  // config: the hotkeys edited; store: the accounts offered. Both outlive
  // the dialog.
  CShortCutSetDlg(CConfig& config, CGlobleData& store, QWidget* parent = nullptr);

  // One list row for a key (GBK) and its entry text (GBK).
  void AddHotkeyRow(const std::string& key, const std::string& entry);
  // Every entry of m_mapHotkey, in map order.
  void FillHotkeyList();

  // The chosen kind: its box checked, the others cleared, its group enabled.
  void ApplyKind(Kind kind);
  Kind CurrentKind() const { return m_kind; }
  void OnKindBox(Kind kind, bool checked);
  void OnKeyChanged(const QString& text);
  void OnRowSelected(int row);

  QTableWidget* List() const { return m_list; }
  const QString& Key() const { return m_strKey; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CConfig& m_config;
  CGlobleData& m_store;
  QTableWidget* m_list = nullptr;
  QLineEdit* m_editKey = nullptr;
  QCheckBox* m_kindBoxes[3] = {};
  QWidget* m_groups[3] = {};
  QString m_strKey;
  Kind m_kind = kOrder;
  bool m_bFormatting = false;
};
