/*
 * Holds a quote grid's rows and keeps a report view, its record model and the owner's horizontal
 * scroll bar in step with them. Rows live in m_rows as cell vectors keyed by contract code, with
 * the code cell in front; m_shown holds every code added, even before Create. Writers go through
 * SetRow, which either refreshes at once or sets m_bChanged and wakes the report's repaint timer.
 * Refresh then resets or repaints the record and clears the change marks. Create needs a loaded
 * layout; it places the report and builds the add-contract box, the picker and the bar wiring,
 * while MoveWindow, OnHScroll and SyncScrollBar keep bar range, bar value and report offset equal.
 */
#include "CTQoTGridCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "CTQoTAddContractDlg.h"
#include "CTQoTReportControl.h"
#include "CTQoTSelectContractDlg.h"
#include "CTQoTVirtualRecord.h"
#include "GbkText.h"
#include "GridReportShared.h"
#include "HLAddContractEdit.h"
#include "UiHelpers.h"

namespace {

// Timer numbers of the quote reports: one counter for the process.
int g_nextQuoteTimerId = 111;

// Repaint period used when Create gets zero or less.
constexpr int kShortestPeriodMs = 10;
// Height of the strip that holds the add-contract box and the scroll bar.
constexpr int kBarHeight = 22;
// Pixels moved by one line step of the bar.
constexpr int kLineStep = 100;

}  // namespace

CCTQoTGridCtrl::CCTQoTGridCtrl()
    : CGridCtrlBase(QuoteLayoutOptions(), 1),
      m_pReport(new CCTQoTReportControl),
      m_pRecord(new CCTQoTVirtualRecord(this)) {
  // The report knows its grid and shows the record's rows; it stays hidden until Create places it.
  m_pReport->SetGrid(this);
  m_pReport->setModel(m_pRecord);
  m_pReport->hide();
}

CCTQoTGridCtrl::~CCTQoTGridCtrl() {
  // The layout is saved while the report and its columns still exist.
  SaveConfigList();
  if (!m_pReport.isNull()) {
    CCTQoTReportControl* report = m_pReport.data();
    // Detached before deletion so the report no longer refers to the grid.
    report->SetGrid(nullptr);
    delete report;
  }
  // A QPointer reads null for a widget already destroyed with its parent, so that delete becomes a
  // delete of null instead of a second delete.
  delete m_pPicker.data();
  delete m_pBox.data();
  delete m_pRecord;
}

CCTQoTReportControl* CCTQoTGridCtrl::GetReportCtrl() const { return m_pReport.data(); }
CCTQoTAddContractDlg* CCTQoTGridCtrl::GetAddContractDlg() const { return m_pBox.data(); }
CCTQoTSelectContractDlg* CCTQoTGridCtrl::GetPicker() const { return m_pPicker.data(); }
QScrollBar* CCTQoTGridCtrl::GetScrollBar() const { return m_pBar.data(); }

const QHeaderView* CCTQoTGridCtrl::ReportHeader() const {
  return m_pReport.isNull() ? nullptr : m_pReport->GetHeader();
}

int CCTQoTGridCtrl::GetBoxWidth() const { return m_pBox.isNull() ? 0 : m_pBox->width(); }

// --- window ---

bool CCTQoTGridCtrl::Create(int nID, QWidget* pParent, int bKeyed, int nOption, QScrollBar* pScrollBar, int nElapseMs) {
  if (pParent == nullptr || !m_bLayoutLoaded || m_pReport.isNull()) return false;
  // A repeated call succeeds without building a second box, picker or timer.
  if (m_bCreated) return true;
  TakeDefaultsUnlessUserLayout();
  m_nElapse = nElapseMs;
  m_bKeyed = bKeyed;
  m_pBar = pScrollBar;
  m_pParent = pParent;
  CCTQoTReportControl* report = m_pReport.data();

  PlaceGridReport(report, pParent, nID);

  SetUpGridWindow(report, report->GetHeader(), nOption, m_current.clrBack, true);

  // Each grid takes the next number from the process-wide counter.
  m_nTimerId = g_nextQuoteTimerId++;
  // A zero or negative period falls back to 10 ms.
  report->StartRepaintTimer(m_nTimerId, nElapseMs > 0 ? nElapseMs : kShortestPeriodMs);
  m_bCreated = true;
  ApplyLayout();
  report->show();

  // Codes shown before the window existed get their empty rows.
  for (const std::string& code : std::set<std::string>(m_shown)) {
    if (m_rows.Has(code)) continue;
    QuoteRow row = EmptyQuoteRow(code, m_current.nColumnsUsed + 1);
    SetRow(code, row, 1, 1);
  }
  // A final forced refresh also covers the case with no codes at all.
  Refresh(1);

  // The add-contract box at the left of the bar's strip, the bar after it.
  m_pBox = new CCTQoTAddContractDlg(pParent);
  // SetLayout(22, 0.4) makes the box 108 wide; the parent is the receiver, so contracts added in
  // the box reach the owner.
  m_pBox->SetLayout(kBarHeight, 0.4f, pParent);
  const int parentWidth = pParent->width();
  // Half the parent's height is only a starting place; MoveWindow later puts box and bar at the
  // report's bottom edge.
  const int barY = pParent->height() / 2;
  m_pBox->setGeometry(m_nFrozenWidth, barY, m_pBox->width(), kBarHeight);
  m_pBox->show();
  if (!m_pBar.isNull()) {
    QScrollBar* bar = m_pBar.data();
    bar->setOrientation(Qt::Horizontal);
    // The bar starts where the frozen columns and the box end.
    const int x = m_nFrozenWidth + GetBoxWidth();
    bar->setGeometry(x, barY, std::max(0, parentWidth - x), kBarHeight);
    bar->setSingleStep(kLineStep);
    UpdateScrollRange();
    // Moving the bar moves the report, and an equal offset is not set again; the report is the
    // connection's context, so the connection ends with the report.
    QObject::connect(bar, &QScrollBar::valueChanged, report, [this](int value) {
      if (HasReport() && m_pReport->GetHorzOffset() != value) m_pReport->SetHorzOffset(value);
    });
  }
  // The picker, hidden until the box's icon opens it: it posts a picked
  // contract to the owner and types into the box's edit.
  m_pPicker = new CCTQoTSelectContractDlg(pParent);
  // The owner handle is read here, which is why SetMessageOwner must come before Create.
  m_pPicker->m_hOwnerWnd = m_hOwner;
  m_pPicker->m_hCharTarget = m_pBox->GetEdit();
  m_pBox->SetPicker(m_pPicker.data());
  std::vector<Select_Contract_Item_tag> shown;
  // The picker is told which codes are already shown.
  for (const std::string& code : m_shown) shown.push_back(MakeSelectContractItem(code));
  m_pPicker->SetShownContracts(shown);
  return true;
}

void CCTQoTGridCtrl::BuildColumns() {
  if (!HasReport()) return;
  CCTQoTReportControl* report = m_pReport.data();
  CCTQoTReportHeader* header = report->GetHeader();
  // The record is reset to the current row and column-item counts before the header's columns
  // change.
  m_pRecord->Reset(static_cast<int>(m_rows.Size()), static_cast<int>(m_current.vecItems.size()));
  ApplyGridColumns(header, m_current, true);
  header->ResetSortState();
}

void CCTQoTGridCtrl::ApplyLayout() {
  GridWidenShownColumns(m_current, m_options.fFitFactor);
  // A non-positive font size becomes 20; the same value is used as the row height below.
  if (m_current.nFontSize <= 0) m_current.nFontSize = 20;
  MakeRowFont(m_current.nFontSize);
  if (!HasReport()) return;
  m_pReport->SetRowHeight(m_current.nFontSize);
  BuildColumns();
  Refresh(1);
  // Widths and visibility changed: the bar's range follows at once.
  m_pReport->updateGeometries();
  UpdateScrollRange();
}

void CCTQoTGridCtrl::SyncColumnOrder() {
  // Reads the column order back from the report before redrawing.
  SyncLayoutFromReport();
  Refresh(1);
}

// --- contracts and rows ---

void CCTQoTGridCtrl::PickerTake(const std::string& code) {
  if (!m_pPicker.isNull()) m_pPicker->TakeContract(MakeSelectContractItem(code));
}

void CCTQoTGridCtrl::PickerReturn(const std::string& code, const std::string& name) {
  if (!m_pPicker.isNull()) m_pPicker->ReturnContract(MakeSelectContractItem(code, name));
}

void CCTQoTGridCtrl::AddContract(const std::string& code) {
  // A code already shown is ignored, so the picker is not asked twice.
  if (m_shown.count(code) != 0) return;
  PickerTake(code);
  m_shown.insert(code);
  QuoteRow row = EmptyQuoteRow(code, m_current.nColumnsUsed + 1);
  // The top row is read before the insert: with row 5 at the top, the new row lands at index 0 and
  // the old row 5 becomes 6, so SetTopRow(6) keeps the same rows in view.
  const int top = HasReport() ? m_pReport->GetTopRow() : 0;
  SetRow(code, row, 1, 1);
  if (!HasReport()) return;
  // The rows that were in view stay in view.
  m_pReport->setFocus();
  m_pReport->SetTopRow(top + 1);
  if (QWidget* parent = m_pReport->parentWidget()) parent->update();
}

void CCTQoTGridCtrl::RemoveContract(const std::string& code, const std::string& name) {
  // The code leaves m_shown and goes back to the picker even when it had no row; the grid
  // refreshes only when a row was actually removed.
  m_shown.erase(code);
  PickerReturn(code, name);
  if (m_rows.Remove(code)) Refresh(1);
}

void CCTQoTGridCtrl::RemoveAllContracts() {
  // Each code goes back to the picker with an empty name.
  for (const std::string& code : m_rows.Codes()) RemoveContract(code, std::string());
}

void CCTQoTGridCtrl::UpdateQuote(Quote_Item_tag item, int bInsertTop) {
  QuoteRow row = BuildQuoteRow(item);
  // strnlen bounds the code by the field's size, so a field filled to its end still yields a code.
  const std::string code(item.szContract, strnlen(item.szContract, sizeof item.szContract));
  // Not refreshed now: the row waits for the next Refresh or the repaint timer.
  SetRow(code, row, 0, bInsertTop);
}

void CCTQoTGridCtrl::SetRow(const std::string& code, std::vector<Quote_Cell_tag>& row, int bRefreshNow,
                            int bInsertTop) {
  // An empty row is dropped, and its code is not marked shown.
  if (row.empty()) return;
  m_shown.insert(code);
  // The key cell holds the code; afterwards the caller's vector also has it in front.
  Quote_Cell_tag key;
  key.strText = code;
  key.cType = 'C';
  key.clrText = 0xFFFFFF;
  key.bUseColor = 0;
  row.insert(row.begin(), key);
  // Only the value 1 of bInsertTop counts as insert-on-top.
  m_rows.Set(code, QuoteRow(row), bInsertTop == 1);
  if (bRefreshNow != 0) {
    Refresh(1);
  } else {
    // Deferred: the change is marked and the repaint timer woken to show it later.
    m_bChanged = true;
    if (HasReport()) m_pReport->WakeRepaintTimer();
  }
}

bool CCTQoTGridCtrl::Refresh(int bForce) {
  // Nothing waits after this: the repaint timer sleeps until the next change.
  if (!m_pReport.isNull()) m_pReport->StopRepaintTimer();
  if (!m_bChanged && bForce == 0) return false;
  if (!HasReport()) {
    // Without a report the change marks are dropped, so these changes are never shown later; the
    // rows themselves stay.
    m_rows.ClearChanges();
    m_bChanged = false;
    return false;
  }
  CCTQoTReportControl* report = m_pReport.data();
  const int rows = static_cast<int>(m_rows.Size());
  const int columns = static_cast<int>(m_current.vecItems.size());
  // A change in the row set or shape resets the record; otherwise only its values are reported
  // changed, as after quotes update existing rows.
  if (!ResetGridRecordIfReshaped(report, m_pRecord, m_rows.StructureChanged(), rows, columns)) m_pRecord->AllChanged();
  m_rows.ClearChanges();
  m_bChanged = false;
  return true;
}

void CCTQoTGridCtrl::GetRow(unsigned int index, std::vector<Quote_Cell_tag>& out) const {
  const QuoteRow* row = m_rows.RowAt(index);
  if (row != nullptr) out = *row;
}

int CCTQoTGridCtrl::FindColumnByIndex(int position) const { return FindGridColumnByIndex(m_current, position); }

void CCTQoTGridCtrl::SortByColumn(const std::string& caption, int bDescending) {
  m_rows.Sort(SortColumnOfCaption(caption), bDescending != 0);
  Refresh(1);
}

void CCTQoTGridCtrl::MoveRow(const std::string& fromCode, const std::string& toCode, int bAfter) {
  // Moving a row onto itself changes nothing but still refreshes.
  if (fromCode != toCode) m_rows.Move(fromCode, toCode, bAfter != 0);
  Refresh(1);
}

// --- placement and scrolling ---

int CCTQoTGridCtrl::VisibleOverflow() const {
  if (!HasReport()) return 0;
  // Zero when the columns fit: a total of 500 in a 600 viewport gives 0, a total of 900 gives 300.
  return std::max(0, m_pReport->GetTotalWidth() - m_pReport->viewport()->width());
}

void CCTQoTGridCtrl::SetScrollRange(int pageWidth, int maximum) {
  if (m_pBar.isNull()) return;
  QScrollBar* bar = m_pBar.data();
  // The page is at least 1 and the maximum is the content less the page; signals are blocked so a
  // value clamped by the new range does not scroll the report.
  const int page = std::max(1, pageWidth);
  const QSignalBlocker block(bar);
  bar->setPageStep(page);
  bar->setRange(0, std::max(0, maximum - page));
}

void CCTQoTGridCtrl::UpdateScrollRange() {
  if (m_pBar.isNull() || !HasReport()) return;
  // Against what the viewport shows (the report's frame and vertical bar
  // take their share), so the last column can be scrolled fully into view.
  const int page = std::max(1, m_pReport->viewport()->width());
  const int overflow = VisibleOverflow();
  // Example: viewport 600 and overflow 300 give page 600 and maximum 900, so the bar runs from 0
  // to 300 and is shown.
  SetScrollRange(page, page + overflow);
  m_pBar->setVisible(overflow > 0);
}

void CCTQoTGridCtrl::MoveWindow(int left, int top, int right, int bottom) {
  if (!HasReport()) return;
  CCTQoTReportControl* report = m_pReport.data();
  // Negative sizes are clamped to zero.
  report->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
  // The frozen width is measured after the report takes its new geometry.
  m_nFrozenWidth = report->GetFrozenWidth();
  const int boxWidth = GetBoxWidth();
  if (!m_pBar.isNull()) {
    QScrollBar* bar = m_pBar.data();
    const int x = m_nFrozenWidth + boxWidth;
    // Bar and box sit under the report at y bottom; for example, right 800, frozen 150, box 108
    // and reserve 60 give the bar x 258 and width 482.
    bar->setGeometry(x, bottom, std::max(0, right - x - m_nBarReserve), kBarHeight);
    UpdateScrollRange();
    // The report follows the bar's value after the range update may have clamped it.
    if (bar->value() != report->GetHorzOffset()) report->SetHorzOffset(bar->value());
  }
  if (!m_pBox.isNull()) m_pBox->setGeometry(m_nFrozenWidth, bottom, boxWidth, kBarHeight);
}

void CCTQoTGridCtrl::OnHScroll(int nSBCode, int nPos, QScrollBar* pScrollBar) {
  // Messages from any other bar are ignored.
  if (m_pBar.isNull() || pScrollBar != m_pBar.data()) return;
  QScrollBar* bar = m_pBar.data();
  const int before = bar->value();
  int position = before;
  switch (nSBCode) {
    case SB_LINELEFT:
      position -= kLineStep;
      break;
    case SB_LINERIGHT:
      position += kLineStep;
      break;
    case SB_PAGELEFT:
      position -= bar->pageStep();
      break;
    case SB_PAGERIGHT:
      position += bar->pageStep();
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      position = nPos;
      break;
    default:
      break;
  }
  // Clamped to the bar's range: at value 250 with maximum 300, a line right asks for 350 and gets
  // 300; unknown codes leave the value as it was.
  position = std::max(bar->minimum(), std::min(bar->maximum(), position));
  bar->setValue(position);
  // The report moves only when the value really changed.
  if (bar->value() != before && HasReport()) m_pReport->SetHorzOffset(bar->value());
}

void CCTQoTGridCtrl::SyncScrollBar(int position) {
  if (m_pBar.isNull() || !HasReport()) return;
  QScrollBar* bar = m_pBar.data();
  UpdateScrollRange();
  // Blocked so setting the value does not send the report back its own offset.
  const QSignalBlocker block(bar);
  bar->setValue(position);
  bar->update();
}

void CCTQoTGridCtrl::CheckFrozenWidth() {
  if (!HasReport()) return;
  const int frozen = m_pReport->GetFrozenWidth();
  // An unchanged width posts nothing.
  if (frozen == m_nFrozenWidth) return;
  m_nFrozenWidth = frozen;
  // The owner's size handler lays the grid out again.
  if (QWidget* parent = m_pReport->parentWidget())
    QCoreApplication::postEvent(parent, new QResizeEvent(parent->size(), parent->size()));
}

// --- commands ---

void CCTQoTGridCtrl::OpenColumnSettings() {
  if (!HasReport()) return;
  // The dialog starts from the layout the report shows now.
  SyncLayoutFromReport();
  const int previous = m_current.nFontSize;
  CQuotGridColumeSetDlg dialog(this, m_pReport.data());
  // On anything but Accepted the layout is not reapplied.
  if (dialog.exec() != QDialog::Accepted) return;
  // The rows are measured by the size: a box without one keeps the last.
  if (m_current.nFontSize <= 0) m_current.nFontSize = previous;
  ApplyLayout();
}
