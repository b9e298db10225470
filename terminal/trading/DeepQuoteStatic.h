// The depth panel of the quote view (static control 1032): one contract's
// code, best ask, last price and best bid with their volumes and the two limit
// prices. Prices are coloured against the previous settlement and carry an
// arrow when they moved since the contract's previous quote. The panel knows
// nothing of the store: the quote view hands it the current and previous row.
// GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "QuoteViewLogic.h"

class CDeepQuoteStatic : public QWidget {
  Q_OBJECT
 public:
  enum { IDC_DEEP_QUOTE = 1032 };
  explicit CDeepQuoteStatic(QWidget* parent = nullptr);

  // The contract shown (empty before the first row click); nothing redrawn.
  QString GetContract() const { return m_strContract; }
  void SetContract(const QString& code) { m_strContract = code; }
  // Copies both rows, takes the price format from the current row's multiple
  // and repaints.
  void SetRows(const Deep_Quote_Item_tag& current, const Deep_Quote_Item_tag& previous);
  // Decimals of the price format; -1 before the first SetRows.
  int GetPriceDecimals() const { return m_nDecimals; }

  // One drawn line: label, price text, volume text and the price's colour.
  struct Line {
    QString label;
    QString price;
    QString volume;
    QColor color;
  };
  // The five lines as they are drawn (卖①, 最新, 买①, 涨停, 跌停).
  std::vector<Line> Lines() const;
  QString Title() const;

  // Where line n (0..4) draws its label, its price (right-aligned) and its
  // volume (right-aligned). Measured from the font so that a 6-digit price
  // with its arrow and 2 decimals and a 6-digit volume show whole, each
  // clear of the label.
  QRect LabelRect(int line) const;
  QRect PriceRect(int line) const;
  QRect VolumeRect(int line) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_clrBack;
  QFont m_font;
  Deep_Quote_Item_tag m_current;
  Deep_Quote_Item_tag m_previous;
  int m_nDecimals = -1;
  QString m_strContract;
};
