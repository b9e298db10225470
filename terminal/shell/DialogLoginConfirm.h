// Communication settings (dialog 133, "通讯设置"): the market-data and trade
// server lists of the settings store, and a speed test of every server of a
// list. The trader login dialog runs it modally; changes are made in the
// store at once and stay whichever way the dialog closes.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <memory>

#include "ServerList.h"
#include "WindowRegistry.h"

class CConfig;
class CGlobleData;
class QLineEdit;
class QPushButton;
class QTableView;
struct SpeedTestJob;
struct SpeedTestJobRelease;

constexpr int IDD_LOGIN_CONFIRM = 133;
// Market-data group.
constexpr int IDC_LC_QUOTE_NAME = 1102;
constexpr int IDC_LC_QUOTE_IP = 1095;
constexpr int IDC_LC_QUOTE_PORT = 1096;
constexpr int IDC_LC_QUOTE_BROKER = 1104;
constexpr int IDC_LC_QUOTE_LIST = 1097;
constexpr int IDC_LC_QUOTE_ADD = 1351;
constexpr int IDC_LC_QUOTE_MODIFY = 1019;
constexpr int IDC_LC_QUOTE_DELETE = 1020;
constexpr int IDC_LC_QUOTE_TEST = 1024;
// Trade group.
constexpr int IDC_LC_TRADE_NAME = 1103;
constexpr int IDC_LC_TRADE_IP = 1098;
constexpr int IDC_LC_TRADE_PORT = 1099;
constexpr int IDC_LC_TRADE_BROKER = 1101;
constexpr int IDC_LC_TRADE_LIST = 1100;
constexpr int IDC_LC_TRADE_ADD = 1021;
constexpr int IDC_LC_TRADE_MODIFY = 1022;
constexpr int IDC_LC_TRADE_DELETE = 1023;
constexpr int IDC_LC_TRADE_TEST = 1025;
constexpr int IDC_LC_OK = 1147;
constexpr int IDC_LC_CANCEL = 1151;

// One server list as a table: name, address, port, broker id, speed.
class CServerListModel : public QAbstractTableModel, public IListRowsListener {
  Q_OBJECT
 public:
  CServerListModel(CServerList& list, bool isQuote, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void RowsAboutToBeInserted(int first, int last) override { beginInsertRows(QModelIndex(), first, last); }
  void RowsInserted() override { endInsertRows(); }
  void RowsAboutToBeRemoved(int first, int last) override { beginRemoveRows(QModelIndex(), first, last); }
  void RowsRemoved() override { endRemoveRows(); }
  void RowsChanged(int first, int last) override { emit dataChanged(index(first, 0), index(last, 4)); }
  void RowsAboutToBeReset() override { beginResetModel(); }
  void RowsReset() override { endResetModel(); }

 private:
  CServerList& m_list;
  bool m_bQuote;
};

class CDialogLoginConfirm : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  // config: the server lists edited; store: the trade engine the trade
  // servers' speed test pings through. Both outlive the dialog and its tests.
  CDialogLoginConfirm(CConfig& config, CGlobleData& store, QWidget* parent = nullptr);
  ~CDialogLoginConfirm() override;

  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }
  int FindQuoteRow(const QString& name) const;
  int FindTradeRow(const QString& name) const;

  void OnAddQuoteServer();
  void OnAddTradeServer();
  void OnModifyQuoteServer();
  void OnModifyTradeServer();
  void OnDeleteQuoteServer();
  void OnDeleteTradeServer();
  void OnTestQuoteServers();
  void OnTestTradeServers();
  // WM_SPEED_TEST_DONE: shows the result and frees the job.
  void OnSpeedTestDone(std::unique_ptr<SpeedTestJob, SpeedTestJobRelease> job);

  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  const CServerList& QuoteList() const { return m_quote; }
  const CServerList& TradeList() const { return m_trade; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Which handler refused, for its own wording.
  enum class Handler { QuoteAdd, TradeAdd, QuoteModify, TradeModify, Delete };
  struct Group {
    QLineEdit* name = nullptr;
    QLineEdit* ip = nullptr;
    QLineEdit* port = nullptr;
    QLineEdit* broker = nullptr;
    QTableView* list = nullptr;
    CServerListModel* model = nullptr;
  };

  void OnInitDialog();
  QWidget* BuildGroup(bool isQuote, Group& group, CServerList& list);
  ServerFields Typed(const Group& group) const;
  void Refused(Handler handler, ServerCheck check);
  void StartTests(bool isQuote);
  void OnDoubleClick(const Group& group, const CServerList& list, const QModelIndex& index);
  QPushButton* MakeButton(int id, const QString& caption);

  CConfig& m_config;
  CGlobleData& m_store;
  CServerList m_quote;
  CServerList m_trade;
  Group m_quoteGroup;
  Group m_tradeGroup;
  CMessageWindow m_wnd{this};
};
