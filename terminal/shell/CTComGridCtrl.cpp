#include "CTComGridCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QPalette>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "CTComReportControl.h"
#include "CTComVirtualRecord.h"
#include "GbkText.h"
#include "GridReportShared.h"
#include "TGridColumeConfig.h"
#include "UiHelpers.h"

namespace {

// Timer numbers of the generic grids: one counter for the process.
int g_nextTimerId = 111;

// The shortest repaint period, used for a period of 0 (a 0 ms timer would
// spin the GUI thread).
constexpr int kShortestPeriodMs = 10;

}  // namespace

CCTComGridCtrl::CCTComGridCtrl()
    : CGridCtrlBase(GridLayoutOptions(), 0),
      m_pReport(new CCTComReportControl),
      m_pRecord(new CCTComVirtualRecord(this)) {
  m_pReport->SetGrid(this);
  m_pReport->setModel(m_pRecord);
  m_pReport->hide();
}

CCTComGridCtrl::~CCTComGridCtrl() {
  SaveConfigList();
  if (!m_pReport.isNull()) {
    CCTComReportControl* report = m_pReport.data();
    report->SetGrid(nullptr);
    delete report;
  }
  delete m_pRecord;
}

CCTComReportControl* CCTComGridCtrl::GetReportCtrl() const { return m_pReport.data(); }

// --- layout files ---

const QHeaderView* CCTComGridCtrl::ReportHeader() const {
  return m_pReport.isNull() ? nullptr : m_pReport->GetHeader();
}

// --- window ---

bool CCTComGridCtrl::Create(int nID, QWidget* pParent, int bRows, int nOption, int nElapse, int nHorzGridStyle,
                            int nVertGridStyle, COLORREF clrGridLine) {
  if (pParent == nullptr || !m_bLayoutLoaded || m_pReport.isNull()) return false;
  if (m_bCreated) return true;
  // Without the user's layout the grid still gets its columns: the defaults.
  TakeDefaultsUnlessUserLayout();
  m_bRows = bRows;
  m_nElapse = nElapse;
  CCTComReportControl* report = m_pReport.data();

  PlaceGridReport(report, pParent, nID);

  report->SetGridLines(nHorzGridStyle, nVertGridStyle, clrGridLine);
  SetUpGridWindow(report, report->GetHeader(), nOption, m_current.clrBack, false);

  m_nTimerId = g_nextTimerId++;
  // The timer runs from a change until it is drawn: an idle grid costs nothing.
  report->StartRepaintTimer(m_nTimerId, nElapse > 0 ? nElapse : kShortestPeriodMs);

  m_bCreated = true;
  ApplyLayout();

  // Keys registered before without a row of their own get an empty one.
  const int used = std::max(1, m_current.nColumnsUsed);
  for (const std::string& key : std::set<std::string>(m_keys)) {
    if (m_rows.Has(key)) continue;
    std::vector<Grid_Cell_tag> cells(static_cast<size_t>(used));
    cells[0].strText = key;
    for (size_t i = 1; i < cells.size(); ++i) cells[i].cType = 'N';
    SetRow(key, cells, 1);
  }
  report->show();
  Rebuild(1);
  return true;
}

void CCTComGridCtrl::BuildColumns() {
  if (!m_bCreated || m_pReport.isNull()) return;
  CCTComReportControl* report = m_pReport.data();
  CCTComReportHeader* header = report->GetHeader();
  m_pRecord->Reset(static_cast<int>(m_rows.Size()), static_cast<int>(m_current.vecItems.size()));
  ApplyGridColumns(header, m_current, false);
  // The rows stay sorted when the layout is applied again: so do the arrow
  // and the columns' flags.
  if (m_bColumnsBuilt)
    header->KeepSortState();
  else
    header->ResetSortState();
  // Rows sorted before the window was made show their arrow too.
  if (m_rows.IsSorted()) header->ShowSortState(m_nSortColumn, m_rows.SortDescending());
  m_bColumnsBuilt = true;
}

void CCTComGridCtrl::ApplyLayout() {
  GridWidenShownColumns(m_current, m_options.fFitFactor);
  MakeRowFont(m_current.nFontSize);
  if (!m_bCreated || m_pReport.isNull()) return;
  m_pReport->SetRowHeight(m_current.nFontSize);
  BuildColumns();
  Rebuild(1);
}

void CCTComGridCtrl::SyncColumnOrder() {
  SyncLayoutFromReport();
  Rebuild(1);
}

// --- rows ---

void CCTComGridCtrl::SetRow(const std::string& key, std::vector<Grid_Cell_tag>& cells, int bInsertTop) {
  if (cells.empty()) return;
  // A row sent again as it shows (a fund answer of an idle account) wakes nothing.
  if (m_rows.Shows(key, cells)) return;
  m_keys.insert(key);
  Grid_Cell_tag keyCell;
  keyCell.strText = key;
  cells.insert(cells.begin(), keyCell);
  m_rows.SetRow(key, GridRow(cells), bInsertTop == 1);
  m_bDirty = true;
  if (m_bCreated && !m_bReportGone && !m_pReport.isNull()) m_pReport->WakeRepaintTimer();
}

int CCTComGridCtrl::DeleteRow(const std::string& key) {
  m_keys.erase(key);
  if (m_rows.DeleteRow(key)) Rebuild(1);
  return 1;
}

void CCTComGridCtrl::DeleteAllRows() {
  m_rows.DeleteAllRows();
  Rebuild(1);
}

void CCTComGridCtrl::GetRow(unsigned int index, std::vector<Grid_Cell_tag>& out) const {
  const GridRow* row = m_rows.RowAt(index);
  if (row != nullptr) out = *row;
}

int CCTComGridCtrl::GetFocusedRowIndex() const { return m_rows.FocusIndex(); }

void CCTComGridCtrl::SetFocusRow(int rowIndex, int topRow) {
  const int rows = static_cast<int>(m_rows.Size());
  if (rowIndex >= 0 && rowIndex < rows) m_rows.SetFocusIndex(rowIndex);
  if (m_bCreated && !m_pReport.isNull()) {
    if (topRow >= 0 && topRow < rows) m_pReport->SetTopRow(topRow);
    m_pReport->viewport()->update();
  }
}

void CCTComGridCtrl::SortByColumn(const std::string& caption, int bDescending) {
  m_rows.Sort(SortColumnOfCaption(caption), bDescending != 0);
  // The arrow shows the order the rows are in, whoever asked for it.
  if (m_bCreated && !m_pReport.isNull()) m_pReport->GetHeader()->ShowSortState(m_nSortColumn, bDescending != 0);
  Rebuild(1);
}

int CCTComGridCtrl::FindColumnByIndex(int position) const { return FindGridColumnByIndex(m_current, position); }

void CCTComGridCtrl::Rebuild(int bForce) {
  if (!m_pReport.isNull()) m_pReport->StopRepaintTimer();  // nothing left after this
  if (!m_bDirty && !bForce) return;
  if (!m_bCreated || m_bReportGone || m_pReport.isNull()) {
    m_rows.ClearChanges();
    m_bDirty = false;
    return;
  }
  CCTComReportControl* report = m_pReport.data();
  const int rows = static_cast<int>(m_rows.Size());
  const int columns = static_cast<int>(m_current.vecItems.size());
  if (!ResetGridRecordIfReshaped(report, m_pRecord, m_rows.StructureChanged(), rows, columns)) {
    if (bForce)
      m_pRecord->AllChanged();
    else
      m_pRecord->RowsChanged(m_rows.ChangedRows());
  }
  m_rows.ClearChanges();
  m_bDirty = false;
}

// --- commands ---

void CCTComGridCtrl::OpenTableSettings() {
  if (!m_bCreated || m_pReport.isNull()) return;
  SyncLayoutFromReport();
  CTGridColumeConfig dialog(this, m_pReport.data());
  if (dialog.exec() == QDialog::Accepted) ApplyLayout();
}
