// The back office's notices of the trader's login (dialog 150), shown once at
// start-up: the texts one after the other, "确定" or Enter to go on.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPlainTextEdit>

class CConfig;
class QPushButton;

// The notice box: read only, several lines, long notices wrapped at words.
class CNoticeBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CNoticeBox(QWidget* parent) : QPlainTextEdit(parent) {}
  QString text() const { return toPlainText(); }
};

class CRZImportentNoticeDlg : public QDialog {
  Q_OBJECT
 public:
  // config: the notices shown; it outlives the dialog.
  explicit CRZImportentNoticeDlg(const CConfig& config, QWidget* parent = nullptr);

  CNoticeBox* NoticeEdit() const { return m_editNotice; }

 protected:
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;

 private:
  const CConfig& m_config;
  CNoticeBox* m_editNotice = nullptr;
  QPushButton* m_btnOk = nullptr;
  QFont m_fontText;
  QFont m_fontButton;
  bool m_bInitDone = false;
};
