// The one model behind a generic grid's report: it answers every cell from
// the grid's rows and layout, so no row or cell has an object of its own.
// GBK texts become QString here. GUI thread only; owned by its grid.
#pragma once

#include <vector>

#include "GridReportShared.h"

class CCTComGridCtrl;

class CCTComVirtualRecord : public CGridRecordBase {
  Q_OBJECT
 public:
  explicit CCTComVirtualRecord(CCTComGridCtrl* grid);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Reset (rows x columns laid out again) and AllChanged come from the base.
  // Only these display rows were replaced.
  void RowsChanged(const std::vector<size_t>& rows);

 private:
  CCTComGridCtrl* m_pGrid;
};
