// The one model behind a quote grid's report: every cell's text, colours,
// font and alignment come from the grid's rows and current layout, so no row
// or cell has an object of its own. GBK texts become QString here. A number
// cell is formatted once per value and then served from the cell.
// GUI thread only; owned by its grid.
#pragma once

#include "GridReportShared.h"

class CCTQoTGridCtrl;

class CCTQoTVirtualRecord : public CGridRecordBase {
  Q_OBJECT
 public:
  explicit CCTQoTVirtualRecord(CCTQoTGridCtrl* grid);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  CCTQoTGridCtrl* m_pGrid;
};
