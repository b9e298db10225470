// The options window (dialog 118 "个性化设置"): the interface page and the
// system page on a tab control. "保存" saves both pages, whichever is on top,
// and closes; "应用" does nothing; "退出", the close box and Esc save nothing.
// Enter is swallowed. The order parameter page is kept but never shown.
#pragma once

#include <QDialog>
#include <memory>

class CConfig;
class CInterfaceSetDlg;
class COrderParametorResetDlg;
class CSystemParametorReSetDlg;
class QPushButton;
class QTabWidget;

class CCustomResetDlg : public QDialog {
  Q_OBJECT
 public:
  // config: the settings its pages edit; it outlives the dialog.
  explicit CCustomResetDlg(CConfig& config, QWidget* parent = nullptr);
  ~CCustomResetDlg() override;

  void OnSave();
  void OnApply();

  QTabWidget* Tabs() const { return m_tab; }
  CInterfaceSetDlg* InterfacePage() const { return m_pInterfacePage; }
  CSystemParametorReSetDlg* SystemPage() const { return m_pSystemPage; }
  COrderParametorResetDlg* OrderPage() const { return m_pOrderPage.get(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();

  QTabWidget* m_tab = nullptr;
  CInterfaceSetDlg* m_pInterfacePage = nullptr;       // owned by the tab control
  CSystemParametorReSetDlg* m_pSystemPage = nullptr;  // owned by the tab control
  std::unique_ptr<COrderParametorResetDlg> m_pOrderPage;
  QPushButton* m_btnSave = nullptr;
  QPushButton* m_btnApply = nullptr;
  QPushButton* m_btnExit = nullptr;
};
