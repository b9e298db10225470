// The sort arrow of a report's header as the trader sees it, read from the
// screen: the grids draw it themselves in the caption colour, near the right
// end of the sorted column's section.
#pragma once

#include <QHeaderView>
#include <QImage>
#include <vector>

// 'v' descending (wide at the top), '^' ascending, ' ' no arrow, '?' a mark
// of neither shape.
inline char GridSortArrowOnScreen(QHeaderView* header, int logical) {
  const QImage image = header->viewport()->grab().toImage();
  const int right = header->sectionViewportPosition(logical) + header->sectionSize(logical) - 1;
  std::vector<int> widths;  // dark pixels of each row that has any
  for (int y = 0; y < image.height(); ++y) {
    int dark = 0;
    for (int x = right - 15; x <= right; ++x)
      if (x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 80) ++dark;
    if (dark > 0) widths.push_back(dark);
  }
  if (widths.size() < 3) return ' ';
  if (widths.front() > widths.back()) return 'v';
  if (widths.front() < widths.back()) return '^';
  return '?';
}
