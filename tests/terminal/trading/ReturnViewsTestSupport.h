// Return view tests: the shipped grid layouts in a folder of the test's own,
// the main frame as the hub over the embedded simulated exchange, a driver
// for modal runs, and helpers that read grid rows and click into them.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CTComGridCtrl.h"
#include "CTComReportControl.h"
#include "GridLayout.h"
#include "MainFrame.h"
#include "OrderEntryTestSupport.h"
#include "OrderReturnDlg.h"
#include "ReturnRows.h"
#include "TextKit.h"

namespace returntest {

using namespace ordertest;

// The shipped layout files, beside the sources.
inline QString ShippedConfigDir() { return QStringLiteral(KESTRUM_PROGRAM_FILES "/config/"); }

// Copies the shipped layouts to dir/config and points every grid there.
inline void UseShippedLayouts(const std::string& dir) {
  const QString config = QString::fromStdString(dir) + QStringLiteral("/config/");
  QDir().mkpath(config);
  for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"}) {
    QFile::remove(config + name);
    EXPECT_TRUE(QFile::copy(ShippedConfigDir() + name, config + name)) << name;
    QFile::setPermissions(config + name, QFile::ReadOwner | QFile::WriteOwner);
  }
  SetGridLayoutDir(dir);
}

// Acts on modal dialogs as they come: each step waits until the top modal
// widget is of its class, then acts once, from a timer of its own, so that
// the action may open a modal run in turn.
class ModalDriver : public QObject {
 public:
  ModalDriver() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer.start();
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  }
  ~ModalDriver() override { m_timer.stop(); }
  template <class T>
  ModalDriver& On(std::function<void(T&)> act) {
    m_steps.push_back([act]() -> bool {
      T* w = qobject_cast<T*>(QApplication::activeModalWidget());
      if (w == nullptr) return false;
      QTimer::singleShot(0, w, [w, act] { act(*w); });
      return true;
    });
    return *this;
  }
  bool Done() const { return m_next == m_steps.size(); }

 private:
  void Tick() {
    // A step that never comes, or a modal run that nobody expected, ends
    // the wait instead of blocking the test.
    if (std::chrono::steady_clock::now() > m_deadline) {
      if (!Done() || QApplication::activeModalWidget() != nullptr) {
        m_timer.stop();
        ADD_FAILURE() << "modal step " << m_next << " never came, or an unexpected modal run";
        while (QDialog* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->QDialog::done(0);
      }
      return;
    }
    if (m_next < m_steps.size() && m_steps[m_next]()) ++m_next;
  }
  QTimer m_timer;
  std::vector<std::function<bool()>> m_steps;
  size_t m_next = 0;
  std::chrono::steady_clock::time_point m_deadline;
};

// A click on a check box's indicator (its middle may lie beyond the text).
inline void ClickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// --- grid rows ---

inline GridRow RowAt(const CCTComGridCtrl& grid, int index) {
  GridRow row;
  if (index >= 0) grid.GetRow(static_cast<unsigned>(index), row);
  return row;
}

// The shown text of a data column of a row, UTF-8; "<none>" without it.
inline QString Cell(const CCTComGridCtrl& grid, int index, size_t column) {
  GridRow row = RowAt(grid, index);
  if (column >= row.size()) return QStringLiteral("<none>");
  return FromGbk(GridCellText(row[column]));
}

inline int RowOf(const CCTComGridCtrl& grid, const std::string& key) { return grid.Rows().IndexOf(key); }

inline std::vector<std::string> Keys(const CCTComGridCtrl& grid) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < grid.Rows().Size(); ++i) keys.push_back(*grid.Rows().KeyAt(i));
  return keys;
}

// The display position of the column that shows a data column.
inline int DisplayColumnOf(const CCTComGridCtrl& grid, int dataColumn) {
  for (const Grid_Item_tag& item : grid.GetLayout().vecItems)
    if (item.nDataCol == dataColumn) return item.nIndex;
  return -1;
}

// The middle of a shown cell, in the report's viewport; the report is
// scrolled to it and repainted first.
inline QPoint CellPoint(CCTComGridCtrl& grid, int row, int displayColumn) {
  CCTComReportControl* report = grid.GetReportCtrl();
  grid.Rebuild(1);
  const int logical = report->horizontalHeader()->logicalIndex(displayColumn);
  const QModelIndex index = report->model()->index(row, logical);
  report->scrollTo(index);
  return report->visualRect(index).center();
}

inline void DoubleClickCell(CCTComGridCtrl& grid, int row, int displayColumn) {
  const QPoint p = CellPoint(grid, row, displayColumn);
  QTest::mouseDClick(grid.GetReportCtrl()->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

// A click on the header of the column that shows a data column (scrolled
// into view first); the grid sorts by it.
inline void ClickHeaderOf(CCTComGridCtrl& grid, int dataColumn) {
  CCTComReportControl* report = grid.GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  const int logical = header->logicalIndex(DisplayColumnOf(grid, dataColumn));
  if (grid.GetRowCount() > 0) report->scrollTo(report->model()->index(0, logical));
  const QPoint p(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

// The shown texts of a data column, top to bottom.
inline QStringList ColumnTexts(const CCTComGridCtrl& grid, size_t column) {
  QStringList texts;
  for (int i = 0; i < grid.GetRowCount(); ++i) texts << Cell(grid, i, column);
  return texts;
}

inline void ClickCell(CCTComGridCtrl& grid, int row, int displayColumn, Qt::MouseButton button = Qt::LeftButton) {
  const QPoint p = CellPoint(grid, row, displayColumn);
  QTest::mouseClick(grid.GetReportCtrl()->viewport(), button, Qt::NoModifier, p);
}

// --- orders in the simulated market ---

// A limit order of the store, sent as the order entries send it.
inline CST::OrderData LimitOrder(const std::string& account, const std::string& contract, bool buy, double price,
                                 int vol, int batch = 0) {
  CST::OrderData o;
  o.set_account_no(account);
  o.set_contract(contract);
  o.set_bs_flag(buy ? "0" : "1");
  o.set_eo_flag("0");
  o.set_sh_flag("0");
  o.set_vol(vol);
  o.set_price(price);
  o.set_algo_no(batch);
  return o;
}

// The store's order of an account at a price (and side, when given) whose
// status is one of the letters, once it is there.
inline bool StoredOrder(const std::string& account, double price, const char* statuses, CST::OrderData* out,
                        const std::string& bs = std::string()) {
  for (const CST::OrderData& o : SimMarket::OrdersOf(account)) {
    if (o.price() == price && (bs.empty() || o.bs_flag() == bs) && !o.sys_order().empty() && o.status().size() == 1 &&
        std::string(statuses).find(o.status()) != std::string::npos) {
      if (out != nullptr) *out = o;
      return true;
    }
  }
  return false;
}

// The exchange numbers of the store's orders of an account, taken before a
// send so that the send's own order is told from an earlier one at the same
// price (an earlier test, or an earlier round under --gtest_repeat).
inline std::set<std::string> SysOrdersOf(const std::string& account) {
  std::set<std::string> numbers;
  for (const CST::OrderData& o : SimMarket::OrdersOf(account))
    if (!o.sys_order().empty()) numbers.insert(o.sys_order());
  return numbers;
}

// As StoredOrder, for an order whose exchange number is not among earlier.
inline bool NewStoredOrder(const std::string& account, double price, const char* statuses,
                           const std::set<std::string>& earlier, CST::OrderData* out,
                           const std::string& bs = std::string()) {
  for (const CST::OrderData& o : SimMarket::OrdersOf(account)) {
    if (o.price() == price && (bs.empty() || o.bs_flag() == bs) && !o.sys_order().empty() &&
        earlier.count(o.sys_order()) == 0 && o.status().size() == 1 &&
        std::string(statuses).find(o.status()) != std::string::npos) {
      if (out != nullptr) *out = o;
      return true;
    }
  }
  return false;
}

// The stored status of an order by its name; "" when unknown.
inline std::string StoredStatus(const CST::OrderData& order) {
  CST::OrderData stored;
  if (!CGlobleDataManager::instance()->FindOrder(OrderNameOf(order), stored)) return std::string();
  return stored.status();
}

// Sends an order and waits for its working return; the stored copy.
inline CST::OrderData PlaceResting(const std::string& account, const std::string& contract, bool buy, double price,
                                   int vol, int batch = 0) {
  const std::set<std::string> earlier = SysOrdersOf(account);
  CST::OrderData o = LimitOrder(account, contract, buy, price, vol, batch);
  std::string text;
  EXPECT_TRUE(CGlobleDataManager::instance()->SendOrder(o, text)) << text;
  CST::OrderData stored;
  EXPECT_TRUE(Until([&] { return NewStoredOrder(account, price, "ap", earlier, &stored, buy ? "0" : "1"); })) << price;
  return stored;
}

inline int64_t Cancels(const std::string& account) {
  return SimMarket::Get().server->Exchange().AccountCounters(account).of(sim::RequestKind::OrderAction);
}

// A book around mid: bids below, asks above, each of `volume` lots.
inline sim::Book BookAround(double bid, double ask, int volume) {
  sim::Book book;
  for (int i = 0; i < 5; ++i) {
    book.bids[i] = sim::Level{bid - i, volume};
    book.asks[i] = sim::Level{ask + i, volume};
  }
  return book;
}

// --- the main frame as the hub ---

class ReturnFrameTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    UseShippedLayouts(Path("program"));
    market = &SimMarket::Get();
    ASSERT_TRUE(market->server.Running());
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.Clear();
    cfg.m_InterFaceSet.set_positionafterorder(-1);
    cfg.m_InterFaceSet.set_positionafterclickquotation(-1);
    cfg.m_OrderParametorSet.set_dbclickcancel(0);
    cfg.m_mapBatchGroup.clear();
  }
  void TearDown() override {
    while (QDialog* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->QDialog::done(0);
    InstallHub();
    frame.reset();
    CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
    ShellTest::TearDown();
  }

  // A frame of the layout the settings give, installed as the hub, with room
  // for rows in the bottom views.
  CMainFrame& MakeFrame(int taviOrderStype = 0) {
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.set_taviorderstype(taviOrderStype);
    cfg.m_InterFaceSet.set_orderdlgshowtype(0);
    frame = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    frame->setGeometry(20, 20, 1400, 800);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->m_wndSplitter->setSizes({120, taviOrderStype != 0 ? 260 : 100, 420});
    frame->m_wndSplitterReturns->setSizes({900, 480});
    Settle();
    return *frame;
  }
  // Delivers what the exchange and the hub have queued.
  static void Drain() {
    Until([] { return PendingMessages() == 0; });
    Settle();
  }
  // The order view's row of an order; -1 when it has none.
  int RowOfOrder(const CST::OrderData& o) {
    return RowOf(frame->m_pOrderReturnView->Grid(), returnrows::OrderRowKey(o));
  }
  // Double click on the column that shows a data column of an order's row.
  void DoubleClickOrder(const CST::OrderData& o, int dataColumn) {
    // The store records an order a moment before its return is posted to the
    // windows, and the exchange answers first without its number, then with
    // it: wait for the row to show the number the handler acts on.
    CCTComGridCtrl& grid = frame->m_pOrderReturnView->Grid();
    const QString number = QString::fromStdString(textkit::Trim(o.sys_order()));
    ASSERT_FALSE(number.isEmpty());
    ASSERT_TRUE(Until([&] {
      Drain();
      const int row = RowOfOrder(o);
      return row >= 0 && Cell(grid, row, 1) == number;
    })) << o.sys_order();
    DoubleClickCell(grid, RowOfOrder(o), DisplayColumnOf(grid, dataColumn));
  }

  SimMarket* market = nullptr;
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace returntest
