/*
 * The client login dialog shows a table of accounts (check box, server, account, state, message)
 * and the controls to add, change, delete, check and log in accounts. CClientLoginModel reads rows
 * straight from CClientLoginList and is set as its listener. CClientLoginRowDelegate highlights
 * only the topmost selected row. Button clicks become list calls, with the field texts converted
 * to GBK. Notify and Ask turn notice and question codes into message boxes. Row changes made by
 * the list itself run under RowUpdate, so the selection and check signals they cause do not move
 * the list's current item.
 */
#include "ClientLoginDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "ResourceIds.h"
#include "UiHelpers.h"

namespace {

// Pixel widths of the five columns in column order, set once in BuildControls.
const int kColumnWidths[5] = {60, 140, 80, 60, 200};

QString Gbk(const std::string& text) { return FromGbk(text); }

// Counts the list's own row changes, so that the selection signals they
// cause are not taken for the trader's.
class RowUpdate {
 public:
  // The counter is raised for the guard's scope only, so nested guards keep it above zero until
  // the outermost one ends.
  explicit RowUpdate(int& depth) : m_depth(depth) { ++m_depth; }
  ~RowUpdate() { --m_depth; }

 private:
  int& m_depth;
};

}  // namespace

// --- model ---

CClientLoginModel::CClientLoginModel(CClientLoginList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list) {}

// The table is flat: a valid parent has no rows or columns.
int CClientLoginModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_list.RowCount(); }

int CClientLoginModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

// NotLoggedIn, and any value not listed, falls through to the not-logged-in text.
QString CClientLoginModel::StateText(ClientLoginState state) {
  switch (state) {
    case ClientLoginState::LoggedIn:
      return QStringLiteral("登录成功");
    case ClientLoginState::Disconnected:
      return QStringLiteral("连接断开");
    case ClientLoginState::NotLoggedIn:
      break;
  }
  return QStringLiteral("尚未登录");
}

QVariant CClientLoginModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_list.RowCount()) return QVariant();
  const ClientLoginRow& row = m_list.Row(index.row());
  // Column 0 shows only its check box and has no display text.
  if (role == Qt::CheckStateRole && index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
  if (role != Qt::DisplayRole) return QVariant();
  switch (index.column()) {
    case 1:
      return Gbk(row.server);
    case 2:
      return Gbk(row.account);
    case 3:
      return StateText(row.state);
    case 4:
      return Gbk(row.message);
    default:
      return QVariant();
  }
}

bool CClientLoginModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  // Only Qt::Checked checks the row; any other value unchecks it. checkToggled then lets the
  // dialog make the row current.
  m_list.SetChecked(index.row(), value.toInt() == Qt::Checked);
  emit checkToggled(index.row());
  return true;
}

Qt::ItemFlags CClientLoginModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Column 0 is the only checkable cell; the view's NoEditTriggers keeps every cell from being
  // edited.
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant CClientLoginModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  static const char* const kHeadings[5] = {"是否选中", "服务器名称", "客户号", "状态", "登录信息"};
  // A section outside 0–4 gets no heading.
  return section >= 0 && section < 5 ? QString::fromUtf8(kHeadings[section]) : QVariant();
}

// first and last are inclusive; all five columns of those rows are refreshed.
void CClientLoginModel::RowsChanged(int first, int last) { emit dataChanged(index(first, 0), index(last, 4)); }

// --- row colours ---

CClientLoginRowDelegate::CClientLoginRowDelegate(QTableView* view) : QStyledItemDelegate(view), m_pView(view) {}

void CClientLoginRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // first ends as the lowest selected row, or -1 with none. Example: selected rows {4, 2} give 2.
  int first = -1;
  if (QItemSelectionModel* selection = m_pView->selectionModel()) {
    for (const QModelIndex& selected : selection->selectedRows()) {
      if (first < 0 || selected.row() < first) first = selected.row();
    }
  }
  const bool highlighted = index.row() == first;
  // The view's own selected and focus states are dropped, so only that one row draws highlighted
  // and no focus frame is drawn.
  option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  if (highlighted) option->state |= QStyle::State_Selected;
  option->backgroundBrush = QColor(Qt::white);
  // The check box keeps black on white in the highlighted row too.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // The same fixed colours go into every colour group, so the highlight looks alike whether or
    // not the dialog is active.
    option->palette.setColor(group, QPalette::Highlight, QColor(49, 106, 197));
    option->palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    option->palette.setColor(group, QPalette::Text, QColor(Qt::black));
    option->palette.setColor(group, QPalette::Base, QColor(Qt::white));
  }
}

// --- dialog ---

CClientLoginDlg::CClientLoginDlg(CConfig& config, CGlobleData& store, QWidget* parent)
    : QDialog(parent), m_config(config), m_store(store), m_list(config, store, *this) {
  // Each widget's object name is its resource id in text form, so controls can be found by id.
  setObjectName(QString::number(IDD_CLIENT_LOGIN));
  setWindowTitle(QStringLiteral("客户登录"));
  BuildControls();
  // OnInitDialog fills the controls, so it must run after BuildControls has created them.
  OnInitDialog();
}

CClientLoginDlg::~CClientLoginDlg() {
  // The view and its model go before the list they show.
  m_list.SetListener(nullptr);
  // Clearing the listener first stops the list from calling a model that is being deleted. The
  // model is a child of the view, so deleting the view takes the model before the member m_list is
  // destroyed.
  delete m_pList;
}

QPushButton* CClientLoginDlg::MakeButton(int id, const QString& caption) {
  QPushButton* button = new QPushButton(caption, this);
  button->setObjectName(QString::number(id));
  // Enter belongs to no button: it is swallowed.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

void CClientLoginDlg::BuildControls() {
  auto label = [this](const QString& text) { return new QLabel(text, this); };

  m_pQuoteServer = new QComboBox(this);
  m_pQuoteServer->setObjectName(QString::number(IDC_CL_QUOTE_SERVER));
  m_pQuoteServer->setMinimumWidth(180);
  m_pQuoteLogin = MakeButton(IDC_CL_QUOTE_LOGIN, QStringLiteral("行情登录"));
  m_pQuoteLogin->setMinimumWidth(140);

  m_pAccount = new QLineEdit(this);
  m_pAccount->setObjectName(QString::number(IDC_CL_ACCOUNT));
  m_pAccount->setValidator(new CGbkValidator(0, m_pAccount));
  m_pPassword = new QLineEdit(this);
  m_pPassword->setObjectName(QString::number(IDC_CL_PASSWORD));
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pPassword->setValidator(new CGbkValidator(0, m_pPassword));

  m_pTradeServer = new QComboBox(this);
  m_pTradeServer->setObjectName(QString::number(IDC_CL_TRADE_SERVER));
  m_pTradeServer->setMinimumWidth(180);

  QPushButton* add = MakeButton(IDC_CL_ADD, QStringLiteral("增加"));
  QPushButton* modify = MakeButton(IDC_CL_MODIFY, QStringLiteral("修改"));
  QPushButton* remove = MakeButton(IDC_CL_DELETE, QStringLiteral("删除"));

  m_pHint = new QLabel(this);
  m_pHint->setObjectName(QString::number(IDC_CL_HINT));

  m_pList = new QTableView(this);
  m_pList->setObjectName(QString::number(IDC_CL_LIST));
  // The model is parented to the view and dies with it. It becomes the list's listener before the
  // view shows it.
  m_pModel = new CClientLoginModel(m_list, m_pList);
  m_list.SetListener(m_pModel);
  m_pList->setModel(m_pModel);
  // The delegate keeps the view so it can read the current selection when it paints.
  m_pList->setItemDelegate(new CClientLoginRowDelegate(m_pList));
  m_pList->setShowGrid(true);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pList->setWordWrap(false);
  m_pList->verticalHeader()->hide();
  m_pList->verticalHeader()->setDefaultSectionSize(20);
  m_pList->horizontalHeader()->setHighlightSections(false);
  m_pList->horizontalHeader()->setStretchLastSection(false);
  for (int c = 0; c < 5; ++c) m_pList->setColumnWidth(c, kColumnWidths[c]);
  m_pList->setMinimumSize(548, 260);

  QPushButton* checkAll = MakeButton(IDC_CL_CHECK_ALL, QStringLiteral("√全部选中"));
  QPushButton* uncheckAll = MakeButton(IDC_CL_UNCHECK_ALL, QStringLiteral("×全部取消"));
  QPushButton* login = MakeButton(IDC_CL_LOGIN_CHECKED, QStringLiteral("登录选中客户"));
  QPushButton* logout = MakeButton(IDC_CL_LOGOUT_CHECKED, QStringLiteral("录出选中客户"));
  QPushButton* exit = MakeButton(IDC_CL_EXIT, QStringLiteral("退出当前界面"));

  QGridLayout* top = new QGridLayout;
  top->addWidget(label(QStringLiteral("行情服务器")), 0, 0);
  top->addWidget(m_pQuoteServer, 0, 1);
  top->addWidget(m_pQuoteLogin, 0, 2, 1, 2);
  top->addWidget(label(QStringLiteral("客户号")), 1, 0);
  top->addWidget(m_pAccount, 1, 1);
  top->addWidget(label(QStringLiteral("密码")), 1, 2);
  top->addWidget(m_pPassword, 1, 3);
  top->addWidget(label(QStringLiteral("交易服务器")), 2, 0);
  top->addWidget(m_pTradeServer, 2, 1);
  QHBoxLayout* edit = new QHBoxLayout;
  edit->addWidget(add);
  edit->addWidget(modify);
  edit->addWidget(remove);
  top->addLayout(edit, 2, 2, 1, 2);
  top->addWidget(m_pHint, 3, 0, 1, 4);

  QHBoxLayout* bottom = new QHBoxLayout;
  for (QPushButton* b : {checkAll, uncheckAll, login, logout, exit}) bottom->addWidget(b);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_pList, 1);
  layout->addLayout(bottom);

  connect(m_pQuoteLogin, &QPushButton::clicked, this, &CClientLoginDlg::OnQuoteLogin);
  connect(add, &QPushButton::clicked, this, &CClientLoginDlg::OnAddAccount);
  connect(modify, &QPushButton::clicked, this, &CClientLoginDlg::OnModifyServer);
  connect(remove, &QPushButton::clicked, this, &CClientLoginDlg::OnDeleteAccount);
  connect(checkAll, &QPushButton::clicked, this, &CClientLoginDlg::OnCheckAll);
  connect(uncheckAll, &QPushButton::clicked, this, &CClientLoginDlg::OnUncheckAll);
  connect(login, &QPushButton::clicked, this, &CClientLoginDlg::OnLoginChecked);
  connect(logout, &QPushButton::clicked, this, &CClientLoginDlg::OnLogoutChecked);
  // The exit button closes the dialog through accept.
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_pList, &QTableView::doubleClicked, this, &CClientLoginDlg::OnListDoubleClick);
  // The selection model exists only once setModel has run, so this connection has to come after
  // it.
  connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CClientLoginDlg::OnSelectionChanged);
  // A check box ticked by the trader makes that row current; ticks that come from the list's own
  // updates are ignored.
  connect(m_pModel, &CClientLoginModel::checkToggled, this, [this](int row) {
    if (m_nRowUpdates == 0) m_list.SetCurItem(row);
  });
}

void CClientLoginDlg::OnInitDialog() {
  CConfig& cfg = m_config;
  // If the market connection is already logged in, the quote button starts with the success text.
  if (m_store.GetMarketState().logged_in) m_pQuoteLogin->setText(QStringLiteral("行情登录成功"));
  {
    // Load runs under RowUpdate, so selection changes caused by reloading the rows do not set the
    // current item.
    RowUpdate update(m_nRowUpdates);
    m_list.Load();
  }
  m_pAccount->setFont(SongFont(13, 700));
  m_pPassword->setFont(SongFont(13, 700));
  m_pQuoteLogin->setFont(SongFont(16, 700));

  // Trade servers are added in snapshot order, and the first one is selected.
  for (const auto& server : cfg.m_mapTradeSvr.Snapshot()) m_pTradeServer->addItem(Gbk(server.first));
  if (m_pTradeServer->count() > 0) m_pTradeServer->setCurrentIndex(0);
  int last = 0;
  for (const auto& server : cfg.m_mapQuoteSvr.Snapshot()) {
    // last becomes the index the last-used quote server is about to get. Example: names A, B, C
    // with last B give 1. An empty or unknown name leaves 0.
    if (!cfg.m_strLastQuote.empty() && server.first == cfg.m_strLastQuote) last = m_pQuoteServer->count();
    m_pQuoteServer->addItem(Gbk(server.first));
  }
  if (m_pQuoteServer->count() > 0) m_pQuoteServer->setCurrentIndex(last);

  m_pHint->setText(QStringLiteral("修改时如果客户号为空\r\n表示把所有客户登录地址都改为当前所选服务器"));
  QPalette hint = m_pHint->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    hint.setColor(group, QPalette::WindowText, QColor(255, 0, 0));
  // The hint text is drawn in red in every colour group.
  m_pHint->setPalette(hint);
  // Drawn over the dialog's own background.
  m_pHint->setAutoFillBackground(false);
}

void CClientLoginDlg::keyPressEvent(QKeyEvent* event) {
  // Return and Enter are accepted here and never reach QDialog's own key handling.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The list stores GBK text, so the account is converted before the lookup.
int CClientLoginDlg::FindAccountRow(const QString& account) const { return m_list.FindAccountRow(ToGbk(account)); }

void CClientLoginDlg::UpdateLoginState(const AccountState* state) {
  // State updates change rows on the list's side, so they run under RowUpdate like the other
  // list-made changes.
  RowUpdate update(m_nRowUpdates);
  m_list.UpdateLoginState(state);
}

void CClientLoginDlg::OnAddAccount() {
  RowUpdate update(m_nRowUpdates);
  // The three field texts are passed as GBK, in the order account, password, trade server.
  m_list.AddAccount(ToGbk(m_pAccount->text()), ToGbk(m_pPassword->text()), ToGbk(m_pTradeServer->currentText()));
}

void CClientLoginDlg::OnModifyServer() {
  RowUpdate update(m_nRowUpdates);
  m_list.ModifyServer(ToGbk(m_pAccount->text()), ToGbk(m_pPassword->text()), ToGbk(m_pTradeServer->currentText()));
}

void CClientLoginDlg::OnDeleteAccount() {
  RowUpdate update(m_nRowUpdates);
  m_list.DeleteAccount();
}

void CClientLoginDlg::OnCheckAll() {
  RowUpdate update(m_nRowUpdates);
  m_list.CheckAll(true);
}

void CClientLoginDlg::OnUncheckAll() {
  RowUpdate update(m_nRowUpdates);
  m_list.CheckAll(false);
}

// Login and logout are not wrapped in RowUpdate, so selection signals during them are treated as
// the trader's.
void CClientLoginDlg::OnLoginChecked() { m_list.LoginChecked(); }

void CClientLoginDlg::OnLogoutChecked() { m_list.LogoutChecked(); }

void CClientLoginDlg::OnQuoteLogin() { m_list.QuoteLogin(ToGbk(m_pQuoteServer->currentText())); }

void CClientLoginDlg::OnListDoubleClick(const QModelIndex& index) {
  // An index past the list's rows is ignored.
  if (!index.isValid() || index.row() >= m_list.RowCount()) return;
  const ClientLoginRow& row = m_list.Row(index.row());
  m_pAccount->setText(Gbk(row.account));
  // The server must match exactly; if no entry matches, the combo keeps its current choice.
  const int server = m_pTradeServer->findText(Gbk(row.server), Qt::MatchExactly);
  if (server >= 0) m_pTradeServer->setCurrentIndex(server);
}

void CClientLoginDlg::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  // Selection changes made while the list updates its own rows are not the trader's and are
  // ignored.
  if (m_nRowUpdates != 0) return;
  // The newly selected row becomes current. When a selection is only cleared, the row just
  // deselected stays current.
  if (!selected.indexes().isEmpty())
    m_list.SetCurItem(selected.indexes().first().row());
  else if (!deselected.indexes().isEmpty())
    m_list.SetCurItem(deselected.indexes().first().row());
}

// Each notice shows one message box; AccountBusy and LoginRefused put the account text from arg in
// front of the message.
void CClientLoginDlg::Notify(ClientLoginNotice notice, const std::string& arg) {
  switch (notice) {
    case ClientLoginNotice::AccountOrPasswordEmpty:
      KMessageBox(this, QStringLiteral("帐号或密码不能为空！"));
      break;
    case ClientLoginNotice::ServerEmpty:
      // ServerEmpty uses ShowMessageBox with its own caption and an OK button, not KMessageBox.
      ShowMessageBox(this, QStringLiteral("服务器不能为空!"), QStringLiteral("Kestrum"), MB_OK);
      break;
    case ClientLoginNotice::AccountExists:
      KMessageBox(this, QStringLiteral("该客户号已经存在！"));
      break;
    case ClientLoginNotice::AccountLoggedIn:
      KMessageBox(this, QStringLiteral("该客户已经登录！"));
      break;
    case ClientLoginNotice::AccountBusy:
      KMessageBox(this, Gbk(arg) + QStringLiteral(" 该客户正在登录中，无法改变该账户及后面帐号的登录服务器地址"));
      break;
    case ClientLoginNotice::DeleteRefused:
      KMessageBox(this, QStringLiteral("该客户号正在登录，无法删除，请先录出再删除"));
      break;
    case ClientLoginNotice::LoginRefused:
      KMessageBox(this, Gbk(arg) + QStringLiteral("   登录后台失败！"));
      break;
    case ClientLoginNotice::MarketLoginRefused:
      KMessageBox(this, QStringLiteral("   登录行情失败！"));
      break;
  }
}

bool CClientLoginDlg::Ask(ClientLoginQuestion question, const std::string& arg) {
  if (question == ClientLoginQuestion::ModifyAll) {
    return ShowMessageBox(this, QStringLiteral("是否将所有帐号全部切换为登录该交易服务器:") + Gbk(arg),
                          QStringLiteral("修改确认框"), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  // Any question other than ModifyAll asks whether to switch to the quote server arg; both return
  // true only when OK is pressed.
  return ShowMessageBox(this, QStringLiteral("是否切换到行情服务器:%1 ？").arg(Gbk(arg)), QStringLiteral("提醒"),
                        MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}
