/*
 * A table model over the grid's row store. data() resolves each index to its layout item and row,
 * takes the cell named by the item's data column, and derives text, background and foreground from
 * row focus, the cell's own-colour flag and striping.
 */
#include "CTQoTVirtualRecord.h"

#include <QBrush>
#include <QFont>

#include "CTQoTGridCtrl.h"
#include "GbkText.h"
#include "GridReportShared.h"
#include "UiHelpers.h"

CCTQoTVirtualRecord::CCTQoTVirtualRecord(CCTQoTGridCtrl* grid) : CGridRecordBase(grid), m_pGrid(grid) {}

QVariant CCTQoTVirtualRecord::data(const QModelIndex& index, int role) const {
  const Grid_Item_tag* found = ItemOf(index);
  if (found == nullptr) return QVariant();
  const Grid_Item_tag& item = *found;
  const Grid_Panel_tag& layout = Layout();
  const size_t k = static_cast<size_t>(index.column());
  CQuoteRowStore& rows = m_pGrid->Rows();
  const size_t r = static_cast<size_t>(index.row());
  QuoteRow* row = rows.RowAt(r);
  if (row == nullptr) return QVariant();
  // A column beyond the layout's used ones, or whose data cell lies beyond
  // the row, shows an empty cell.
  Quote_Cell_tag* cell = nullptr;
  // The data column must be above 0 and inside the row: with a 5-cell row, nDataCol 5 gives an
  // empty cell.
  if (static_cast<int>(k) < layout.nColumnsUsed && item.nDataCol > 0 &&
      static_cast<size_t>(item.nDataCol) < row->size())
    cell = &(*row)[static_cast<size_t>(item.nDataCol)];
  // Focus shows only while the layout's highlight switch is 1.
  const bool focused = layout.bHighlightFocus == 1 && rows.IsFocused(r);
  const bool own = cell != nullptr && cell->bUseColor == 1;

  switch (role) {
    case Qt::DisplayRole:
      return cell != nullptr ? GridCellString(GridCellText(*cell)) : QString();
    case Qt::BackgroundRole: {
      if (focused) return QBrush(ColorFromRef(layout.clrFocusBack));
      // Own-colour cells use stripe 1 on even rows, other cells stripe 2, so the two kinds stripe
      // in opposite order.
      const bool even = (r % 2) == 0;
      if (own) {
        if (layout.bAlternate != 1) return QBrush(ColorFromRef(layout.clrBack));
        return QBrush(ColorFromRef(even ? layout.clrStripe1 : layout.clrStripe2));
      }
      // An empty variant leaves the background to the view.
      if (layout.bAlternate != 1) return QVariant();
      return QBrush(ColorFromRef(even ? layout.clrStripe2 : layout.clrStripe1));
    }
    case Qt::ForegroundRole:
      // A focused row without a cell falls back to kQuoteNormal.
      if (focused || own) return QBrush(ColorFromRef(cell != nullptr ? cell->clrText : kQuoteNormal));
      return QBrush(Qt::black);
    default:
      // Fonts and alignment come from the shared helper.
      return FontOrAlignment(role, cell, item);
  }
}
