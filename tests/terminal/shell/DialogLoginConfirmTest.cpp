// The communication-settings dialog driven through its widgets: opening, the
// refusal texts of every handler, double click, the keys, and the speed test
// of live and closed fronts of the embedded simulator, with results dropped
// for a deleted row or a closed dialog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "DialogLoginConfirm.h"
#include "LoginWindowsTestSupport.h"

namespace {

// Widgets are found by an objectName equal to their control id written in decimal. Cfg, Store,
// boxes, Cell, Until and the simulator helpers are used as LoginWindowTest supplies them.
class DialogLoginConfirmTest : public LoginWindowTest {
 protected:
  template <class T>
  static T* Child(QWidget* dlg, int id) {
    return dlg->findChild<T*>(QString::number(id));
  }
  static void Click(QWidget* dlg, int id) { QTest::mouseClick(Child<QPushButton>(dlg, id), Qt::LeftButton); }
  // The text is typed key by key after a clear, so the edit's input limits apply as they would for
  // a user. The last test block relies on this.
  static void Type(QWidget* dlg, int id, const QString& text) {
    QLineEdit* edit = Child<QLineEdit>(dlg, id);
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // The four edits of a group: name, address, port, broker id.
  static void Fill(QWidget* dlg, const int (&ids)[4], const QStringList& texts) {
    for (int i = 0; i < 4; ++i) Type(dlg, ids[i], texts.value(i));
  }
  static QStringList Column(QTableView* view, int column) {
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r) out << Cell(view, r, column);
    return out;
  }
  // These orders match the inputs in the refusal test: name, address, port, broker id.
  static constexpr int kQuoteEdits[4] = {IDC_LC_QUOTE_NAME, IDC_LC_QUOTE_IP, IDC_LC_QUOTE_PORT, IDC_LC_QUOTE_BROKER};
  static constexpr int kTradeEdits[4] = {IDC_LC_TRADE_NAME, IDC_LC_TRADE_IP, IDC_LC_TRADE_PORT, IDC_LC_TRADE_BROKER};
};

// Q2 is stored before Q1, yet the rows read Q1, Q2, so rows follow name order. The speed column
// stays empty until a test runs.
TEST_F(DialogLoginConfirmTest, OpeningShowsBothListsInNameOrder) {
  Cfg().m_mapQuoteSvr.Set("Q2", ServerItem("10.0.0.2", 41214, "9999"));
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("10.0.0.1", 41213, "8888"));
  Cfg().m_mapTradeSvr.Set(G(QStringLiteral("电信交易")), ServerItem("10.0.0.3", 41205, "9999"));
  CDialogLoginConfirm dlg(Cfg(), Store());
  EXPECT_EQ(QStringLiteral("通讯设置"), dlg.windowTitle());
  QTableView* quotes = Child<QTableView>(&dlg, IDC_LC_QUOTE_LIST);
  QTableView* trades = Child<QTableView>(&dlg, IDC_LC_TRADE_LIST);
  EXPECT_EQ((QStringList{"Q1", "Q2"}), Column(quotes, 0));
  EXPECT_EQ((QStringList{"10.0.0.1", "10.0.0.2"}), Column(quotes, 1));
  EXPECT_EQ((QStringList{"41213", "41214"}), Column(quotes, 2));
  EXPECT_EQ((QStringList{"8888", "9999"}), Column(quotes, 3));
  EXPECT_EQ((QStringList{"", ""}), Column(quotes, 4));
  EXPECT_EQ((QStringList{"电信交易"}), Column(trades, 0));
  EXPECT_EQ(0, dlg.FindTradeRow(QStringLiteral("电信交易")));
  EXPECT_EQ(1, dlg.FindQuoteRow("Q2"));
  EXPECT_EQ(-1, dlg.FindQuoteRow("Q3"));

  const char* quoteHeads[] = {"行情服务器名称", "行情ip", "行情端口", "brokerid", "测速"};
  const char* tradeHeads[] = {"交易服务器名称", "交易ip", "交易端口", "brokerid", "测速"};
  const int widths[] = {140, 120, 80, 80, 60};
  // Both tables share the broker and speed headings and all five widths; only the first three
  // headings differ.
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(QString::fromUtf8(quoteHeads[c]), quotes->model()->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(QString::fromUtf8(tradeHeads[c]), trades->model()->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(widths[c], quotes->columnWidth(c));
    EXPECT_EQ(widths[c], trades->columnWidth(c));
  }
  EXPECT_TRUE(quotes->showGrid());
  EXPECT_EQ(QAbstractItemView::SelectRows, trades->selectionBehavior());
  QStringList groups;
  for (QGroupBox* box : dlg.findChildren<QGroupBox*>()) groups << box->title();
  EXPECT_EQ((QStringList{"行情配置", "交易配置"}), groups);

  // OK and Cancel use 16-pixel bold, while the sampled edits, buttons and list use 14-pixel
  // non-bold.
  for (int id : {IDC_LC_OK, IDC_LC_CANCEL}) {
    const QFont f = Child<QPushButton>(&dlg, id)->font();
    EXPECT_EQ(16, f.pixelSize());
    EXPECT_TRUE(f.bold());
  }
  EXPECT_EQ(QStringLiteral("确定"), Child<QPushButton>(&dlg, IDC_LC_OK)->text());
  EXPECT_EQ(QStringLiteral("取消"), Child<QPushButton>(&dlg, IDC_LC_CANCEL)->text());
  for (int id : {IDC_LC_QUOTE_NAME, IDC_LC_TRADE_BROKER, IDC_LC_QUOTE_ADD, IDC_LC_TRADE_TEST, IDC_LC_TRADE_LIST}) {
    const QFont f = dlg.findChild<QWidget*>(QString::number(id))->font();
    EXPECT_EQ(14, f.pixelSize()) << id;
    EXPECT_FALSE(f.bold()) << id;
  }
}

// Every refusal in the wording of its own handler.
TEST_F(DialogLoginConfirmTest, EveryHandlerRefusesInItsOwnWords) {
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("10.0.0.1", 41213, "9999"));
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  // A nullptr text means the handler does not check that case. Modify has no duplicate check, and
  // delete checks neither the port range nor duplicates.
  struct Handler {
    const int (&edits)[4];
    int button;
    const char* texts[6];  // name, address, port, broker id empty; port out of range; name exists
  } handlers[] = {
      {kQuoteEdits,
       IDC_LC_QUOTE_ADD,
       {"交易地址为空", "ip不能为空！", "端口不能为空!", "brokerid 不能为空！", "端口必须为1-65535之间的整数！",
        "服务器已经存在!"}},
      {kTradeEdits,
       IDC_LC_TRADE_ADD,
       {"交易地址为空!", "ip不能为空！", "端口不能为空！", "brokerid 不能为空！", "端口必须为1-65535之间的整数！",
        "服务器已经存在！"}},
      {kQuoteEdits,
       IDC_LC_QUOTE_MODIFY,
       {"交易地址为空!", "ip不能为空!", "端口不能为空!", "brokerid 不能为空！", "端口必须为1-65535之间的整数！",
        nullptr}},
      {kTradeEdits,
       IDC_LC_TRADE_MODIFY,
       {"交易地址为空！", "ip不能为空！", "端口不能为空！", "brokerid 不能为空！", "端口必须为1-65535之间的整数！",
        nullptr}},
      {kQuoteEdits,
       IDC_LC_QUOTE_DELETE,
       {"交易地址为空！", "ip不能为空！", "端口不能为空！", "brokerid 不能为空！", nullptr, nullptr}},
      {kTradeEdits,
       IDC_LC_TRADE_DELETE,
       {"交易地址为空！", "ip不能为空！", "端口不能为空！", "brokerid 不能为空！", nullptr, nullptr}},
  };
  CDialogLoginConfirm dlg(Cfg(), Store());
  for (const Handler& h : handlers) {
    // The existing name matching the group is chosen so that case 5 hits the duplicate check. The
    // other cases use it too, so only the one field under test is wrong.
    const QString name = &h.edits == &kQuoteEdits ? QStringLiteral("Q1") : QStringLiteral("T1");
    // Case inputs in order: empty name, blank address, empty port, blank broker id, port 70000
    // (out of range) and a valid entry whose name already exists.
    const QStringList inputs[6] = {
        {"", "1.2.3.4", "5", "9"},   {name, " ", "5", "9"},           {name, "1.2.3.4", "", "9"},
        {name, "1.2.3.4", "5", " "}, {name, "1.2.3.4", "70000", "9"}, {name, "1.2.3.4", "5", "9"},
    };
    for (int i = 0; i < 6; ++i) {
      if (h.texts[i] == nullptr) continue;
      boxes.clear();
      Fill(&dlg, h.edits, inputs[i]);
      Click(&dlg, h.button);
      // Each refusal shows exactly one box with the same caption and an OK button with the
      // exclamation icon.
      ASSERT_EQ(1u, boxes.size()) << h.button << " case " << i;
      EXPECT_EQ(QString::fromUtf8(h.texts[i]), boxes[0].text) << h.button << " case " << i;
      EXPECT_EQ(QStringLiteral("Kestrum"), boxes[0].caption);
      EXPECT_EQ(unsigned(MB_OK | MB_ICONEXCLAMATION), boxes[0].type);
    }
  }
  // Refusals change neither list nor map.
  ServerAddressItem s;
  // After every refusal, Q1 keeps its address and port and each map still holds one entry.
  ASSERT_TRUE(Cfg().m_mapQuoteSvr.Get("Q1", s));
  EXPECT_STREQ("10.0.0.1", s.ip);
  EXPECT_EQ(41213, s.port);
  EXPECT_EQ(1u, Cfg().m_mapQuoteSvr.Size());
  EXPECT_EQ(1u, Cfg().m_mapTradeSvr.Size());
  EXPECT_EQ((QStringList{"Q1"}), Column(Child<QTableView>(&dlg, IDC_LC_QUOTE_LIST), 0));
}

TEST_F(DialogLoginConfirmTest, AddModifyDeleteThroughTheEdits) {
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  CDialogLoginConfirm dlg(Cfg(), Store());
  QTableView* trades = Child<QTableView>(&dlg, IDC_LC_TRADE_LIST);
  // The name is trimmed, so T2 is stored and listed after T1.
  Fill(&dlg, kTradeEdits, {" T2 ", "10.0.0.2", "41206", "8888"});
  Click(&dlg, IDC_LC_TRADE_ADD);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ((QStringList{"T1", "T2"}), Column(trades, 0));
  EXPECT_TRUE(Cfg().m_mapTradeSvr.Contains("T2"));

  // Modify an unknown name: nothing; a known one: row and store.
  Fill(&dlg, kTradeEdits, {"T9", "10.0.0.9", "9", "9"});
  Click(&dlg, IDC_LC_TRADE_MODIFY);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(Cfg().m_mapTradeSvr.Contains("T9"));
  EXPECT_EQ(2, trades->model()->rowCount());
  Fill(&dlg, kTradeEdits, {"T1", "10.0.0.7", "41207", "7777"});
  Click(&dlg, IDC_LC_TRADE_MODIFY);
  EXPECT_EQ((QStringList{"10.0.0.7", "10.0.0.2"}), Column(trades, 1));
  ServerAddressItem s;
  ASSERT_TRUE(Cfg().m_mapTradeSvr.Get("T1", s));
  EXPECT_EQ(41207, s.port);
  EXPECT_STREQ("7777", s.brokerid);

  // Double click fills the group's edits; the other group's stay.
  Type(&dlg, IDC_LC_QUOTE_NAME, "keep");
  // Double-clicking row 1 fills the trade edits with T2. The delete after it works from those
  // edits.
  DoubleClickRow(trades, 1, 0);
  EXPECT_EQ(QStringLiteral("T2"), Child<QLineEdit>(&dlg, IDC_LC_TRADE_NAME)->text());
  EXPECT_EQ(QStringLiteral("10.0.0.2"), Child<QLineEdit>(&dlg, IDC_LC_TRADE_IP)->text());
  EXPECT_EQ(QStringLiteral("41206"), Child<QLineEdit>(&dlg, IDC_LC_TRADE_PORT)->text());
  EXPECT_EQ(QStringLiteral("8888"), Child<QLineEdit>(&dlg, IDC_LC_TRADE_BROKER)->text());
  EXPECT_EQ(QStringLiteral("keep"), Child<QLineEdit>(&dlg, IDC_LC_QUOTE_NAME)->text());
  Click(&dlg, IDC_LC_TRADE_DELETE);
  EXPECT_EQ((QStringList{"T1"}), Column(trades, 0));
  EXPECT_FALSE(Cfg().m_mapTradeSvr.Contains("T2"));
  EXPECT_TRUE(boxes.empty());

  // The edits hold no more than the store keeps.
  Type(&dlg, IDC_LC_TRADE_IP, QString(40, QChar('1')));
  // The address edit keeps 31 characters and the broker edit 15.
  EXPECT_EQ(31, Child<QLineEdit>(&dlg, IDC_LC_TRADE_IP)->text().size());
  Type(&dlg, IDC_LC_TRADE_BROKER, QString(20, QChar('b')));
  EXPECT_EQ(15, Child<QLineEdit>(&dlg, IDC_LC_TRADE_BROKER)->text().size());
  QLineEdit* name = Child<QLineEdit>(&dlg, IDC_LC_TRADE_NAME);
  name->clear();
  for (int i = 0; i < 40; ++i) name->insert(QStringLiteral("中"));  // 2 bytes each in GBK
  // The name edit limits GBK bytes rather than characters: 31 two-byte characters make 62 bytes,
  // and a 32nd would pass the limit.
  EXPECT_EQ(31, name->text().size());
}

TEST_F(DialogLoginConfirmTest, EnterIsSwallowedAndEscapeCloses) {
  CDialogLoginConfirm dlg(Cfg(), Store());
  dlg.show();
  // Neither Return on the dialog nor Enter in an edit closes it. Escape hides it as rejected, and
  // OK accepts.
  QTest::keyClick(&dlg, Qt::Key_Return);
  QTest::keyClick(Child<QLineEdit>(&dlg, IDC_LC_QUOTE_NAME), Qt::Key_Enter);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(QDialog::Rejected, dlg.result());
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(QDialog::Rejected, dlg.result());
  dlg.show();
  Click(&dlg, IDC_LC_OK);
  EXPECT_EQ(QDialog::Accepted, dlg.result());
}

// Three servers of each kind, two live fronts and a closed port: one worker
// per server, each row filled in as its answer comes.
TEST_F(DialogLoginConfirmTest, SpeedTestOfBothLists) {
  sim::SimServer& a = StartSim();
  sim::SimServer& b = StartSim();
  ASSERT_TRUE(Store().Init());
  // Q2 and T3 use the closed port, which puts the failed rows at index 1 for quotes and index 2
  // for trades.
  const int closed = ClosedPort();
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("127.0.0.1", a.MdPort(), "9999"));
  Cfg().m_mapQuoteSvr.Set("Q2", ServerItem("127.0.0.1", closed, "9999"));
  Cfg().m_mapQuoteSvr.Set("Q3", ServerItem("127.0.0.1", b.MdPort(), "9999"));
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("127.0.0.1", a.TradePort(), "9999"));
  Cfg().m_mapTradeSvr.Set("T2", ServerItem("127.0.0.1", b.TradePort(), "9999"));
  Cfg().m_mapTradeSvr.Set("T3", ServerItem("127.0.0.1", closed, "9999"));
  CDialogLoginConfirm dlg(Cfg(), Store());
  QTableView* quotes = Child<QTableView>(&dlg, IDC_LC_QUOTE_LIST);
  QTableView* trades = Child<QTableView>(&dlg, IDC_LC_TRADE_LIST);
  const int started = SpeedTestsStarted();
  Click(&dlg, IDC_LC_QUOTE_TEST);
  Click(&dlg, IDC_LC_TRADE_TEST);
  // Two clicks start six workers, one per server.
  EXPECT_EQ(started + 6, SpeedTestsStarted());
  auto filled = [](QTableView* view) {
    for (int r = 0; r < 3; ++r)
      if (Cell(view, r, 4).isEmpty()) return false;
    return true;
  };
  // Each result fills column 4 as it arrives: a number for a live front and the failure text for
  // the closed port.
  ASSERT_TRUE(Until([&] { return filled(quotes) && filled(trades); }));
  bool number = false;
  for (const auto& [view, failed] : {std::pair<QTableView*, int>{quotes, 1}, {trades, 2}}) {
    for (int r = 0; r < 3; ++r) {
      const QString cell = Cell(view, r, 4);
      if (r == failed) {
        EXPECT_EQ(QStringLiteral("连接失败"), cell);
      } else {
        cell.toInt(&number);
        EXPECT_TRUE(number) << cell.toStdString();
      }
    }
  }
  // Waiting for the workers and then pumping delivers any queued result, after which every job is
  // freed.
  EXPECT_TRUE(WaitForSpeedTests(5000));
  PumpMessages();
  EXPECT_EQ(0, SpeedTestJobsAlive());
  dlg.show();
  QCoreApplication::processEvents();
  // A screenshot of the finished dialog is saved next to the test binary.
  EXPECT_TRUE(dlg.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/login_confirm_dialog.png")));
}

// A row deleted or a dialog closed while its test runs: the result finds
// nothing to fill and the job is freed all the same.
TEST_F(DialogLoginConfirmTest, ResultsForGoneRowsAndDialogsAreDropped) {
  sim::SimServer& a = StartSim();
  ASSERT_TRUE(Store().Init());
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("127.0.0.1", a.MdPort(), "9999"));
  Cfg().m_mapQuoteSvr.Set("Q2", ServerItem("127.0.0.1", a.MdPort(), "9999"));
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("127.0.0.1", a.TradePort(), "9999"));
  {
    CDialogLoginConfirm dlg(Cfg(), Store());
    QTableView* quotes = Child<QTableView>(&dlg, IDC_LC_QUOTE_LIST);
    Click(&dlg, IDC_LC_QUOTE_TEST);
    // No result is handled before the events are: the test still runs.
    Fill(&dlg, kQuoteEdits, {"Q1", "127.0.0.1", "1", "9999"});
    // The edits hold port 1 and not the stored port, yet Q1 is removed, so the delete matches the
    // name. Q1's result then finds no row.
    Click(&dlg, IDC_LC_QUOTE_DELETE);
    ASSERT_EQ((QStringList{"Q2"}), Column(quotes, 0));
    ASSERT_TRUE(Until([&] { return !Cell(quotes, 0, 4).isEmpty(); }));
    EXPECT_TRUE(WaitForSpeedTests(5000));
    PumpMessages();
    EXPECT_EQ((QStringList{"Q2"}), Column(quotes, 0));
    EXPECT_EQ(0, SpeedTestJobsAlive());

    // This test is still running when the dialog is destroyed at the end of the block.
    Click(&dlg, IDC_LC_TRADE_TEST);
    EXPECT_EQ(1, SpeedTestJobsAlive());
  }
  // After the dialog is gone, the result is still delivered and dropped: no message is left
  // pending and the job is freed.
  EXPECT_TRUE(WaitForSpeedTests(5000));
  PumpMessages();
  EXPECT_EQ(0, PendingMessages());
  EXPECT_EQ(0, SpeedTestJobsAlive());
}

// Without a trading store engine, a trade front counts as not reached; a
// name removed from the store runs no test.
// A listener on loopback that only counts the connections made to it.
class CountingListener {
 public:
  // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back. The
  // socket is non-blocking, so Connections never waits.
  CountingListener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(0, bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    EXPECT_EQ(0, listen(m_fd, 16));
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~CountingListener() { close(m_fd); }
  int Port() const { return m_port; }
  int Connections() {
    // Accepts and closes every pending connection until accept fails with none left, adding each
    // to the count, so repeated calls return a running total.
    for (int fd; (fd = accept(m_fd, nullptr, nullptr)) >= 0;) {
      close(fd);
      ++m_count;
    }
    return m_count;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
  int m_count = 0;
};

// Without a trade engine and for a server removed after the click no test
// runs: both rows read "连接失败", and no connection was tried.
TEST_F(DialogLoginConfirmTest, TradeTestWithoutEngineAndRemovedServerFail) {
  CountingListener front;
  // The store is never initialised here, so the trade test has no engine to run on. T1 and Q1
  // point at the same listener.
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("127.0.0.1", front.Port(), "9999"));
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("127.0.0.1", front.Port(), "9999"));
  CDialogLoginConfirm dlg(Cfg(), Store());
  Click(&dlg, IDC_LC_TRADE_TEST);
  // Q1 is erased after the dialog has listed it and before the quote click, so the quote test
  // finds no server.
  Cfg().m_mapQuoteSvr.Erase("Q1");
  Click(&dlg, IDC_LC_QUOTE_TEST);
  QTableView* trades = Child<QTableView>(&dlg, IDC_LC_TRADE_LIST);
  QTableView* quotes = Child<QTableView>(&dlg, IDC_LC_QUOTE_LIST);
  ASSERT_TRUE(Until([&] { return !Cell(trades, 0, 4).isEmpty() && !Cell(quotes, 0, 4).isEmpty(); }));
  EXPECT_EQ(QStringLiteral("连接失败"), Cell(trades, 0, 4));
  EXPECT_EQ(QStringLiteral("连接失败"), Cell(quotes, 0, 4));
  ASSERT_TRUE(Until([] { return SpeedTestsRunning() == 0; }));
  // Both rows fail without any connection reaching the listener.
  EXPECT_EQ(0, front.Connections()) << "a skipped test connects nowhere";

  // The same front tested for real is reached: the count above can see it.
  Cfg().m_mapQuoteSvr.Set("Q2", ServerItem("127.0.0.1", front.Port(), "9999"));
  // A new dialog with Q2 does reach the listener, which shows the zero count above would have seen
  // a real attempt.
  CDialogLoginConfirm again(Cfg(), Store());
  Click(&again, IDC_LC_QUOTE_TEST);
  ASSERT_TRUE(Until([] { return SpeedTestsRunning() == 0; }));
  EXPECT_GE(front.Connections(), 1);
}

}  // namespace

namespace {

// The program's main loop ends only after the running workers are done, so
// that none of them uses the trading store's engine while the store stops.
TEST_F(DialogLoginConfirmTest, QuittingWaitsForRunningWorkers) {
  // One quote test is started against a closed port, so its worker is still running when the loop
  // is asked to quit.
  ScopedTestConnectWait connectWait(1500);
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("127.0.0.1", ClosedPort(), "9999"));
  CDialogLoginConfirm dlg(Cfg(), Store());
  Click(&dlg, IDC_LC_QUOTE_TEST);
  ASSERT_EQ(1, SpeedTestsRunning());
  // The quit is posted with a zero delay, so exec returns as soon as it may. When it does return,
  // no test is running, so the loop waited for the worker.
  QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_EQ(0, SpeedTestsRunning());
  // Pumping delivers the worker's result to the dialog, which still exists, so the row shows the
  // failure and the job is freed.
  PumpMessages();
  EXPECT_EQ(QStringLiteral("连接失败"), Cell(Child<QTableView>(&dlg, IDC_LC_QUOTE_LIST), 0, 4));
  EXPECT_EQ(0, SpeedTestJobsAlive());
}

}  // namespace
