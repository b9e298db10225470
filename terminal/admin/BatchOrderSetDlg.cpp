/*
 * Edits customer groups for batch orders: a grid of group names on the left, the listed group's
 * members (account, quantity) in the middle, and edit fields with member, move and save buttons on
 * the right. All data lives in m_editor, a CBatchGroupEditor that LoadGroups fills from the
 * config. The grid is created on the first show, which is why every handler that touches it checks
 * m_pGrid first. Each handler calls one editor method and shows any refusal through Report. It
 * then redraws the list with FillList and the grid highlight with FocusListedGroup. Saving copies
 * the editor's map back to the config, and CAddGroupDlg is the modal prompt that asks for a new
 * group name.
 */
#include "BatchOrderSetDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CTComGridCtrl.h"
#include "CTComReportControl.h"
#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "ResourceIds.h"
#include "SettingsDlgIds.h"
#include "SettingsWidgets.h"
#include "UiHelpers.h"

namespace {

// The focus ring of Enter, Down and Up.
const int kRing[] = {IDC_BOS_ACCOUNT,       IDC_BOS_QUANTITY, IDC_BOS_ADD_MEMBER, IDC_BOS_MODIFY_MEMBER,
                     IDC_BOS_REMOVE_MEMBER, IDC_BOS_SAVE,     IDC_BOS_ADD_GROUP,  IDC_BOS_DELETE_GROUP};

// Return is the main keyboard key and Enter the keypad one; either one advances the ring or
// confirms the name prompt.
bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

// --- the name prompt ---

CAddGroupDlg::CAddGroupDlg(QWidget* parent) : QDialog(parent) {
  // The prompt and its controls are named by their numeric ids, the same scheme the editor uses to
  // look up its ring controls by name.
  setObjectName(QString::number(IDD_ADD_GROUP));
  setWindowTitle(QStringLiteral("增加客户组"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFont(SongFont(12));
  QLabel* prompt = new QLabel(QStringLiteral("请输入客户组号码(最长10个英文字符)"), this);
  m_editName = new QLineEdit(this);
  m_editName->setObjectName(QString::number(IDC_ADDGROUP_NAME));
  m_editName->setValidator(new CGbkValidator(0, m_editName));
  m_editName->setMinimumWidth(220);
  QPushButton* ok = SettingsButton(QStringLiteral("确定"), IDC_ADDGROUP_OK, this);
  QPushButton* cancel = SettingsButton(QStringLiteral("取消"), IDC_ADDGROUP_CANCEL, this);
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addSpacing(16);
  buttons->addWidget(cancel);
  buttons->addStretch();
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(16, 14, 16, 12);
  top->setSpacing(10);
  top->addWidget(prompt);
  top->addWidget(m_editName);
  top->addLayout(buttons);
  // The size is fixed to the layout's size hint, taken only after every widget is in the layout,
  // so the prompt cannot be resized.
  setFixedSize(sizeHint());
  connect(ok, &QPushButton::clicked, this, &CAddGroupDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The filter goes on the dialog and on each child that exists now, so Enter in the edit or on
  // either button runs OnOK instead of reaching that widget.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CAddGroupDlg::OnOK() {
  // Surrounding spaces are dropped before the check, so a name of only spaces counts as empty and
  // the prompt stays open after the message.
  const QString name = m_editName->text().trimmed();
  if (name.isEmpty()) {
    KMessageBox(this, QStringLiteral("组号不能为空！"));
    return;
  }
  // The caller reads m_strGroupName only after exec returns Accepted; a cancelled prompt leaves it
  // as it was.
  m_strGroupName = name;
  accept();
}

bool CAddGroupDlg::eventFilter(QObject* watched, QEvent* event) {
  // Enter is consumed here, so neither the focused button nor the default-button handling sees it.
  // A valid name accepts the prompt; a blank one leaves it open.
  if (event->type() == QEvent::KeyPress && IsEnter(static_cast<QKeyEvent*>(event)->key())) {
    OnOK();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- the editor ---

CBatchOrderSetDlg::CBatchOrderSetDlg(CConfig& config, CGlobleData& store, QWidget* parent)
    : QDialog(parent),
      m_config(config),
      m_editor([&store](const std::string& account) { return store.FindAccount(account, nullptr); }) {
  // m_editor gets a lookup that asks the store for an account. The lambda holds the store by
  // reference, so the store must outlive the dialog.
  setObjectName(QString::number(IDD_BATCH_ORDER_SET));
  setWindowTitle(QStringLiteral("批量下单设置"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFont(SongFont(12));

  // The placeholder carries the same id that OnInitDialog passes to the grid's Create and reserves
  // the left column's space; the grid itself exists only from the first show.
  m_gridPlaceholder = new QWidget(this);
  m_gridPlaceholder->setObjectName(QString::number(IDC_BOS_GROUP_GRID));
  m_gridPlaceholder->setMinimumSize(170, 300);
  QPushButton* addGroup = SettingsButton(QStringLiteral("增加"), IDC_BOS_ADD_GROUP, this);
  QPushButton* deleteGroup = SettingsButton(QStringLiteral("删除"), IDC_BOS_DELETE_GROUP, this);

  // Two columns, account and quantity, which FillList refills from the editor's rows.
  m_list = SettingsReportList(IDC_BOS_MEMBER_LIST, {QStringLiteral("客户号"), QStringLiteral("数量")}, {80, 80}, this);
  m_list->setMinimumSize(200, 300);
  // The selected row: white on 0xC56A31, also while the list has no focus.
  QPalette palette = m_list->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, ColorFromRef(0xC56A31));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::Base, Qt::white);
    palette.setColor(group, QPalette::Text, Qt::black);
  }
  m_list->setPalette(palette);

  QLabel* accountLabel = new QLabel(QStringLiteral("客户号"), this);
  m_editAccount = new QLineEdit(this);
  m_editAccount->setObjectName(QString::number(IDC_BOS_ACCOUNT));
  // An account is kept in 31 bytes.
  m_editAccount->setValidator(new CGbkValidator(31, m_editAccount));
  QLabel* quantityLabel = new QLabel(QStringLiteral("数量"), this);
  // The validator allows only digits and also lets empty text through, so a blank quantity still
  // reaches the editor, which decides on it.
  m_editQuantity = new QLineEdit(this);
  m_editQuantity->setObjectName(QString::number(IDC_BOS_QUANTITY));
  // Nine digits always fit an int.
  m_editQuantity->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), m_editQuantity));
  QPushButton* addMember = SettingsButton(QStringLiteral("增加"), IDC_BOS_ADD_MEMBER, this);
  QPushButton* modifyMember = SettingsButton(QStringLiteral("修改"), IDC_BOS_MODIFY_MEMBER, this);
  QPushButton* removeMember = SettingsButton(QStringLiteral("删除"), IDC_BOS_REMOVE_MEMBER, this);
  QPushButton* moveUp = SettingsButton(QStringLiteral("上移"), IDC_BOS_MOVE_UP, this);
  QPushButton* moveDown = SettingsButton(QStringLiteral("下移"), IDC_BOS_MOVE_DOWN, this);
  QPushButton* moveTop = SettingsButton(QStringLiteral("最上"), IDC_BOS_MOVE_TOP, this);
  QPushButton* moveBottom = SettingsButton(QStringLiteral("最下"), IDC_BOS_MOVE_BOTTOM, this);
  QPushButton* save = SettingsButton(QStringLiteral("保存"), IDC_BOS_SAVE, this);
  QPushButton* exitButton = SettingsButton(QStringLiteral("退出"), IDC_BOS_EXIT, this);

  QHBoxLayout* groupButtons = new QHBoxLayout;
  groupButtons->addWidget(addGroup);
  groupButtons->addWidget(deleteGroup);
  QVBoxLayout* groupColumn = new QVBoxLayout;
  groupColumn->addWidget(m_gridPlaceholder, 1);
  groupColumn->addLayout(groupButtons);

  QGridLayout* edits = new QGridLayout;
  edits->addWidget(accountLabel, 0, 0);
  edits->addWidget(m_editAccount, 0, 1, 1, 2);
  edits->addWidget(quantityLabel, 1, 0);
  edits->addWidget(m_editQuantity, 1, 1, 1, 2);
  QHBoxLayout* memberButtons = new QHBoxLayout;
  memberButtons->addWidget(addMember);
  memberButtons->addWidget(modifyMember);
  memberButtons->addWidget(removeMember);
  QGridLayout* moves = new QGridLayout;
  moves->addWidget(moveUp, 0, 0);
  moves->addWidget(moveDown, 0, 1);
  moves->addWidget(moveTop, 1, 0);
  moves->addWidget(moveBottom, 1, 1);
  QHBoxLayout* closeButtons = new QHBoxLayout;
  closeButtons->addWidget(save);
  closeButtons->addWidget(exitButton);
  QVBoxLayout* editColumn = new QVBoxLayout;
  editColumn->addLayout(edits);
  editColumn->addSpacing(6);
  editColumn->addLayout(memberButtons);
  editColumn->addSpacing(14);
  editColumn->addLayout(moves);
  editColumn->addStretch();
  editColumn->addLayout(closeButtons);

  // Three columns: groups with their buttons, the member list taking the spare width, then the
  // edit fields and buttons.
  QHBoxLayout* top = new QHBoxLayout(this);
  top->setContentsMargins(10, 10, 10, 10);
  top->setSpacing(10);
  top->addLayout(groupColumn);
  top->addWidget(m_list, 1);
  top->addLayout(editColumn);
  resize(660, 380);

  connect(addGroup, &QPushButton::clicked, this, &CBatchOrderSetDlg::OnAddGroup);
  connect(deleteGroup, &QPushButton::clicked, this, &CBatchOrderSetDlg::OnDeleteGroup);
  connect(addMember, &QPushButton::clicked, this, &CBatchOrderSetDlg::OnAddMember);
  connect(modifyMember, &QPushButton::clicked, this, &CBatchOrderSetDlg::OnModifyMember);
  connect(removeMember, &QPushButton::clicked, this, &CBatchOrderSetDlg::OnRemoveMember);
  // The four move buttons share OnMove and differ only in the direction handed to the editor.
  connect(moveUp, &QPushButton::clicked, this, [this] { OnMove(CBatchGroupEditor::kUp); });
  connect(moveDown, &QPushButton::clicked, this, [this] { OnMove(CBatchGroupEditor::kDown); });
  connect(moveTop, &QPushButton::clicked, this, [this] { OnMove(CBatchGroupEditor::kTop); });
  connect(moveBottom, &QPushButton::clicked, this, [this] { OnMove(CBatchGroupEditor::kBottom); });
  connect(save, &QPushButton::clicked, this, &CBatchOrderSetDlg::OnSave);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
  // A click copies that member into the edit fields, ready for 修改 or 删除.
  connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { OnMemberClick(row); });
}

CBatchOrderSetDlg::~CBatchOrderSetDlg() = default;

int CBatchOrderSetDlg::LoadGroups() {
  // This must run before the first show, because OnInitDialog builds the grid rows from the
  // editor's groups at that point. The result is always 1.
  m_editor.Load(m_config.m_mapBatchGroup);
  return 1;
}

void CBatchOrderSetDlg::showEvent(QShowEvent* event) {
  // OnInitDialog runs once, on the first show, before Qt's own show handling. Hiding and showing
  // the dialog again neither rebuilds the grid nor installs the filters a second time.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CBatchOrderSetDlg::OnInitDialog() {
  m_listFont = SongFont(13, 700);
  m_list->setFont(m_listFont);
  m_editAccount->setFont(m_listFont);
  m_editQuantity->setFont(m_listFont);

  // The grid's column layout is read under this name, first from the layout file and then from the
  // defaults file.
  const std::string name = "BatchGroup";
  m_pGrid = std::make_unique<CCTComGridCtrl>();
  m_pGrid->LoadConfigList(kGridLayoutFile, name, 1);
  m_pGrid->LoadConfigListDef(kGridLayoutDefaultsFile, name, 1);
  m_pGrid->Create(IDC_BOS_GROUP_GRID, this, 1, 0, 0, 0, 0, kGridLineColor);
  // Map order, each on top: the grid lists the groups in reverse.
  for (const auto& group : m_editor.Groups()) {
    std::vector<Grid_Cell_tag> cells(1);
    cells[0].strText = group.first;
    m_pGrid->SetRow(group.first, cells, 1);
  }
  // Rows are all added first, and the grid is rebuilt once after the last one.
  m_pGrid->Rebuild(1);
  // Every press that moves the grid's highlight chooses that row's group, so
  // that the highlight always shows the listed group.
  connect(m_pGrid->GetReportCtrl(), &CCTComReportControl::GridClick, this, &CBatchOrderSetDlg::OnGroupClick);
  connect(m_pGrid->GetReportCtrl(), &CCTComReportControl::GridRClick, this, &CBatchOrderSetDlg::OnGroupClick);

  // After this, the list shows the listed group's members and the grid highlights that group's
  // row.
  FillList();
  FocusListedGroup();

  // Controls are found by their numeric object names. An id with no matching widget is skipped, so
  // the ring may be shorter than kRing.
  for (int id : kRing)
    if (QWidget* w = findChild<QWidget*>(QString::number(id))) m_ring.push_back(w);
  // Filters are installed only after the grid is created, so any of its widgets among the dialog's
  // children also pass their keys through eventFilter.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  m_editAccount->setFocus();
  return true;
}

// Every row is rebuilt from the editor. selectRow is applied only when it falls inside the new row
// count, so the default -1 or a row that no longer exists leaves nothing selected. Example: with 3
// rows left and selectRow 3, no row is selected.
void CBatchOrderSetDlg::FillList(int selectRow) {
  QList<QStringList> rows;
  for (const BatchMemberRow& row : m_editor.Rows()) rows.push_back({FromGbk(row.account), FromGbk(row.hands)});
  SetReportRows(m_list, rows);
  if (selectRow >= 0 && selectRow < m_list->rowCount()) {
    m_list->setCurrentCell(selectRow, 0);
    m_list->selectRow(selectRow);
  }
}

void CBatchOrderSetDlg::FocusListedGroup() {
  if (!m_pGrid) return;
  // The index is -1 when the editor lists no group or when its name is not among the grid rows.
  const int index = m_editor.HasListedGroup() ? m_pGrid->Rows().IndexOf(m_editor.ListedGroup()) : -1;
  if (index >= 0) {
    m_pGrid->SetFocusRow(index, -1);
  } else {
    // With no match, both the row store's focus index and the grid's focus row are cleared, so no
    // stale highlight remains on another group.
    m_pGrid->Rows().SetFocusIndex(-1);
    m_pGrid->SetFocusRow(-1, -1);
  }
}

int CBatchOrderSetDlg::SelectionMark() const {
  // Only the first selected row counts. With none selected the result is -1, which OnMove treats
  // as no move and FillList as no reselection.
  const QModelIndexList rows = m_list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// The text is trimmed and converted to GBK before it reaches the editor.
std::string CBatchOrderSetDlg::AccountText() const { return ToGbk(m_editAccount->text().trimmed()); }

void CBatchOrderSetDlg::Report(CBatchGroupEditor::Result result, const std::string& account) {
  QString text;
  // kOk shows nothing; every other result shows exactly one message. account is used only by
  // kMemberExists.
  switch (result) {
    case CBatchGroupEditor::kOk:
      return;
    case CBatchGroupEditor::kEmptyName:
      text = QStringLiteral("组号不能为空！");
      break;
    case CBatchGroupEditor::kGroupExists:
      text = QStringLiteral("该组号已经存在，不能再添加！");
      break;
    case CBatchGroupEditor::kEmptyAccount:
      text = QStringLiteral("客户号不能为空！");
      break;
    case CBatchGroupEditor::kBadQuantity:
      text = QStringLiteral("数量应该大于0！");
      break;
    case CBatchGroupEditor::kUnknownAccount:
      text = QStringLiteral("客户不存在或者客户未登录成功！");
      break;
    case CBatchGroupEditor::kMemberExists:
      text = QStringLiteral("该客户:%1 已经存在了，无法再次加入").arg(FromGbk(account));
      break;
    case CBatchGroupEditor::kNoGroupToAdd:
      text = QStringLiteral("没有选中组号，不能增加客户！");
      break;
    case CBatchGroupEditor::kNoGroupToModify:
      text = QStringLiteral("没有选中组号，不能修改数据！");
      break;
    case CBatchGroupEditor::kNotListed:
      text = QStringLiteral("该客户号不存在左边的list中，无法修改！");
      break;
    case CBatchGroupEditor::kNoGroupToStore:
      text = QStringLiteral("没有选中组号，不能保存数据！");
      break;
  }
  KMessageBox(this, text);
}

bool CBatchOrderSetDlg::StoreMembers() {
  // Any refusal is shown; the result is true only for kOk.
  const CBatchGroupEditor::Result result = m_editor.StoreMembers();
  Report(result, std::string());
  return result == CBatchGroupEditor::kOk;
}

void CBatchOrderSetDlg::OnGroupClick(int row, int) {
  // Also beside the name (no column there): the press has focused the row.
  if (row < 0 || !m_pGrid) return;
  std::vector<Grid_Cell_tag> cells;
  // Column 0 of the pressed row holds the group name.
  m_pGrid->GetRow(static_cast<unsigned>(row), cells);
  if (cells.empty()) return;
  // The list is refilled only when SelectGroup returns true. The highlight, though, is always put
  // back on the editor's listed group, so a refused choice leaves the grid showing the group that
  // is still listed.
  if (m_editor.SelectGroup(cells[0].strText)) FillList();
  FocusListedGroup();
}

void CBatchOrderSetDlg::OnAddGroup() {
  CAddGroupDlg prompt(this);
  if (prompt.exec() != QDialog::Accepted) return;
  // The prompt's text is converted to GBK, the form in which both the grid rows and the editor
  // receive the name.
  const std::string name = ToGbk(prompt.m_strGroupName);
  // A name already in the grid is refused before the editor is asked; without a grid, the editor's
  // own check decides.
  const CBatchGroupEditor::Result result =
      m_pGrid && m_pGrid->Rows().Has(name) ? CBatchGroupEditor::kGroupExists : m_editor.AddGroup(name);
  if (result != CBatchGroupEditor::kOk) {
    Report(result, std::string());
    return;
  }
  // The new group gets its grid row only after the editor has accepted it, and the grid is rebuilt
  // to show it.
  if (m_pGrid) {
    std::vector<Grid_Cell_tag> cells(1);
    cells[0].strText = name;
    m_pGrid->SetRow(name, cells, 1);
    m_pGrid->Rebuild(1);
  }
  // Whichever group the editor lists after AddGroup gets the highlight.
  FocusListedGroup();
}

void CBatchOrderSetDlg::OnDeleteGroup() {
  if (!m_pGrid) return;
  // The group deleted is the one focused in the grid, read from its row's first cell, not
  // necessarily the editor's listed group.
  const int index = m_pGrid->GetFocusedRowIndex();
  if (index < 0) return;
  std::vector<Grid_Cell_tag> cells;
  m_pGrid->GetRow(static_cast<unsigned>(index), cells);
  if (cells.empty()) return;
  const std::string name = cells[0].strText;
  // Nothing changes unless the confirmation returns IDOK.
  if (ShowMessageBox(this, QStringLiteral("是否删除该组:%1").arg(FromGbk(name)), QStringLiteral("删除组"),
                     MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  // The group is removed from the grid and then from the editor. The list and highlight are then
  // redrawn, since the deleted group may have been the listed one.
  m_pGrid->DeleteRow(name);
  m_editor.DeleteGroup(name);
  FillList();
  FocusListedGroup();
}

void CBatchOrderSetDlg::OnAddMember() {
  const std::string account = AccountText();
  // The selection is read before the edit so that the same row index can be reselected after the
  // list is rebuilt.
  const int selected = SelectionMark();
  const CBatchGroupEditor::Result result = m_editor.AddMember(account, ToGbk(m_editQuantity->text().trimmed()));
  if (result != CBatchGroupEditor::kOk) {
    Report(result, account);
    return;
  }
  FillList(selected);
}

void CBatchOrderSetDlg::OnModifyMember() {
  const std::string account = AccountText();
  const int selected = SelectionMark();
  const CBatchGroupEditor::Result result = m_editor.ModifyMember(account, ToGbk(m_editQuantity->text().trimmed()));
  // The list is redrawn on kOk and on kNotListed. Report then shows the message for any result
  // except kOk.
  if (result == CBatchGroupEditor::kOk || result == CBatchGroupEditor::kNotListed) FillList(selected);
  Report(result, account);
}

void CBatchOrderSetDlg::OnRemoveMember() {
  const CBatchGroupEditor::Result result = m_editor.RemoveMember(AccountText());
  // A successful removal redraws the list with no row selected.
  if (result == CBatchGroupEditor::kOk) FillList();
  Report(result, std::string());
}

void CBatchOrderSetDlg::OnMove(CBatchGroupEditor::Move move) {
  const int mark = SelectionMark();
  // Without a selected member, nothing moves.
  if (mark < 0) return;
  // MoveMember returns the member's new row, or a negative value when it did not move. For
  // example, if it returns 0, FillList reselects row 0, so repeated presses keep acting on the
  // same member.
  const int to = m_editor.MoveMember(mark, move);
  if (to >= 0) FillList(to);
}

void CBatchOrderSetDlg::OnMemberClick(int row) {
  if (row < 0 || row >= m_list->rowCount()) return;
  // Both cells are copied as displayed, so the edits hold exactly the text FillList put there.
  m_editAccount->setText(m_list->item(row, 0)->text());
  m_editQuantity->setText(m_list->item(row, 1)->text());
}

void CBatchOrderSetDlg::OnSave() {
  // The whole working map replaces the config's, including groups added or deleted during this
  // run, and then the dialog closes with OK.
  m_config.m_mapBatchGroup = m_editor.Groups();
  accept();
}

bool CBatchOrderSetDlg::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses are handled here; all other events go on unchanged.
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Paging keys on the grid are not consumed. The group change is queued so that it runs after the
  // grid has handled the key and moved its focused row.
  if (m_pGrid && watched == m_pGrid->GetReportCtrl() &&
      (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End)) {
    // The grid moves its highlight; its group is chosen once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (m_pGrid) OnGroupClick(m_pGrid->GetFocusedRowIndex(), 0);
        },
        Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
  }
  // Enter and Down step forward through the ring; Up steps back.
  const bool forward = IsEnter(key) || key == Qt::Key_Down;
  if (!forward && key != Qt::Key_Up) return QDialog::eventFilter(watched, event);
  // Enter, Down and Up never reach a control; in the ring they move the focus.
  const int count = static_cast<int>(m_ring.size());
  for (int i = 0; i < count; ++i) {
    if (m_ring[static_cast<size_t>(i)] != watched) continue;
    // Going back adds count-1 instead of subtracting 1, which keeps the index non-negative. With
    // all 8 controls found, Up on the first gives (0+7)%8 = 7, the group 删除 button.
    m_ring[static_cast<size_t>((i + (forward ? 1 : count - 1)) % count)]->setFocus(Qt::TabFocusReason);
    break;
  }
  // These keys are consumed even when the watched widget is not in the ring, so Up and Down never
  // move the member list or the grid. With an empty ring, the loop never runs and focus stays put.
  return true;
}
