// The one model behind a generic grid's report: it answers every cell from
// the grid's rows and layout, so no row or cell has an object of its own.
// GBK texts become QString here. GUI thread only; owned by its grid.
#pragma once

#include <QAbstractTableModel>

#include <vector>

class CCTComGridCtrl;

class CCTComVirtualRecord : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CCTComVirtualRecord(CCTComGridCtrl* grid);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The rows were added, removed or reordered, or the columns changed: the
  // view lays itself out again for rows x columns.
  void Reset(int rows, int columns);
  // Only these display rows were replaced.
  void RowsChanged(const std::vector<size_t>& rows);
  // Everything shown may look different (focus, colours).
  void AllChanged();

 private:
  CCTComGridCtrl* m_pGrid;
  int m_nRows = 0;
  int m_nColumns = 0;
};
