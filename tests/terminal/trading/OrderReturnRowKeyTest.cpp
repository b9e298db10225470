// A double click in the order-return view acts on the order that was pressed,
// even when a return puts a new row on top between the two clicks.
#include <QApplication>
#include <QTest>

#include "OrderReturnDlg.h"
#include "ReturnViewsTestSupport.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;

class OrderReturnRowKeyTest : public ReturnFrameTest {
 protected:
  void SetUp() override {
    ReturnFrameTest::SetUp();
    ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", BookAround(3640, 3660, 100)));
  }
  CCTComGridCtrl& Grid() { return frame->m_pOrderReturnView->Grid(); }
  int RowOfOrder(const CST::OrderData& o) { return RowOf(Grid(), returnrows::OrderRowKey(o)); }
  // Until the order's row shows its exchange number (the cancel needs it).
  bool RowReady(const CST::OrderData& o) {
    return Until([&] {
      Drain();
      const int row = RowOfOrder(o);
      return row >= 0 && Cell(Grid(), row, 1) == QString::fromStdString(o.sys_order());
    });
  }
  // A mouse event as the platform sends it, with its own time stamp.
  void Send(QEvent::Type type, const QPoint& pos, quint64 time) {
    QWidget* viewport = Grid().GetReportCtrl()->viewport();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(viewport, &event);
  }
};

TEST_F(OrderReturnRowKeyTest, ADoubleClickCancelsThePressedOrderWhenAReturnComesBetween) {
  MakeFrame();
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const CST::OrderData lower = PlaceResting(kA1, "rb2410", true, 3621, 1);
  const CST::OrderData upper = PlaceResting(kA1, "rb2410", true, 3622, 1);
  ASSERT_TRUE(RowReady(lower));
  ASSERT_TRUE(RowReady(upper));
  ASSERT_EQ(RowOfOrder(upper) + 1, RowOfOrder(lower));

  // The first click of the double click, on the lower order.
  const QPoint p = CellPoint(Grid(), RowOfOrder(lower), DisplayColumnOf(Grid(), 6));
  const quint64 t = 1000000;
  Send(QEvent::MouseButtonPress, p, t);
  Send(QEvent::MouseButtonRelease, p, t + 40);

  // A new order's return goes on top and is shown: the upper order now
  // stands where the pointer is.
  const CST::OrderData newer = PlaceResting(kA1, "rb2410", true, 3623, 1);
  ASSERT_TRUE(RowReady(newer));
  Grid().Rebuild(1);
  Settle();
  ASSERT_EQ(Grid().GetReportCtrl()->RowFromPoint(p), RowOfOrder(upper));

  // The second click, within the double-click time.
  const int64_t before = Cancels(kA1);
  Send(QEvent::MouseButtonPress, p, t + 150);
  Send(QEvent::MouseButtonDblClick, p, t + 150);
  Send(QEvent::MouseButtonRelease, p, t + 190);

  EXPECT_TRUE(Until([&] {
    Drain();
    return RowOfOrder(lower) == -1 && Cancels(kA1) == before + 1;
  }));
  EXPECT_GE(RowOfOrder(upper), 0);
  EXPECT_GE(RowOfOrder(newer), 0);
  EXPECT_EQ(Cancels(kA1), before + 1);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
