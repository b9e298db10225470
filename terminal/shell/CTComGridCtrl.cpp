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
#include "TGridColumeConfig.h"
#include "UiHelpers.h"

namespace {

// Timer numbers of the generic grids: one counter for the process.
int g_nextTimerId = 111;

// The shortest repaint period, used for a period of 0 (a 0 ms timer would
// spin the GUI thread).
constexpr int kShortestPeriodMs = 10;

// Layout messages: a box while the application runs; once it is gone (grids
// destroyed late), the log.
void ShowLayoutMessage(const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && !QCoreApplication::closingDown())
    KMessageBox(nullptr, text);
  else
    GuiLog(text);
}

}  // namespace

CCTComGridCtrl::CCTComGridCtrl() : m_pReport(new CCTComReportControl), m_pRecord(new CCTComVirtualRecord(this)) {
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

void CCTComGridCtrl::MakeRowFont(int fontSize) {
  const Grid_Font_tag spec = GridRowFont(fontSize, m_options);
  QFont font = MakeFont(QString::fromStdString(spec.strFace), spec.nHeight, spec.nWeight);
  // The rule gives an average character width; the stretch gets the face there.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && spec.nWidth > 0) {
    const int average = QFontMetrics(font).averageCharWidth();
    if (average > 0) font.setStretch(std::max(50, std::min(200, spec.nWidth * 100 / average)));
  }
  m_rowFont = font;
  m_current.pFont = &m_rowFont;
  m_working.pFont = &m_rowFont;
  m_default.pFont = &m_rowFont;
}

int CCTComGridCtrl::LoadConfigList(const std::string& file, const std::string& gridName, int bFitCaption) {
  m_strLayoutPath = GridLayoutPath(file);
  m_strGridName = gridName;
  const int ok = LoadGridLayout(m_strLayoutPath, gridName, bFitCaption == 1, GridLayoutKind::User, m_options,
                                m_current, ShowLayoutMessage);
  if (!ok) return 0;
  MakeRowFont(m_current.nFontSize);
  m_bUserLayoutLoaded = true;
  m_bLayoutLoaded = true;
  return 1;
}

int CCTComGridCtrl::LoadConfigListDef(const std::string& file, const std::string& gridName, int bFitCaption) {
  m_strGridName = gridName;
  const int ok = LoadGridLayout(GridLayoutPath(file), gridName, bFitCaption == 1, GridLayoutKind::Default, m_options,
                                m_default, ShowLayoutMessage);
  if (!ok) return 0;
  m_default.pFont = &m_rowFont;
  m_bDefaultLayoutLoaded = true;
  m_bLayoutLoaded = true;
  return 1;
}

void CCTComGridCtrl::SyncLayoutFromReport() {
  if (!m_bCreated || m_bReportGone || m_pReport.isNull()) return;
  const CCTComReportHeader* header = m_pReport->GetHeader();
  std::vector<GridReportColumn> columns;
  for (int k = 0; k < header->count(); ++k)
    columns.push_back(GridReportColumn{k, header->visualIndex(k), header->isSectionHidden(k) ? 0 : header->sectionSize(k)});
  ApplyReportColumns(m_current, columns);
}

void CCTComGridCtrl::SaveConfigList() {
  if (m_strLayoutPath.empty()) return;  // never loaded
  SyncLayoutFromReport();
  SaveGridLayout(m_strLayoutPath, m_strGridName, m_current, ShowLayoutMessage);
}

void CCTComGridCtrl::OnReportDestroyed() {
  // The owner's window went first: keep what the report showed for the save.
  SyncLayoutFromReport();
  m_bReportGone = true;
}

// --- window ---

int CCTComGridCtrl::Create(int nID, QWidget* pParent, int bRows, int nOption, int nElapse, int nHorzGridStyle,
                           int nVertGridStyle, COLORREF clrGridLine) {
  if (pParent == nullptr || !m_bLayoutLoaded || m_pReport.isNull()) return 0;
  if (m_bCreated) return 1;
  // Without the user's layout the grid still gets its columns: the defaults.
  if (!m_bUserLayoutLoaded && m_bDefaultLayoutLoaded) {
    m_current = m_default;
    MakeRowFont(m_current.nFontSize);
  }
  m_bRows = bRows;
  m_nElapse = nElapse;
  CCTComReportControl* report = m_pReport.data();

  // The report takes the place of the owner's placeholder with that id.
  const QString id = QString::number(nID);
  QWidget* placeholder = nullptr;
  for (QWidget* child : pParent->findChildren<QWidget*>(id))
    if (child != report) {
      placeholder = child;
      break;
    }
  if (placeholder != nullptr) {
    QWidget* host = placeholder->parentWidget();
    report->setParent(host);
    report->setGeometry(placeholder->geometry());
    // The layout hands back the placeholder's item, which is ours to free.
    if (host != nullptr && host->layout() != nullptr) delete host->layout()->replaceWidget(placeholder, report);
    placeholder->setObjectName(QString());
    placeholder->hide();
  } else {
    report->setParent(pParent);
  }
  report->setObjectName(id);

  CCTComReportHeader* header = report->GetHeader();
  header->setFont(SongFont(13, 700));
  header->SetSortable(nOption != 0);
  report->SetGridLines(nHorzGridStyle, nVertGridStyle, clrGridLine);
  QPalette palette = report->palette();
  palette.setColor(QPalette::Base, ColorFromRef(m_current.clrBack));
  palette.setColor(QPalette::Text, Qt::black);
  report->setPalette(palette);

  m_nTimerId = g_nextTimerId++;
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
  return 1;
}

void CCTComGridCtrl::BuildColumns() {
  if (!m_bCreated || m_pReport.isNull()) return;
  CCTComReportControl* report = m_pReport.data();
  CCTComReportHeader* header = report->GetHeader();
  m_pRecord->Reset(static_cast<int>(m_rows.Size()), static_cast<int>(m_current.vecItems.size()));
  for (size_t k = 0; k < m_current.vecItems.size(); ++k) {
    const Grid_Item_tag& item = m_current.vecItems[k];
    const int logical = static_cast<int>(k);
    const bool shown = item.bVisible == 1;
    header->setSectionHidden(logical, !shown);
    if (shown) header->resizeSection(logical, std::max(1, item.nWidth));
  }
  const std::vector<int> order = GridDisplayOrder(m_current);
  for (size_t i = 0; i < order.size(); ++i) {
    const int from = header->visualIndex(order[i]);
    if (from != static_cast<int>(i)) header->moveSection(from, static_cast<int>(i));
  }
  header->ResetSortState();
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
  m_keys.insert(key);
  Grid_Cell_tag keyCell;
  keyCell.strText = key;
  cells.insert(cells.begin(), keyCell);
  m_rows.SetRow(key, GridRow(cells), bInsertTop == 1);
  m_bDirty = true;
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
  for (size_t k = 0; k < m_current.vecItems.size(); ++k) {
    if (m_current.vecItems[k].strCaption == caption) {
      m_nSortColumn = static_cast<int>(k);
      break;
    }
  }
  m_rows.Sort(static_cast<size_t>(m_nSortColumn + 1), bDescending != 0);
  Rebuild(1);
}

int CCTComGridCtrl::FindColumnByIndex(int position) const { return FindGridColumnByIndex(m_current, position); }

void CCTComGridCtrl::Rebuild(int bForce) {
  if (!m_bDirty && !bForce) return;
  if (!m_bCreated || m_bReportGone || m_pReport.isNull()) {
    m_rows.ClearChanges();
    m_bDirty = false;
    return;
  }
  CCTComReportControl* report = m_pReport.data();
  const int rows = static_cast<int>(m_rows.Size());
  const int columns = static_cast<int>(m_current.vecItems.size());
  if (m_rows.StructureChanged() || m_pRecord->rowCount() != rows || m_pRecord->columnCount() != columns) {
    const int top = report->GetTopRow();
    m_pRecord->Reset(rows, columns);
    report->doItemsLayout();
    report->SetTopRow(top);
  } else if (bForce) {
    m_pRecord->AllChanged();
  } else {
    m_pRecord->RowsChanged(m_rows.ChangedRows());
  }
  m_rows.ClearChanges();
  m_bDirty = false;
}

// --- commands ---

void CCTComGridCtrl::RestoreDefaultSettings() {
  if (!m_bDefaultLayoutLoaded) return;
  m_current = m_default;
  ApplyLayout();
}

void CCTComGridCtrl::OpenTableSettings() {
  if (!m_bCreated || m_pReport.isNull()) return;
  SyncLayoutFromReport();
  CTGridColumeConfig dialog(this, m_pReport.data());
  if (dialog.exec() == QDialog::Accepted) ApplyLayout();
}
