// The trader's back-office password change (dialog 151). The answer comes
// back as WM_MODIFY_PASS_RESULT, which the main frame hands on while the
// dialog runs. Enter and Esc close it without sending.
#pragma once

#include <QDialog>
#include <QFont>
#include <string>

#include "LoginDlgLogic.h"

class CConfig;
class IBackOfficeLink;
class QLabel;
class QLineEdit;
class QPushButton;

class CModifyAuthPass : public QDialog {
  Q_OBJECT
 public:
  // The refusal while the back-office link is down (UTF-8).
  static constexpr const char* kNotConnectedText = "未连接后台服务器，修改失败！";

  // config: this run's trader and his back-office login; link: where the
  // change goes; knownPassword: the lock screen's copy of this run's password,
  // which a confirmed change replaces (none: nothing to keep in step). All
  // outlive the dialog.
  CModifyAuthPass(const CConfig& config, IBackOfficeLink& link, QWidget* parent = nullptr,
                  CPasswordHash* knownPassword = nullptr);
  ~CModifyAuthPass() override;

  void OnBnClickedConfirm();
  // code 0: changed; otherwise text (GBK) says why not.
  void OnModifyPassResult(int code, const std::string& text);

  QLineEdit* OldEdit() const { return m_editOld; }
  QLineEdit* NewEdit() const { return m_editNew; }
  QLineEdit* RepeatEdit() const { return m_editRepeat; }
  void done(int result) override;

 protected:
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const CConfig& m_config;
  IBackOfficeLink& m_link;
  CPasswordHash* m_knownPassword = nullptr;
  // The sent new password as the lock screen keeps it, until the answer.
  CPasswordHash m_sentPassword;
  QLineEdit* m_editOld = nullptr;
  QLineEdit* m_editNew = nullptr;
  QLineEdit* m_editRepeat = nullptr;
  QLabel* m_labelOld = nullptr;
  QLabel* m_labelNew = nullptr;
  QLabel* m_labelRepeat = nullptr;
  QPushButton* m_btnConfirm = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QFont m_font;
  bool m_bInitDone = false;
};
