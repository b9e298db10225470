/*
 * The communication-settings dialog edits two server lists, market data and trade, through one
 * group of edit fields, table and buttons each. Both groups are built by the same code. Each
 * CServerListModel shows a CServerList and listens to it. The buttons pass the typed fields to the
 * list and turn the returned ServerCheck into a message box. The speed-test button starts one job
 * per row. Each finished job comes back as WM_SPEED_TEST_DONE through OnWindowMessage and writes
 * its result to the matching row by server name. Both lists are loaded when the dialog is built.
 */
#include "DialogLoginConfirm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "ShellMessages.h"
#include "SpeedTest.h"
#include "UiHelpers.h"

namespace {

const int kColumnWidths[5] = {140, 120, 80, 80, 60};

// The workers must be done before the program stops the trading store.
void WaitForWorkersAtQuit() {
  // The hook is connected at most once per run, and only once an application object exists. At
  // quit it waits for the workers with 3000 as the limit.
  static bool hooked = false;
  if (hooked || QCoreApplication::instance() == nullptr) return;
  hooked = true;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { WaitForSpeedTests(3000); });
}

}  // namespace

// --- model ---

CServerListModel::CServerListModel(CServerList& list, bool isQuote, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_bQuote(isQuote) {}

// The lists are flat, so a valid parent index has no rows and no columns.
int CServerListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_list.RowCount(); }

int CServerListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant CServerListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end of the list, and every role other than display text, read as empty.
  if (!index.isValid() || index.row() >= m_list.RowCount() || role != Qt::DisplayRole) return QVariant();
  const ServerRow& row = m_list.Row(index.row());
  switch (index.column()) {
    case 0:
      return FromGbk(row.name);
    case 1:
      return FromGbk(row.ip);
    case 2:
      return FromGbk(row.port);
    case 3:
      return FromGbk(row.brokerid);
    case 4:
      // The speed column shows the elapsed time after a connect, "连接失败" after a failure, and
      // nothing for a row not yet tested.
      if (row.speed == SpeedResult::Connected) return QString::number(row.elapsed_ms);
      if (row.speed == SpeedResult::Failed) return QStringLiteral("连接失败");
      return QString();
    default:
      return QVariant();
  }
}

QVariant CServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 4) return QVariant();
  static const char* const kQuote[5] = {"行情服务器名称", "行情ip", "行情端口", "brokerid", "测速"};
  static const char* const kTrade[5] = {"交易服务器名称", "交易ip", "交易端口", "brokerid", "测速"};
  // The same model class serves both lists; m_bQuote picks the quote or trade column titles.
  return QString::fromUtf8((m_bQuote ? kQuote : kTrade)[section]);
}

// --- dialog ---

CDialogLoginConfirm::CDialogLoginConfirm(CConfig& config, CGlobleData& store, QWidget* parent)
    : QDialog(parent), m_config(config), m_store(store), m_quote(config.m_mapQuoteSvr), m_trade(config.m_mapTradeSvr) {
  setObjectName(QString::number(IDD_LOGIN_CONFIRM));
  setWindowTitle(QStringLiteral("通讯设置"));

  // Both buttons only close the dialog. The server lists are changed by the group buttons as they
  // are pressed, so closing with either button keeps those changes.
  QPushButton* ok = MakeButton(IDC_LC_OK, QStringLiteral("确定"));
  QPushButton* cancel = MakeButton(IDC_LC_CANCEL, QStringLiteral("取消"));
  ok->setFont(SongFont(16, 700));
  cancel->setFont(SongFont(16, 700));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  QVBoxLayout* layout = new QVBoxLayout(this);
  // The quote group is built before the trade group; each call connects its list to a fresh model.
  layout->addWidget(BuildGroup(true, m_quoteGroup, m_quote));
  layout->addWidget(BuildGroup(false, m_tradeGroup, m_trade));
  layout->addLayout(buttons);
  // The lists are loaded after the models listen, so the load reaches the views.
  OnInitDialog();
}

CDialogLoginConfirm::~CDialogLoginConfirm() {
  // The views go before the lists they show.
  m_quote.SetListener(nullptr);
  m_trade.SetListener(nullptr);
  delete m_quoteGroup.list;
  delete m_tradeGroup.list;
}

QPushButton* CDialogLoginConfirm::MakeButton(int id, const QString& caption) {
  QPushButton* button = new QPushButton(caption, this);
  button->setObjectName(QString::number(id));
  // Enter belongs to no button: it is swallowed.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QWidget* CDialogLoginConfirm::BuildGroup(bool isQuote, Group& g, CServerList& list) {
  QGroupBox* box = new QGroupBox(isQuote ? QStringLiteral("行情配置") : QStringLiteral("交易配置"), this);
  const QFont font = SongFont(14, 400);
  auto edit = [&](int id, int maxBytes) {
    QLineEdit* e = new QLineEdit(box);
    e->setObjectName(QString::number(id));
    // Each edit accepts at most its field's size in GBK bytes.
    e->setValidator(new CGbkValidator(maxBytes, e));
    e->setFont(font);
    return e;
  };
  g.name = edit(isQuote ? IDC_LC_QUOTE_NAME : IDC_LC_TRADE_NAME, static_cast<int>(CServerList::kNameBytes));
  g.ip = edit(isQuote ? IDC_LC_QUOTE_IP : IDC_LC_TRADE_IP, static_cast<int>(CServerList::kIpBytes));
  g.port = edit(isQuote ? IDC_LC_QUOTE_PORT : IDC_LC_TRADE_PORT, 0);
  g.broker = edit(isQuote ? IDC_LC_QUOTE_BROKER : IDC_LC_TRADE_BROKER, static_cast<int>(CServerList::kBrokerBytes));

  g.list = new QTableView(box);
  g.list->setObjectName(QString::number(isQuote ? IDC_LC_QUOTE_LIST : IDC_LC_TRADE_LIST));
  // The model is a child of the table, so deleting the table deletes it too.
  g.model = new CServerListModel(list, isQuote, g.list);
  list.SetListener(g.model);
  g.list->setModel(g.model);
  g.list->setFont(font);
  g.list->setShowGrid(true);
  g.list->setSelectionBehavior(QAbstractItemView::SelectRows);
  g.list->setSelectionMode(QAbstractItemView::SingleSelection);
  g.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g.list->setWordWrap(false);
  g.list->verticalHeader()->hide();
  g.list->verticalHeader()->setDefaultSectionSize(20);
  g.list->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < 5; ++c) g.list->setColumnWidth(c, kColumnWidths[c]);
  g.list->setMinimumSize(488, 150);

  const int ids[4] = {
      isQuote ? IDC_LC_QUOTE_ADD : IDC_LC_TRADE_ADD, isQuote ? IDC_LC_QUOTE_MODIFY : IDC_LC_TRADE_MODIFY,
      isQuote ? IDC_LC_QUOTE_DELETE : IDC_LC_TRADE_DELETE, isQuote ? IDC_LC_QUOTE_TEST : IDC_LC_TRADE_TEST};
  const QString captions[4] = {QStringLiteral("增加"), QStringLiteral("修改"), QStringLiteral("删除"),
                               QStringLiteral("测速")};
  QPushButton* buttons[4];
  QHBoxLayout* row = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    buttons[i] = MakeButton(ids[i], captions[i]);
    // MakeButton parents the button to the dialog; it is moved into the group box here.
    buttons[i]->setParent(box);
    buttons[i]->setFont(font);
    row->addWidget(buttons[i]);
  }
  if (isQuote) {
    connect(buttons[0], &QPushButton::clicked, this, &CDialogLoginConfirm::OnAddQuoteServer);
    connect(buttons[1], &QPushButton::clicked, this, &CDialogLoginConfirm::OnModifyQuoteServer);
    connect(buttons[2], &QPushButton::clicked, this, &CDialogLoginConfirm::OnDeleteQuoteServer);
    connect(buttons[3], &QPushButton::clicked, this, &CDialogLoginConfirm::OnTestQuoteServers);
  } else {
    connect(buttons[0], &QPushButton::clicked, this, &CDialogLoginConfirm::OnAddTradeServer);
    connect(buttons[1], &QPushButton::clicked, this, &CDialogLoginConfirm::OnModifyTradeServer);
    connect(buttons[2], &QPushButton::clicked, this, &CDialogLoginConfirm::OnDeleteTradeServer);
    connect(buttons[3], &QPushButton::clicked, this, &CDialogLoginConfirm::OnTestTradeServers);
  }
  Group* group = &g;
  CServerList* shown = &list;
  // The captured group and list are members of the dialog. The connection is tied to this, so it
  // ends with the dialog.
  connect(g.list, &QTableView::doubleClicked, this,
          [this, group, shown](const QModelIndex& index) { OnDoubleClick(*group, *shown, index); });

  QGridLayout* edits = new QGridLayout;
  auto label = [box](const QString& text) { return new QLabel(text, box); };
  edits->addWidget(label(QStringLiteral("名称")), 0, 0);
  edits->addWidget(g.name, 0, 1);
  edits->addWidget(label(isQuote ? QStringLiteral("行情ip") : QStringLiteral("交易ip")), 0, 2);
  edits->addWidget(g.ip, 0, 3);
  edits->addWidget(label(QStringLiteral("端口")), 1, 0);
  edits->addWidget(g.port, 1, 1);
  edits->addWidget(label(QStringLiteral("brokerid")), 1, 2);
  edits->addWidget(g.broker, 1, 3);

  QVBoxLayout* layout = new QVBoxLayout(box);
  layout->addLayout(edits);
  layout->addWidget(g.list, 1);
  layout->addLayout(row);
  return box;
}

void CDialogLoginConfirm::OnInitDialog() {
  m_quote.Load();
  m_trade.Load();
}

void CDialogLoginConfirm::keyPressEvent(QKeyEvent* event) {
  // Enter is swallowed so that it neither accepts the dialog nor presses a button; every other
  // key, Escape among them, goes to QDialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

int CDialogLoginConfirm::FindQuoteRow(const QString& name) const { return m_quote.FindRow(ToGbk(name)); }

int CDialogLoginConfirm::FindTradeRow(const QString& name) const { return m_trade.FindRow(ToGbk(name)); }

ServerFields CDialogLoginConfirm::Typed(const Group& g) const {
  // The texts are passed to the list untrimmed.
  return ServerFields{ToGbk(g.name->text()), ToGbk(g.ip->text()), ToGbk(g.port->text()), ToGbk(g.broker->text())};
}

void CDialogLoginConfirm::Refused(Handler handler, ServerCheck check) {
  // Each handler keeps its own punctuation.
  static const char* const kNameEmpty[] = {"交易地址为空", "交易地址为空!", "交易地址为空!", "交易地址为空！",
                                           "交易地址为空！"};
  static const char* const kIpEmpty[] = {"ip不能为空！", "ip不能为空！", "ip不能为空!", "ip不能为空！", "ip不能为空！"};
  static const char* const kPortEmpty[] = {"端口不能为空!", "端口不能为空！", "端口不能为空!", "端口不能为空！",
                                           "端口不能为空！"};
  static const char* const kExists[] = {"服务器已经存在!", "服务器已经存在！", "", "", ""};
  // The handler's enum value indexes each text table, one entry per handler. A check that passed
  // shows no box.
  const int h = static_cast<int>(handler);
  const char* text = nullptr;
  switch (check) {
    case ServerCheck::Ok:
      return;
    case ServerCheck::NameEmpty:
      text = kNameEmpty[h];
      break;
    case ServerCheck::IpEmpty:
      text = kIpEmpty[h];
      break;
    case ServerCheck::PortEmpty:
      text = kPortEmpty[h];
      break;
    case ServerCheck::BrokerEmpty:
      text = "brokerid 不能为空！";
      break;
    case ServerCheck::PortInvalid:
      text = "端口必须为1-65535之间的整数！";
      break;
    case ServerCheck::NameExists:
      text = kExists[h];
      break;
  }
  KMessageBox(this, QString::fromUtf8(text));
}

void CDialogLoginConfirm::OnAddQuoteServer() { Refused(Handler::QuoteAdd, m_quote.Add(Typed(m_quoteGroup))); }

void CDialogLoginConfirm::OnAddTradeServer() { Refused(Handler::TradeAdd, m_trade.Add(Typed(m_tradeGroup))); }

void CDialogLoginConfirm::OnModifyQuoteServer() { Refused(Handler::QuoteModify, m_quote.Modify(Typed(m_quoteGroup))); }

void CDialogLoginConfirm::OnModifyTradeServer() { Refused(Handler::TradeModify, m_trade.Modify(Typed(m_tradeGroup))); }

void CDialogLoginConfirm::OnDeleteQuoteServer() { Refused(Handler::Delete, m_quote.Delete(Typed(m_quoteGroup))); }

void CDialogLoginConfirm::OnDeleteTradeServer() { Refused(Handler::Delete, m_trade.Delete(Typed(m_tradeGroup))); }

void CDialogLoginConfirm::OnTestQuoteServers() { StartTests(true); }

void CDialogLoginConfirm::OnTestTradeServers() { StartTests(false); }

void CDialogLoginConfirm::StartTests(bool isQuote) {
  const CServerList& list = isQuote ? m_quote : m_trade;
  if (list.RowCount() == 0) return;
  WaitForWorkersAtQuit();
  // Taken here, on the GUI thread that alone replaces the trade engine.
  const FrontProbe probe = m_store.FrontProbeOf(isQuote);
  for (int i = 0; i < list.RowCount(); ++i) {
    SpeedTestJob* job = NewSpeedTestJob();
    // Each job carries the dialog's window handle and the row's server name, so that
    // WM_SPEED_TEST_DONE comes back here and finds the row by name even if the rows changed
    // meanwhile.
    job->dialog = GetSafeHwnd();
    job->is_quote = isQuote ? 1 : 0;
    CopyGbkField(job->name, list.Row(i).name);
    StartSpeedTest(job, m_config, probe);
  }
}

void CDialogLoginConfirm::OnSpeedTestDone(std::unique_ptr<SpeedTestJob, SpeedTestJobRelease> job) {
  // The job is released through SpeedTestJobRelease when the unique_ptr goes out of scope, after
  // its result is copied.
  if (!job) return;
  CServerList& list = job->is_quote ? m_quote : m_trade;
  list.SetSpeed(FieldText(job->name), job->connected != 0, job->elapsed_ms);
}

LRESULT CDialogLoginConfirm::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
  // Only WM_SPEED_TEST_DONE is handled; this handler returns 0 for every message.
  if (msg == WM_SPEED_TEST_DONE) OnSpeedTestDone(TakePayload<WM_SPEED_TEST_DONE>(wParam, 0));
  return 0;
}

void CDialogLoginConfirm::OnDoubleClick(const Group& g, const CServerList& list, const QModelIndex& index) {
  // A double click copies the row's four fields into the edits, ready for modify or delete. A
  // stale index past the end does nothing.
  if (!index.isValid() || index.row() >= list.RowCount()) return;
  const ServerRow& row = list.Row(index.row());
  g.name->setText(FromGbk(row.name));
  g.ip->setText(FromGbk(row.ip));
  g.port->setText(FromGbk(row.port));
  g.broker->setText(FromGbk(row.brokerid));
}
