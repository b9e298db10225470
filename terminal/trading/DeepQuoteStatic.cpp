/*
 * Paints one contract's depth panel: a title row, then five lines for best ask, last price, best
 * bid and the two limit prices. SetRows copies the current and previous quote rows, derives the
 * price decimals from the current row's multiple and schedules a repaint. paintEvent reads Lines()
 * for the texts and colours, and LabelRect, PriceRect and VolumeRect for the columns. The price
 * column takes whatever width is left between the label column on the left and the volume column
 * on the right.
 */
#include "DeepQuoteStatic.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "GbkText.h"
#include "UiHelpers.h"

namespace {

// Row 0 is the title; line n (0..4) is drawn in row n+1, so its top is 22*(n+1): 22 for the ask
// line, 110 for the lower limit.
constexpr int kRowHeight = 22;

// kMargin is kept at the left and right edges; kGap separates the price column from the label and
// volume columns.
constexpr int kMargin = 6;
constexpr int kGap = 6;

// A positive arrow prefixes "↑", a negative one "↓", and zero leaves the number bare: number
// "3512" with arrow 1 gives "↑3512".
QString PriceText(const DepthPriceText& t) {
  const QString number = QString::fromLatin1(t.number.c_str());
  if (t.arrow > 0) return QStringLiteral("↑") + number;
  if (t.arrow < 0) return QStringLiteral("↓") + number;
  return number;
}

}  // namespace

CDeepQuoteStatic::CDeepQuoteStatic(QWidget* parent)
    : QWidget(parent), m_clrBack(ColorFromRef(0xFFFFFF)), m_font(MakeFont(QStringLiteral("黑体"), 14, 600)) {
  setObjectName(QString::number(IDC_DEEP_QUOTE));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CDeepQuoteStatic::SetRows(const Deep_Quote_Item_tag& current, const Deep_Quote_Item_tag& previous) {
  m_current = current;
  m_previous = previous;
  // The decimals are recomputed on every SetRows, so a change of contract changes the format in
  // the same call.
  m_nDecimals = DepthPriceDecimals(m_current.nMultiple);
  update();
}

QString CDeepQuoteStatic::Title() const {
  // strnlen stops at the end of the fixed field, so a code that fills szContract without a
  // terminator is still read within bounds.
  return FromGbk(m_current.szContract, strnlen(m_current.szContract, sizeof m_current.szContract));
}

std::vector<CDeepQuoteStatic::Line> CDeepQuoteStatic::Lines() const {
  // The previous settlement is the reference that DepthFormatPrice colours each price against; the
  // previous row's price decides the arrow.
  const double s = m_current.PreSettlementPrice;
  const DepthPriceText ask = DepthFormatPrice(m_current.AskPrice[0], m_previous.AskPrice[0], s, m_nDecimals);
  const DepthPriceText last = DepthFormatPrice(m_current.LastPrice, m_previous.LastPrice, s, m_nDecimals);
  const DepthPriceText bid = DepthFormatPrice(m_current.BidPrice[0], m_previous.BidPrice[0], s, m_nDecimals);
  const QColor flat = ColorFromRef(kQuoteFlat);
  // The volume text is built from both the price and the volume of its line.
  const auto volume = [](double price, int vol) { return QString::fromStdString(DepthVolume(price, vol)); };
  return {
      {QStringLiteral("卖①"), PriceText(ask), volume(m_current.AskPrice[0], m_current.AskVolume[0]),
       ColorFromRef(ask.color)},
      {QStringLiteral("最新"), PriceText(last), volume(m_current.LastPrice, m_current.lastVol),
       ColorFromRef(last.color)},
      {QStringLiteral("买①"), PriceText(bid), volume(m_current.BidPrice[0], m_current.BidVolume[0]),
       ColorFromRef(bid.color)},
      {QStringLiteral("涨停"), QString::fromLatin1(DepthFormat(m_current.UpperLimitPrice, m_nDecimals).c_str()),
       QString(), flat},
      {QStringLiteral("跌停"), QString::fromLatin1(DepthFormat(m_current.LowerLimitPrice, m_nDecimals).c_str()),
       QString(), flat},
  };
}

QRect CDeepQuoteStatic::LabelRect(int line) const {
  // The label width is that of the widest of the five labels, so every price column begins at the
  // same x.
  const QFontMetrics metrics(m_font);
  int width = 0;
  for (const QString& label : {QStringLiteral("卖①"), QStringLiteral("最新"), QStringLiteral("买①"),
                               QStringLiteral("涨停"), QStringLiteral("跌停")})
    width = std::max(width, metrics.horizontalAdvance(label));
  return QRect(kMargin, kRowHeight * (line + 1), width, kRowHeight);
}

QRect CDeepQuoteStatic::VolumeRect(int line) const {
  // Six '8' characters in the panel font set the volume column's width.
  const int width = QFontMetrics(m_font).horizontalAdvance(QStringLiteral("888888"));
  // rect().right()+1 is the widget's width: at width 200 with a 60 px column, the column starts at
  // 200-6-60 = 134.
  return QRect(rect().right() + 1 - kMargin - width, kRowHeight * (line + 1), width, kRowHeight);
}

QRect CDeepQuoteStatic::PriceRect(int line) const {
  const int left = LabelRect(line).right() + 1 + kGap;
  const int right = VolumeRect(line).left() - kGap;
  // With a label column ending at x=39, the price runs from 46 to the volume column's left minus
  // 6; on a narrow panel the width is clamped to 0.
  return QRect(left, kRowHeight * (line + 1), std::max(0, right - left), kRowHeight);
}

void CDeepQuoteStatic::paintEvent(QPaintEvent*) {
  // The widget paints into its back buffer and shows it in one go.
  QPainter p(this);
  const QRect client = rect();
  const int L = client.left();
  const int T = client.top();
  const int R = client.right() + 1;
  // The whole client area is filled because WA_OpaquePaintEvent tells Qt not to clear the
  // background first.
  p.fillRect(client, m_clrBack);
  p.setFont(m_font);
  const QColor flat = ColorFromRef(kQuoteFlat);
  p.setPen(flat);
  // The title takes row 0, indented 10 px, and runs to the right edge.
  p.drawText(QRect(QPoint(L + 10, T), QPoint(R, T + kRowHeight)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             Title());

  QPen dotted(flat, 2, Qt::DotLine);
  p.setPen(dotted);
  // Fixed dotted rules at multiples of kRowHeight separate the title from the lines below and from
  // each other.
  for (int y : {22, 44, 66, 88}) p.drawLine(0, y, R, y);

  const std::vector<Line> lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i);
    const Line& line = lines[i];
    p.setPen(flat);
    p.drawText(LabelRect(n), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.label);
    p.setPen(line.color);
    // A price wider than its column still runs to the left rather than
    // losing digits.
    p.drawText(PriceRect(n), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, line.price);
    p.setPen(flat);
    // The volume is right-aligned against the right margin and is not clipped.
    p.drawText(VolumeRect(n), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, line.volume);
  }
}
