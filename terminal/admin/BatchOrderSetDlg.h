// The customer-group editor (dialog 123 "批量下单设置") and its name prompt
// (dialog 125 "增加客户组").
//
// The editor works on a copy of CConfig::m_mapBatchGroup (LoadGroups, before
// the modal run); only "保存" hands the copy back. The list shows the members
// of one group, the listed group, whose row the grid keeps focused; every
// member operation writes into that group (CBatchGroupEditor). Enter, Down and
// Up walk a ring of controls and never press a button.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "BatchGroupEditor.h"

class CCTComGridCtrl;
class CConfig;
class CGlobleData;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CAddGroupDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAddGroupDlg(QWidget* parent = nullptr);

  // "确定" and Enter: a trimmed, non-blank name closes with OK.
  void OnOK();
  QString m_strGroupName;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* m_editName = nullptr;
};

class CBatchOrderSetDlg : public QDialog {
  Q_OBJECT
 public:
  // config: the groups edited; store: the accounts a member must name. Both
  // outlive the dialog.
  CBatchOrderSetDlg(CConfig& config, CGlobleData& store, QWidget* parent = nullptr);
  ~CBatchOrderSetDlg() override;

  // Copies the store's groups into the working copy; 1.
  int LoadGroups();
  // Writes the list into the listed group; 1 when it wrote.
  bool StoreMembers();

  const CBatchGroupEditor::GroupMap& Groups() const { return m_editor.Groups(); }
  const std::string& CurrentGroup() const { return m_editor.ListedGroup(); }
  CCTComGridCtrl* GroupGrid() const { return m_pGrid.get(); }
  QTableWidget* MemberList() const { return m_list; }

  // Handlers (also for tests).
  void OnGroupClick(int row, int column);
  void OnAddGroup();
  void OnDeleteGroup();
  void OnAddMember();
  void OnModifyMember();
  void OnRemoveMember();
  void OnMove(CBatchGroupEditor::Move move);
  void OnMemberClick(int row);
  void OnSave();

 protected:
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillList(int selectRow = -1);
  void FocusListedGroup();
  // Message of a refused operation.
  void Report(CBatchGroupEditor::Result result, const std::string& account);
  std::string AccountText() const;
  // The selected member row, -1 for none.
  int SelectionMark() const;

  CConfig& m_config;
  CBatchGroupEditor m_editor;
  std::unique_ptr<CCTComGridCtrl> m_pGrid;
  QWidget* m_gridPlaceholder = nullptr;
  QTableWidget* m_list = nullptr;
  QLineEdit* m_editAccount = nullptr;
  QLineEdit* m_editQuantity = nullptr;
  std::vector<QWidget*> m_ring;
  QFont m_listFont;
  bool m_bInitDone = false;
};
