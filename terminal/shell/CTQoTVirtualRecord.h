// The one model behind a quote grid's report: every cell's text, colours,
// font and alignment come from the grid's rows and current layout, so no row
// or cell has an object of its own. GBK texts become QString here. A number
// cell is formatted once per value and then served from the cell.
// GUI thread only; owned by its grid.
#pragma once

#include <QAbstractTableModel>

class CCTQoTGridCtrl;

class CCTQoTVirtualRecord : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CCTQoTVirtualRecord(CCTQoTGridCtrl* grid);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Rows were added, removed or reordered, or the columns changed.
  void Reset(int rows, int columns);
  // Every shown cell may have changed.
  void AllChanged();

 private:
  CCTQoTGridCtrl* m_pGrid;
  int m_nRows = 0;
  int m_nColumns = 0;
};
