// Client-account and market-data login (dialog 130, "客户登录"): the list of
// client accounts with their trade servers, logging chosen accounts in and
// out, and logging the market-data session in. The main frame runs it
// modally and hands it the login states that arrive meanwhile.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QItemSelection>
#include <QStyledItemDelegate>

#include "ClientLoginList.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Dialog and control ids.
constexpr int IDD_CLIENT_LOGIN = 130;
constexpr int IDC_CL_QUOTE_SERVER = 1000;
constexpr int IDC_CL_QUOTE_LOGIN = 1095;
constexpr int IDC_CL_ACCOUNT = 1089;
constexpr int IDC_CL_PASSWORD = 1090;
constexpr int IDC_CL_TRADE_SERVER = 1009;
constexpr int IDC_CL_ADD = 1091;
constexpr int IDC_CL_MODIFY = 1087;
constexpr int IDC_CL_DELETE = 1088;
constexpr int IDC_CL_HINT = 1352;
constexpr int IDC_CL_LIST = 1085;
constexpr int IDC_CL_CHECK_ALL = 1092;
constexpr int IDC_CL_UNCHECK_ALL = 1093;
constexpr int IDC_CL_LOGIN_CHECKED = 1038;
constexpr int IDC_CL_LOGOUT_CHECKED = 1086;
constexpr int IDC_CL_EXIT = 1094;

// The account list as a table: column 0 the check box, 1 server, 2 account,
// 3 state, 4 message.
class CClientLoginModel : public QAbstractTableModel, public IListRowsListener {
  Q_OBJECT
 public:
  CClientLoginModel(CClientLoginList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static QString StateText(ClientLoginState state);

  // IListRowsListener
  void RowsAboutToBeInserted(int first, int last) override { beginInsertRows(QModelIndex(), first, last); }
  void RowsInserted() override { endInsertRows(); }
  void RowsAboutToBeRemoved(int first, int last) override { beginRemoveRows(QModelIndex(), first, last); }
  void RowsRemoved() override { endRemoveRows(); }
  void RowsChanged(int first, int last) override;
  void RowsAboutToBeReset() override { beginResetModel(); }
  void RowsReset() override { endResetModel(); }

 signals:
  // The trader ticked or cleared a row's box.
  void checkToggled(int row);

 private:
  CClientLoginList& m_list;
};

// Draws the first selected row white on RGB(49,106,197) and every other row
// black on white.
class CClientLoginRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit CClientLoginRowDelegate(QTableView* view);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  QTableView* m_pView;
};

class CClientLoginDlg : public QDialog, public IClientLoginUi {
  Q_OBJECT
 public:
  // config and store: the accounts and servers, and the logins' store; both
  // outlive the dialog.
  CClientLoginDlg(CConfig& config, CGlobleData& store, QWidget* parent = nullptr);
  ~CClientLoginDlg() override;

  // Called by the main frame for every WM_CLIENT_LOGIN_RESULT while the
  // dialog runs; the record is read during the call only.
  void UpdateLoginState(const AccountState* state);
  int FindAccountRow(const QString& account) const;

  // The buttons.
  void OnAddAccount();
  void OnModifyServer();
  void OnDeleteAccount();
  void OnCheckAll();
  void OnUncheckAll();
  void OnLoginChecked();
  void OnLogoutChecked();
  void OnQuoteLogin();

  // For the frame's tests and the windows.
  int CurItem() const { return m_list.CurItem(); }
  const CClientLoginList& List() const { return m_list; }
  QTableView* ListView() const { return m_pList; }

  // IClientLoginUi
  void Notify(ClientLoginNotice notice, const std::string& arg) override;
  bool Ask(ClientLoginQuestion question, const std::string& arg) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnInitDialog();
  void BuildControls();
  void OnListDoubleClick(const QModelIndex& index);
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  QPushButton* MakeButton(int id, const QString& caption);

  CConfig& m_config;
  CGlobleData& m_store;
  CClientLoginList m_list;
  CClientLoginModel* m_pModel = nullptr;
  QComboBox* m_pQuoteServer = nullptr;
  QPushButton* m_pQuoteLogin = nullptr;
  QLineEdit* m_pAccount = nullptr;
  QLineEdit* m_pPassword = nullptr;
  QComboBox* m_pTradeServer = nullptr;
  QLabel* m_pHint = nullptr;
  QTableView* m_pList = nullptr;
  // Row changes made by the list itself are no item changes of the trader.
  int m_nRowUpdates = 0;
};
