// The disclaimer (dialog 148): the text of MZTK.txt beside the program, which
// the trader accepts ("确定") or refuses ("退出", close box) before the
// terminal can be used. Resizable; Enter and Esc do nothing.
#pragma once

#include <QDialog>
#include <QFont>
#include <string>

class CLoginWindows;
class QPlainTextEdit;
class QPushButton;

class CMZTKDlg : public QDialog {
  Q_OBJECT
 public:
  // windows: where the open disclaimer is registered; it outlives the dialog.
  explicit CMZTKDlg(CLoginWindows& windows, QWidget* parent = nullptr);
  ~CMZTKDlg() override;

  // The file read when the dialog opens (default: beside the program).
  std::string m_strFilePath;

  QPlainTextEdit* TextEdit() const { return m_editText; }
  void done(int result) override;

 protected:
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CLoginWindows& m_windows;
  QPlainTextEdit* m_editText = nullptr;
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnExit = nullptr;
  QFont m_fontText;
  QFont m_fontButton;
  bool m_bInitDone = false;
};
