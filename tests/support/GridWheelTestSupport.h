// The wheel case both report families share: steps smaller than a notch
// (touchpads, fine-step wheels) add up to whole rows, and a turn of
// direction starts afresh.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

// report: a grid's report control (GetTopRow, SetTopRow) with at least 20
// rows below its top row 10 and three lines per notch from the system.
template <class Report>
void ExpectSmallWheelStepsAddUp(Report* report) {
  ASSERT_EQ(QApplication::wheelScrollLines(), 3);
  report->SetTopRow(10);
  auto wheel = [&](int delta) {
    const QPointF at(report->viewport()->rect().center());
    QWheelEvent event(at, report->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(report->viewport(), &event);
  };
  wheel(-20);
  EXPECT_EQ(report->GetTopRow(), 10);
  wheel(-20);  // 40: one line of three per notch
  EXPECT_EQ(report->GetTopRow(), 11);
  for (int i = 0; i < 6; ++i) wheel(-20);
  EXPECT_EQ(report->GetTopRow(), 14);
  // The other way starts afresh.
  wheel(-20);
  wheel(30);
  EXPECT_EQ(report->GetTopRow(), 14);
  wheel(10);
  EXPECT_EQ(report->GetTopRow(), 13);
  wheel(120);
  EXPECT_EQ(report->GetTopRow(), 10);
}
