// The contract groups editor (dialog 126, "行情显示设置"): which contracts one
// quote tab shows, and in which order.
//
// Who opens it: the quote view, on WM_EDIT_CONTRACT_GROUP (4139) for a tab
// title. It constructs the dialog without a parent, sets m_strEditTab (the
// title: "上期所", "大商所", "郑商所", "中金所" or "自定义") and
// m_pQuoteFormView / m_hQuoteFormView (itself and its CMessageWindow handle),
// then runs exec().
//
// What it does: the right list (1174) is the tab's saved list; the left list
// (1166) offers the contracts of the exchange chosen in 1011 (from the
// store's contracts) that the right list does not hold. "保存" (1253):
//   - CConfig::SetQuoteTabs with the tab's new list (an entry named by the
//     title is created when there is none); the file is written by SaveAll
//     at exit;
//   - SubscribeMarketData(new list); the tab's rows added for this run
//     are released, and the codes dropped from the tab that no tab shows any
//     more, saved or for this run, are unsubscribed (the store's count);
//   - posts WM_RELOAD_CONTRACT_GROUP (4140, wParam 0, lParam 0) to
//     m_hQuoteFormView while the view is alive;
//   - closes with Accepted; IsSaved() is true.
// "退出" (1319) and Enter (no button focused) close with Accepted, Escape
// with Rejected, both without any change (IsSaved() false).
//
// GUI thread; modal.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <string>
#include <vector>

#include "ContractGroupSetupLogic.h"
#include "WinApi.h"

class CConfig;
class CGlobleData;
class QComboBox;
class QListWidget;
class QPushButton;

class CContractGroupSetupDlg : public QDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 126,
    IDC_COMBO_EXCHANGE = 1011,
    IDC_LIST_LEFT = 1166,
    IDC_LIST_RIGHT = 1174,
    IDC_BUTTON_REMOVE = 1318,      // "<"
    IDC_BUTTON_ADD = 1043,         // ">"
    IDC_BUTTON_REMOVE_ALL = 1049,  // "<<"
    IDC_BUTTON_ADD_ALL = 1057,     // ">>"
    IDC_BUTTON_UP = 1044,          // "上移"
    IDC_BUTTON_DOWN = 1045,        // "下移"
    IDC_BUTTON_SAVE = 1253,        // "保存"
    IDC_BUTTON_EXIT = 1319,        // "退出"
  };

  // store and config are the application's and outlive the dialog.
  CContractGroupSetupDlg(CGlobleData& store, CConfig& config, QWidget* parent = nullptr);

  // Set by the quote view before exec().
  QString m_strEditTab;
  QPointer<QWidget> m_pQuoteFormView;
  HWND m_hQuoteFormView = nullptr;

  // True once "保存" wrote the tab.
  bool IsSaved() const { return m_bSaved; }

  QComboBox* ExchangeBox() const { return m_comboExchange; }
  QListWidget* LeftList() const { return m_listLeft; }
  QListWidget* RightList() const { return m_listRight; }

 protected:
  // Fills the lists; runs once, when the dialog is first shown.
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnSelChangeExchange();
  void OnBnClickedAdd();
  void OnBnClickedRemove();
  void OnBnClickedAddAll();
  void OnBnClickedRemoveAll();
  void OnBnClickedUp();
  void OnBnClickedDown();
  void OnBnClickedSave();

  // Codes of the exchange's contracts in the store, copied under the map's
  // lock.
  std::vector<std::string> ExchangeContracts(const std::string& exch) const;
  static std::vector<int> SelectedRows(const QListWidget* list);
  static void FillList(QListWidget* list, const std::vector<std::string>& codes);
  void ShowLists();

  CGlobleData& m_store;
  CConfig& m_config;
  CContractGroupSetupLogic m_logic;
  QComboBox* m_comboExchange = nullptr;
  QListWidget* m_listLeft = nullptr;
  QListWidget* m_listRight = nullptr;
  bool m_bInitDone = false;
  bool m_bSaved = false;
};
