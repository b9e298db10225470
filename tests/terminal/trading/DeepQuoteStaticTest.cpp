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

// The price column of the panel's line n (0 卖①, 1 最新, 2 买①).
QRect PriceRect(int line) { return QRect(30, 22 * (line + 1) + 2, 70, 18); }

class DeepQuoteStaticTest : public ShellTest {};

}  // namespace

TEST_F(DeepQuoteStaticTest, BeforeAnyContractEverythingIsZeroAndTheLimitsEmpty) {
  CDeepQuoteStatic panel;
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
  panel.resize(185, 200);
  panel.grab();  // an empty panel draws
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
    panel.SetRows(row, row);
    EXPECT_EQ(panel.GetPriceDecimals(), c.decimals) << c.multiple;
    EXPECT_EQ(panel.Lines()[1].price, QString::fromLatin1(c.last)) << c.multiple;
    EXPECT_EQ(panel.Lines()[3].price, QString::fromStdString(DepthFormat(3850.5, c.decimals))) << c.multiple;
  }
}

TEST_F(DeepQuoteStaticTest, ColoursAgainstTheSettlementAndArrowsAgainstThePreviousRow) {
  CDeepQuoteStatic panel;
  panel.resize(185, 160);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const Deep_Quote_Item_tag before = Row("rb2410", 3651, 3650, 3649, 10, 3650);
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
  image.save(QDir::currentPath() + "/depth_panel.png");
  EXPECT_TRUE(HasColor(image, PriceRect(0), ColorFromRef(kQuoteRise)));
  EXPECT_FALSE(HasColor(image, PriceRect(0), ColorFromRef(kQuoteFall)));
  EXPECT_TRUE(HasColor(image, PriceRect(2), ColorFromRef(kQuoteFall)));
  EXPECT_FALSE(HasColor(image, PriceRect(1), ColorFromRef(kQuoteRise)));
  EXPECT_FALSE(HasColor(image, PriceRect(1), ColorFromRef(kQuoteFall)));
  EXPECT_EQ(image.pixelColor(170, 15), QColor(Qt::white));

  // A last price of 0 after 0 is black "0".
  const Deep_Quote_Item_tag none = Row("rb2410", 0, 0, 0, 10, 3650);
  panel.SetRows(none, none);
  EXPECT_EQ(panel.Lines()[1].price, QStringLiteral("0"));
  EXPECT_EQ(panel.Lines()[1].color, ColorFromRef(kQuoteFlat));
}
