/*
 * Answers every cell of a generic grid's report from the grid's row store and the column's layout
 * item, building no object per row or cell. data finds the layout item for the column, then the
 * row, then the cell that the item's nDataCol points at. It works out text, background and text
 * colour from the layout's focus and stripe settings and leaves font and alignment to
 * FontOrAlignment. RowsChanged packs a list of replaced display rows into as few dataChanged
 * ranges as it can.
 */
#include "CTComVirtualRecord.h"

#include <QBrush>
#include <QFont>

#include "CTComGridCtrl.h"
#include "GbkText.h"
#include "GridReportShared.h"
#include "UiHelpers.h"

CCTComVirtualRecord::CCTComVirtualRecord(CCTComGridCtrl* grid) : CGridRecordBase(grid), m_pGrid(grid) {}

QVariant CCTComVirtualRecord::data(const QModelIndex& index, int role) const {
  const Grid_Item_tag* found = ItemOf(index);
  if (found == nullptr) return QVariant();
  const Grid_Item_tag& item = *found;
  const Grid_Panel_tag& layout = Layout();
  const size_t k = static_cast<size_t>(index.column());
  CGridRowStore& rows = m_pGrid->Rows();
  const size_t r = static_cast<size_t>(index.row());
  GridRow* row = rows.RowAt(r);
  // Rows an owner filled shorter than the column's data cell show an empty cell.
  Grid_Cell_tag* cell = nullptr;
  // A cell is taken only when the row exists, the column lies within nColumnsUsed and the item's
  // data column is inside the row; in every other case cell stays null and the roles below fall
  // back.
  if (row != nullptr && static_cast<int>(k) < layout.nColumnsUsed && item.nDataCol >= 0 &&
      static_cast<size_t>(item.nDataCol) < row->size())
    cell = &(*row)[static_cast<size_t>(item.nDataCol)];
  // Focus colouring happens only when the layout turns it on with bHighlightFocus == 1.
  const bool focused = layout.bHighlightFocus == 1 && rows.IsFocused(r);

  switch (role) {
    case Qt::DisplayRole:
      return cell != nullptr ? GridCellString(GridCellText(*cell)) : QString();
    case Qt::BackgroundRole: {
      if (focused) return QBrush(ColorFromRef(layout.clrFocusBack));
      if (layout.bAlternate != 1) return QBrush(ColorFromRef(layout.clrBack));
      // Example: even row 2 with a plain cell gives even=true, own=false, so clrStripe2; a
      // coloured cell in that row gives clrStripe1.
      const bool even = (r % 2) == 0;
      const bool own = cell != nullptr && cell->bUseColor == 1;
      // A coloured cell takes the other stripe colour of its row.
      return QBrush(ColorFromRef((even == own) ? layout.clrStripe1 : layout.clrStripe2));
    }
    case Qt::ForegroundRole:
      // A focused row uses the cell's clrText even when bUseColor is off; a missing cell uses a
      // default cell's colour.
      if (focused) return QBrush(ColorFromRef(cell != nullptr ? cell->clrText : Grid_Cell_tag().clrText));
      if (cell != nullptr && cell->bUseColor == 1) return QBrush(ColorFromRef(cell->clrText));
      return QBrush(Qt::black);
    default:
      return FontOrAlignment(role, cell, item);
  }
}

void CCTComVirtualRecord::RowsChanged(const std::vector<size_t>& rows) {
  // With no columns there is no valid index range to emit.
  if (m_nColumns == 0) return;
  // Neighbouring rows go out as one range.
  size_t i = 0;
  // Example: rows {3, 4, 5, 9} go out as 3–5 and 9; a repeated or lower row is taken into the
  // current range.
  while (i < rows.size()) {
    size_t first = rows[i];
    size_t last = first;
    while (i + 1 < rows.size() && rows[i + 1] <= last + 1) last = rows[++i];
    ++i;
    // The first range that starts at or past the row count ends the walk; a range that runs past
    // it is clipped to the last row.
    if (first >= static_cast<size_t>(m_nRows)) break;
    if (last >= static_cast<size_t>(m_nRows)) last = static_cast<size_t>(m_nRows) - 1;
    emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), m_nColumns - 1));
  }
}
