/*
 * Draws the program's icons in code with QPainter onto transparent square pixmaps. KestrumIcon
 * asks KestrumPixmap for 16, 32 and 48 pixel squares of one id and puts them together in a QIcon.
 */
#include "Icons.h"

#include <QPainter>

#include "ResourceIds.h"

QPixmap KestrumPixmap(int id, int size) {
  // Only these three ids are drawn; any other id gives a null pixmap.
  if (id != IDR_MAINFRAME && id != IDI_LINK_UP && id != IDI_LINK_DOWN) return QPixmap();
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1, 1, size - 2, size - 2);
  if (id == IDR_MAINFRAME) {
    p.setBrush(QColor(0x1f, 0x4e, 0x9a));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, size / 6.0, size / 6.0);
    p.setPen(QPen(Qt::white, size / 8.0));
    // The coordinates scale with size: at 16 px the upright stroke stands at x 5.12 from y 3.52 to
    // 12.48, and the pen is 2 wide.
    const qreal l = size * 0.32, r = size * 0.72, t = size * 0.22, b = size * 0.78, m = size * 0.5;
    p.drawLine(QPointF(l, t), QPointF(l, b));
    p.drawLine(QPointF(r, t), QPointF(l, m));
    p.drawLine(QPointF(l + size * 0.08, m - size * 0.05), QPointF(r, b));
    return pixmap;
  }
  // Link state: a green lamp when up, a red lamp with a cross when down.
  const bool up = id == IDI_LINK_UP;
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  p.setBrush(up ? QColor(0x22, 0xb1, 0x4c) : QColor(0xd9, 0x26, 0x26));
  p.drawEllipse(box.adjusted(1, 1, -1, -1));
  if (!up) {
    p.setPen(QPen(Qt::white, size / 8.0));
    const qreal a = size * 0.33, z = size * 0.67;
    p.drawLine(QPointF(a, a), QPointF(z, z));
    p.drawLine(QPointF(z, a), QPointF(a, z));
  }
  return pixmap;
}

QIcon KestrumIcon(int id) {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pm = KestrumPixmap(id, size);
    // A null pixmap means an unknown id, so the whole icon is null rather than partly filled.
    if (pm.isNull()) return QIcon();
    icon.addPixmap(pm);
  }
  return icon;
}
