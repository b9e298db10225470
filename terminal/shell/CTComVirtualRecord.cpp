#include "CTComVirtualRecord.h"

#include <QBrush>
#include <QFont>

#include "CTComGridCtrl.h"
#include "GbkText.h"
#include "UiHelpers.h"

namespace {

QString CellString(const std::string& gbk) {
  for (unsigned char c : gbk)
    if (c >= 0x80) return FromGbk(gbk);
  return QString::fromLatin1(gbk.data(), static_cast<int>(gbk.size()));
}

Qt::Alignment AlignOf(int align) {
  Qt::Alignment h = align == 0 ? Qt::AlignLeft : align == 2 ? Qt::AlignRight : Qt::AlignHCenter;
  return h | Qt::AlignVCenter;
}

}  // namespace

CCTComVirtualRecord::CCTComVirtualRecord(CCTComGridCtrl* grid) : m_pGrid(grid) {}

int CCTComVirtualRecord::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nRows; }

int CCTComVirtualRecord::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nColumns; }

QVariant CCTComVirtualRecord::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const Grid_Panel_tag& layout = m_pGrid->GetLayout();
  const size_t k = static_cast<size_t>(index.column());
  if (k >= layout.vecItems.size()) return QVariant();
  const Grid_Item_tag& item = layout.vecItems[k];
  CGridRowStore& rows = m_pGrid->Rows();
  const size_t r = static_cast<size_t>(index.row());
  GridRow* row = rows.RowAt(r);
  // Rows an owner filled shorter than the column's data cell show an empty cell.
  Grid_Cell_tag* cell = nullptr;
  if (row != nullptr && static_cast<int>(k) < layout.nColumnsUsed && item.nDataCol >= 0 &&
      static_cast<size_t>(item.nDataCol) < row->size())
    cell = &(*row)[static_cast<size_t>(item.nDataCol)];
  const bool focused = layout.bHighlightFocus == 1 && rows.IsFocused(r);

  switch (role) {
    case Qt::DisplayRole:
      return cell != nullptr ? CellString(GridCellText(*cell)) : QString();
    case Qt::BackgroundRole: {
      if (focused) return QBrush(ColorFromRef(layout.clrFocusBack));
      if (layout.bAlternate != 1) return QBrush(ColorFromRef(layout.clrBack));
      const bool even = (r % 2) == 0;
      const bool own = cell != nullptr && cell->bUseColor == 1;
      // A coloured cell takes the other stripe colour of its row.
      return QBrush(ColorFromRef((even == own) ? layout.clrStripe1 : layout.clrStripe2));
    }
    case Qt::ForegroundRole:
      if (focused) return QBrush(ColorFromRef(cell != nullptr ? cell->clrText : Grid_Cell_tag().clrText));
      if (cell != nullptr && cell->bUseColor == 1) return QBrush(ColorFromRef(cell->clrText));
      return QBrush(Qt::black);
    case Qt::FontRole:
      if (cell != nullptr && cell->pFont != nullptr) return *cell->pFont;
      if (layout.pFont != nullptr) return *layout.pFont;
      return QVariant();
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignOf(item.nAlign));
    default:
      return QVariant();
  }
}

QVariant CCTComVirtualRecord::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  const Grid_Panel_tag& layout = m_pGrid->GetLayout();
  if (section < 0 || static_cast<size_t>(section) >= layout.vecItems.size()) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return FromGbk(layout.vecItems[static_cast<size_t>(section)].strCaption);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::BackgroundRole:
      return QBrush(ColorFromRef(layout.clrHeaderBack));
    case Qt::ForegroundRole:
      return QBrush(ColorFromRef(layout.clrHeaderText));
    default:
      return QVariant();
  }
}

void CCTComVirtualRecord::Reset(int rows, int columns) {
  beginResetModel();
  m_nRows = rows;
  m_nColumns = columns;
  endResetModel();
}

void CCTComVirtualRecord::RowsChanged(const std::vector<size_t>& rows) {
  if (m_nColumns == 0) return;
  // Neighbouring rows go out as one range.
  size_t i = 0;
  while (i < rows.size()) {
    size_t first = rows[i];
    size_t last = first;
    while (i + 1 < rows.size() && rows[i + 1] <= last + 1) last = rows[++i];
    ++i;
    if (first >= static_cast<size_t>(m_nRows)) break;
    if (last >= static_cast<size_t>(m_nRows)) last = static_cast<size_t>(m_nRows) - 1;
    emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), m_nColumns - 1));
  }
}

void CCTComVirtualRecord::AllChanged() {
  if (m_nRows == 0 || m_nColumns == 0) return;
  emit dataChanged(index(0, 0), index(m_nRows - 1, m_nColumns - 1));
}
