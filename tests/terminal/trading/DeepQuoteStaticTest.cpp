// The depth panel on screen (offscreen): its empty picture, decimals by
// multiple, colours against the settlement and arrows against the previous
// row, drawn where the panel's rows are.
#include <QDir>
#include <QImage>
#include <QTest>
#include <cstring>

#include "DeepQuoteStatic.h"
#include "QuoteViewTestSupport.h"
#include "UiHelpers.h"

namespace {

Deep_Quote_Item_tag Row(const char* code, double ask, double last, double bid, int multiple, double settlement) {
  Deep_Quote_Item_tag row;
  std::strncpy(row.szContract, code, sizeof row.szContract - 1);
  row.AskPrice[0] = ask;
  row.AskVolume[0] = 5;
  row.LastPrice = last;
  row.lastVol = 2;
  row.BidPrice[0] = bid;
  row.BidVolume[0] = 9;
  row.UpperLimitPrice = settlement + 200;
  row.LowerLimitPrice = settlement - 200;
  row.nMultiple = multiple;
  row.PreSettlementPrice = settlement;
  return row;
}

// True as soon as any pixel in the rectangle (both edges included) has a summed RGB distance under
// 40 from the colour, so anti-aliased glyph edges still match. For example, (200,30,30) against
// (210,20,20) sums to 30, which counts as a match.
bool HasColor(const QImage& image, const QRect& rect, const QColor& color) {
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) <
          40)
        return true;
    }
  return false;
}

// A row's rectangle without the dotted lines between the rows.
QRect Inner(const QRect& r) { return r.adjusted(0, 3, 0, -3); }

// The columns of dark ink (any pixel darker than the background's grey) in a
// rectangle of the picture: first and last, -1 when none.
std::pair<int, int> InkSpan(const QImage& image, const QRect& rect) {
  // Scans column by column. The first dark pixel in a column records that column and breaks to the
  // next one, so first ends up as the leftmost inked column and last as the rightmost. Pixels
  // outside the image are skipped, so a rectangle may run past the picture's edge.
  int first = -1, last = -1;
  for (int x = rect.left(); x <= rect.right(); ++x)
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      if (!image.rect().contains(x, y) || qGray(image.pixel(x, y)) > 200) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  return {first, last};
}

// The fixture reuses ShellTest's set-up and tear-down unchanged.
class DeepQuoteStaticTest : public ShellTest {};

}  // namespace

TEST_F(DeepQuoteStaticTest, BeforeAnyContractEverythingIsZeroAndTheLimitsEmpty) {
  CDeepQuoteStatic panel;
  // A fresh panel: decimals are -1 until a row arrives, and the three quote lines read "0" while
  // the two limit lines stay empty.
  EXPECT_EQ(panel.objectName(), QStringLiteral("1032"));
  EXPECT_EQ(panel.GetContract(), QString());
  EXPECT_EQ(panel.Title(), QString());
  EXPECT_EQ(panel.GetPriceDecimals(), -1);
  const auto lines = panel.Lines();
  ASSERT_EQ(lines.size(), 5u);
  const char* labels[] = {"卖①", "最新", "买①", "涨停", "跌停"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)].label, QString::fromUtf8(labels[i]));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i)].price, QStringLiteral("0"));
    EXPECT_EQ(lines[static_cast<size_t>(i)].volume, QStringLiteral("0"));
  }
  EXPECT_EQ(lines[3].price, QString());
  EXPECT_EQ(lines[4].price, QString());
  EXPECT_EQ(lines[3].volume, QString());
  // The empty picture: no title, the five labels, zeros in the normal colour
  // and no limits.
  panel.resize(185, 200);
  // grab renders the widget offscreen at its own size, and the size check guards the pixel reads
  // that follow.
  const QImage image = panel.grab().toImage();
  ASSERT_EQ(image.size(), QSize(185, 200));
  const auto inked = [&](const QRect& r) { return InkSpan(image, r).first >= 0; };
  // The title band is the top 20 pixels, less a 1-pixel border; no ink there means no title was
  // drawn.
  EXPECT_FALSE(inked(QRect(1, 1, 183, 19))) << "a title without a contract";
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(inked(Inner(panel.LabelRect(i)))) << i;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(inked(Inner(panel.PriceRect(i)))) << i;
    // Zeros are drawn in the normal colour, so neither the rise colour nor the fall colour may
    // appear.
    EXPECT_FALSE(HasColor(image, Inner(panel.PriceRect(i)), ColorFromRef(kQuoteRise))) << i;
    EXPECT_FALSE(HasColor(image, Inner(panel.PriceRect(i)), ColorFromRef(kQuoteFall))) << i;
    EXPECT_TRUE(inked(Inner(panel.VolumeRect(i)))) << i;
  }
  EXPECT_FALSE(inked(Inner(panel.PriceRect(3))));
  EXPECT_FALSE(inked(Inner(panel.PriceRect(4))));
}

TEST_F(DeepQuoteStaticTest, DecimalsFollowTheRowsMultiple) {
  const struct {
    int multiple;
    int decimals;
    const char* last;
  } cases[] = {{100, 2, "3650.50"}, {10, 1, "3650.5"}, {1, 0, "3650"}, {0, 2, "3650.50"}};
  for (const auto& c : cases) {
    CDeepQuoteStatic panel;
    const Deep_Quote_Item_tag row = Row("rb2410", 3651, 3650.5, 3650, c.multiple, 3650.5);
    // SetRows takes the current row, then the previous one; passing the same row twice means no
    // arrows.
    panel.SetRows(row, row);
    EXPECT_EQ(panel.GetPriceDecimals(), c.decimals) << c.multiple;
    EXPECT_EQ(panel.Lines()[1].price, QString::fromLatin1(c.last)) << c.multiple;
    // The upper limit goes through DepthFormat with the panel's decimals, so the limit line and
    // the shared formatter must agree.
    EXPECT_EQ(panel.Lines()[3].price, QString::fromStdString(DepthFormat(3850.5, c.decimals))) << c.multiple;
  }
}

TEST_F(DeepQuoteStaticTest, ColoursAgainstTheSettlementAndArrowsAgainstThePreviousRow) {
  CDeepQuoteStatic panel;
  panel.resize(185, 160);
  // Shown and exposed before grabbing, so the panel paints at its real size.
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const Deep_Quote_Item_tag before = Row("rb2410", 3651, 3650, 3649, 10, 3650);
  // Against before, the ask rises from 3651 to 3655 and the bid falls from 3649 to 3640, while the
  // last stays at 3650. That gives an up arrow, a down arrow and no arrow. The colours come from
  // settlement 3650 instead: 3655 is above it (rise), 3650 is equal (flat) and 3640 is below
  // (fall). Multiple 10 gives the one decimal in "3655.0".
  const Deep_Quote_Item_tag after = Row("rb2410", 3655, 3650, 3640, 10, 3650);
  panel.SetRows(before, before);
  auto lines = panel.Lines();
  EXPECT_EQ(lines[0].price, QStringLiteral("3651.0"));  // same rows: no arrows
  EXPECT_EQ(lines[1].price, QStringLiteral("3650.0"));
  panel.SetRows(after, before);
  lines = panel.Lines();
  EXPECT_EQ(panel.Title(), QStringLiteral("rb2410"));
  EXPECT_EQ(lines[0].price, QStringLiteral("↑3655.0"));
  EXPECT_EQ(lines[1].price, QStringLiteral("3650.0"));
  EXPECT_EQ(lines[2].price, QStringLiteral("↓3640.0"));
  EXPECT_EQ(lines[0].color, ColorFromRef(kQuoteRise));
  EXPECT_EQ(lines[1].color, ColorFromRef(kQuoteFlat));
  EXPECT_EQ(lines[2].color, ColorFromRef(kQuoteFall));
  EXPECT_EQ(lines[0].volume, QStringLiteral("5"));
  EXPECT_EQ(lines[1].volume, QStringLiteral("2"));
  EXPECT_EQ(lines[2].volume, QStringLiteral("9"));

  const QImage image = panel.grab().toImage();
  // Writes the picture to the working directory so it can be inspected.
  image.save(QDir::currentPath() + "/depth_panel.png");
  const auto price = [&](int line) { return Inner(panel.PriceRect(line)); };
  EXPECT_TRUE(HasColor(image, price(0), ColorFromRef(kQuoteRise)));
  EXPECT_FALSE(HasColor(image, price(0), ColorFromRef(kQuoteFall)));
  EXPECT_TRUE(HasColor(image, price(2), ColorFromRef(kQuoteFall)));
  EXPECT_FALSE(HasColor(image, price(1), ColorFromRef(kQuoteRise)));
  EXPECT_FALSE(HasColor(image, price(1), ColorFromRef(kQuoteFall)));
  // A pixel in the title band, right of "rb2410", stays the white background.
  EXPECT_EQ(image.pixelColor(170, 15), QColor(Qt::white));

  // A last price of 0 after 0 is black "0".
  const Deep_Quote_Item_tag none = Row("rb2410", 0, 0, 0, 10, 3650);
  // Even though 0 is below the 3650 settlement, the last line shows a bare "0" in the flat colour.
  panel.SetRows(none, none);
  EXPECT_EQ(panel.Lines()[1].price, QStringLiteral("0"));
  EXPECT_EQ(panel.Lines()[1].color, ColorFromRef(kQuoteFlat));
}

TEST_F(DeepQuoteStaticTest, SixDigitPricesWithArrowAndSixDigitVolumesShowWholeClearOfTheLabels) {
  CDeepQuoteStatic panel;
  panel.resize(185, 160);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // Multiple 100 gives two decimals. The ask moves from 123450.5 to 123456.78 and the bid from
  // 123450.5 to 123400.25, which yields "↑123456.78" and "↓123400.25".
  Deep_Quote_Item_tag before = Row("IM2406", 123450.5, 123450.5, 123450.5, 100, 100000);
  Deep_Quote_Item_tag after = Row("IM2406", 123456.78, 123456.78, 123400.25, 100, 100000);
  after.AskVolume[0] = 123456;
  after.lastVol = 654321;
  after.BidVolume[0] = 999999;
  panel.SetRows(after, before);
  const auto lines = panel.Lines();
  ASSERT_EQ(lines[0].price, QStringLiteral("↑123456.78"));
  ASSERT_EQ(lines[2].price, QStringLiteral("↓123400.25"));
  const QImage image = panel.grab().toImage();
  // The picture is saved only when the environment variable is set.
  if (qEnvironmentVariableIsSet("KESTRUM_SCREENSHOTS")) image.save(QDir::currentPath() + "/depth_panel_six_digits.png");
  for (int i = 0; i < 3; ++i) {
    const QRect label = Inner(panel.LabelRect(i));
    const QRect priceColumn = Inner(panel.PriceRect(i));
    const QRect volumeColumn = Inner(panel.VolumeRect(i));
    // The label's own ink ends before the price's starts, with a gap.
    const auto labelInk = InkSpan(image, QRect(0, label.top(), panel.width(), label.height()));
    // labelEnd is the last inked column inside the label's own rectangle. The price's ink is then
    // searched from the next column up to the price column's right edge.
    const int labelEnd = InkSpan(image, QRect(0, label.top(), label.right() + 1, label.height())).second;
    const auto priceInk =
        InkSpan(image, QRect(labelEnd + 1, label.top(), priceColumn.right() + 1 - labelEnd, label.height()));
    ASSERT_GE(labelInk.first, 0) << i;
    ASSERT_GE(priceInk.first, 0) << i;
    // The price's first ink must sit at least 3 columns past the label's last ink column.
    EXPECT_GE(priceInk.first - labelEnd, 3) << "the price runs into the label on line " << i;
    // The price colour never reaches into the label's column.
    const QColor colour = lines[static_cast<size_t>(i)].color;
    // Black is skipped because the label's own black text would match it.
    if (colour != QColor(Qt::black))
      EXPECT_FALSE(HasColor(image, QRect(0, label.top(), label.right() + 1, label.height()), colour)) << i;
    // Every digit of the volume is drawn: its ink is as wide as the text.
    const auto volumeInk = InkSpan(
        image, QRect(priceColumn.right() + 1, label.top(), panel.width() - priceColumn.right() - 1, label.height()));
    ASSERT_GE(volumeInk.first, 0) << i;
    // The volume's ink, taken from just right of the price column to the panel's edge, must span
    // at least five sixths of the volume column. For example, a 60-pixel column needs 50 inked
    // columns.
    EXPECT_GE(volumeInk.second - volumeInk.first + 1, volumeColumn.width() * 5 / 6) << "volume cut on line " << i;
    // The volume's last ink column must stay at least one column inside the panel's right edge.
    EXPECT_LE(volumeInk.second, panel.width() - 2) << i;
  }
}
