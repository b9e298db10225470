/*
 * Implements the table view that shows a CCTComGridCtrl's model, together with its header and a
 * cell delegate. The header turns left clicks into SortByColumn calls, turns column drags into
 * SyncColumnOrder and opens the two-command menu on right release. The view keeps the key of the
 * pressed row rather than its index, so clicks and double clicks still name the right row when new
 * data moves it between presses. A timer flushes pending row changes through the grid's
 * Rebuild(0). Every call into the grid first checks m_pGrid, because SetGrid(nullptr) can detach
 * the grid at any time.
 */
#include "CTComReportControl.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "CTComGridCtrl.h"
#include "GridReportShared.h"
#include "UiHelpers.h"

namespace {

// Draws a cell from the model without focus frame or selection, then the
// grid lines the owner asked for.
class CGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit CGridCellDelegate(CCTComReportControl* report) : QStyledItemDelegate(report), m_pReport(report) {}

  // Plain cell first; lines are drawn over it only when a style is non-zero.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    PaintPlainGridCell(*this, painter, option, index);
    const int h = m_pReport->GetHorzGridStyle();
    const int v = m_pReport->GetVertGridStyle();
    if (h == 0 && v == 0) return;
    painter->save();
    const QRect r = option.rect;
    // Each cell draws only its bottom and right edges, so no edge is drawn twice.
    if (h != 0) {
      painter->setPen(Pen(h));
      painter->drawLine(r.bottomLeft(), r.bottomRight());
    }
    if (v != 0) {
      painter->setPen(Pen(v));
      painter->drawLine(r.topRight(), r.bottomRight());
    }
    painter->restore();
  }

 private:
  QPen Pen(int style) const {
    QPen pen(ColorFromRef(m_pReport->GetGridLineColor()));
    // Width 0 is a cosmetic pen: one pixel at any scale.
    pen.setWidth(0);
    switch (style) {
      case 1:
        pen.setStyle(Qt::DotLine);
        break;
      case 2:
        // Style 2 uses 2-on, 2-off dashes. Style 4 falls to solid, as does any unknown value;
        // SetGridLines has already mapped out-of-range styles to 0.
        pen.setDashPattern({2, 2});
        break;
      case 3:
        pen.setStyle(Qt::DashLine);
        break;
      default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
  }

  CCTComReportControl* m_pReport;
};

}  // namespace

// --- header ---

CCTComReportHeader::CCTComReportHeader(CCTComReportControl* report)
    : CGridReportHeaderBase(report, true), m_pReport(report) {}

bool CCTComReportHeader::SortFlag(int logical) const {
  // Sections beyond the stored flags count as true.
  return logical >= 0 && static_cast<size_t>(logical) < m_flags.size() ? m_flags[static_cast<size_t>(logical)] : true;
}

void CCTComReportHeader::mousePressEvent(QMouseEvent* event) {
  // A right press is swallowed so that the menu opens on the release.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QHeaderView::mousePressEvent(event);
    return;
  }
  LeftPress(event);
}

void CCTComReportHeader::mouseMoveEvent(QMouseEvent* event) {
  if (HoverMove(event)) return;
  const QPoint pos = event->position().toPoint();
  // The drop mark is made when the drag starts, then follows the pointer's x.
  if (DragStarts(pos)) EnsureDropMark();
  if (m_bDragging) ShowDropMarkAt(pos.x());
  event->accept();
}

void CCTComReportHeader::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    event->accept();
    m_pReport->ShowHeaderMenu(mapToGlobal(pos));
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QHeaderView::mouseReleaseEvent(event);
    return;
  }
  const LeftReleaseKind kind = LeftRelease(event);
  if (kind == LeftReleaseKind::DragEnded) {
    DeleteDropMark();
    // The pressed section is moved to the drop point, then the grid copies the report's new column
    // order into its layout items.
    DropPressedAt(pos.x());
    if (m_pGrid != nullptr) m_pGrid->SyncColumnOrder();
    return;
  }
  if (kind == LeftReleaseKind::Click) Click(m_nPressed);
}

void CCTComReportHeader::Click(int logical) {
  if (!m_bSortable || m_pGrid == nullptr) return;
  const Grid_Panel_tag& layout = m_pGrid->GetLayout();
  bool descending = true;
  // ToggleSortAt picks the direction; a false result means no sort at all.
  if (!ToggleSortAt(logical, layout, &descending)) return;
  // The grid shows the arrow of the sort it makes.
  const std::string caption = layout.vecItems[static_cast<size_t>(logical)].strCaption;
  m_pGrid->SortByColumn(caption, descending ? 1 : 0);
}

// --- report ---

CCTComReportControl::CCTComReportControl(QWidget* parent) : CGridReportViewBase(parent) {
  m_pHeader = new CCTComReportHeader(this);
  setHorizontalHeader(m_pHeader);
  SetUpGridReport(this, m_nRowHeight);
  // Horizontal scrolling moves by whole columns.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setItemDelegate(new CGridCellDelegate(this));

  m_pMenu = new QMenu(this);
  // The object names carry the command ids, so the menu and its actions can be found by number.
  m_pMenu->setObjectName(QString::number(IDR_GRID_HEADER_MENU));
  QAction* restore = m_pMenu->addAction(QStringLiteral("恢复默认设置"));
  restore->setObjectName(QString::number(ID_GRID_RESTORE_DEFAULTS));
  QAction* settings = m_pMenu->addAction(QStringLiteral("表格式设置"));
  settings->setObjectName(QString::number(ID_GRID_TABLE_SETTINGS));
  connect(restore, &QAction::triggered, this, &CCTComReportControl::OnRestoreDefaults);
  connect(settings, &QAction::triggered, this, &CCTComReportControl::OnTableSettings);

  // Each tick flushes the pending changes. The grid's Rebuild stops this timer, so it fires once
  // per burst of changes.
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_pGrid != nullptr) m_pGrid->Rebuild(0);
  });
}

CCTComReportControl::~CCTComReportControl() {
  // The timer is stopped first so no tick reaches the grid mid-destruction; the grid then learns
  // that its window is gone.
  m_timer.stop();
  if (m_pGrid != nullptr) m_pGrid->OnReportDestroyed();
}

void CCTComReportControl::SetGrid(CCTComGridCtrl* grid) {
  m_pGrid = grid;
  m_pHeader->SetGrid(grid);
  GridAttached(grid != nullptr);
}

int CCTComReportControl::RowFromPoint(const QPoint& viewportPos) const {
  // A point above the rows or a missing model gives -1; rowAt also gives -1 below the last row.
  if (viewportPos.y() < 0 || model() == nullptr) return -1;
  return rowAt(viewportPos.y());
}

int CCTComReportControl::ColumnFromPoint(const QPoint& viewportPos) const { return DisplayColumnAt(viewportPos.x()); }

void CCTComReportControl::SetGridLines(int horzStyle, int vertStyle, COLORREF color) {
  // A style outside 0 to 4 becomes 0, which means no line.
  m_nHorzStyle = (horzStyle >= 0 && horzStyle <= 4) ? horzStyle : 0;
  m_nVertStyle = (vertStyle >= 0 && vertStyle <= 4) ? vertStyle : 0;
  m_clrGridLine = color;
  viewport()->update();
}

void CCTComReportControl::ShowHeaderMenu(const QPoint& globalPos) { m_pMenu->popup(globalPos); }

void CCTComReportControl::OnRestoreDefaults() {
  if (m_pGrid != nullptr) m_pGrid->RestoreDefaultSettings();
}

void CCTComReportControl::OnTableSettings() {
  if (m_pGrid != nullptr) m_pGrid->OpenTableSettings();
}

void CCTComReportControl::Rebuild() {
  if (m_pGrid != nullptr) m_pGrid->Rebuild(1);
}

int CCTComReportControl::PressedRow() const {
  if (!m_bHasPressKey || m_pGrid == nullptr) return -1;
  // The key is looked up each time, so the result is the pressed row's current display position,
  // or -1 once that row is deleted.
  return m_pGrid->Rows().IndexOf(m_pressKey);
}

void CCTComReportControl::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  m_bLeftPressed = true;
  const quint64 time = event->timestamp();
  // The second press of a double click: the row is the one pressed first,
  // wherever rows that arrived meanwhile have put it.
  const bool second = m_bPressSeen && time >= m_pressTime &&
                      time - m_pressTime <= static_cast<quint64>(QApplication::doubleClickInterval()) &&
                      (pos - m_pressPos).manhattanLength() <= QApplication::startDragDistance() && PressedRow() >= 0;
  // Every left press is stamped, the second one included, so a third press is compared with the
  // second.
  m_bPressSeen = true;
  m_pressTime = time;
  const int top = GetTopRow();
  if (second) {
    // A second press keeps the first press's key and position, so a row that moved meanwhile (for
    // example from position 3 to 4) is still the one focused.
    m_pGrid->SetFocusRow(PressedRow(), top);
    Rebuild();
    return;
  }
  m_pressPos = pos;
  const int row = RowFromPoint(pos);
  // KeyAt gives null beyond the rows, so a press on empty space keeps no key and leaves the focus
  // alone.
  const std::string* key = m_pGrid != nullptr && row >= 0 ? m_pGrid->Rows().KeyAt(static_cast<size_t>(row)) : nullptr;
  m_bHasPressKey = key != nullptr;
  m_pressKey = key != nullptr ? *key : std::string();
  if (m_bHasPressKey) {
    // Focus without scrolling: the top row stays what it was.
    m_pGrid->SetFocusRow(PressedRow(), top);
    Rebuild();
  }
}

void CCTComReportControl::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  event->accept();
  if (event->button() == Qt::LeftButton) {
    if (!m_bLeftPressed) return;
    m_bLeftPressed = false;
    // The row comes from the pressed key and the column from the press position, not from where
    // the button was released.
    emit GridClick(PressedRow(), ColumnFromPoint(m_pressPos));
    return;
  }
  if (event->button() == Qt::RightButton) {
    const int row = RowFromPoint(pos);
    // A right click focuses the row under the pointer without scrolling (-1). The signal is sent
    // even over empty space, with row -1.
    if (m_pGrid != nullptr && GetTopRow() >= 0 && row >= 0) {
      m_pGrid->SetFocusRow(row, -1);
      Rebuild();
    }
    emit GridRClick(row, ColumnFromPoint(pos));
  }
}

void CCTComReportControl::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const quint64 time = event->timestamp();
  int row = -1;
  // Within the double-click interval of the last press, the pressed key decides the row.
  if (m_bPressSeen && time >= m_pressTime &&
      time - m_pressTime <= static_cast<quint64>(QApplication::doubleClickInterval())) {
    row = PressedRow();
  } else {
    // A double click without its presses (they went to a widget that has
    // gone since): the row under the pointer.
    row = RowFromPoint(pos);
    // A position with no row key reports -1.
    if (row >= 0 && m_pGrid != nullptr && m_pGrid->Rows().KeyAt(static_cast<size_t>(row)) == nullptr) row = -1;
  }
  emit GridDblClick(row, ColumnFromPoint(pos));
}

void CCTComReportControl::mouseMoveEvent(QMouseEvent* event) {
  m_bOverRows = true;
  event->accept();
}

bool CCTComReportControl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave && m_bOverRows) {
    m_bOverRows = false;
    // When the pointer leaves the rows after moving over them, one forced rebuild is made.
    Rebuild();
  }
  return QTableView::viewportEvent(event);
}

void CCTComReportControl::wheelEvent(QWheelEvent* event) {
  // When WheelRows declines the event, the table view's own scrolling handles it.
  if (!WheelRows(event, model() != nullptr ? model()->rowCount() : 0)) {
    QTableView::wheelEvent(event);
    return;
  }
  event->accept();
}

void CCTComReportControl::MoveFocus(int to) {
  if (m_pGrid == nullptr) return;
  const int rows = m_pGrid->GetRowCount();
  if (rows <= 0) return;
  // The target is clamped to the rows: with 10 rows, 15 becomes 9 and -3 becomes 0.
  to = std::max(0, std::min(rows - 1, to));
  // The page is at least 1, so GridTopKeeping always gets a positive page size.
  const int page = std::max(1, m_nPageRows);
  const int top = GridTopKeeping(to, GetTopRow(), page);
  m_pGrid->SetFocusRow(to, top);
}

void CCTComReportControl::keyPressEvent(QKeyEvent* event) {
  const int focus = m_pGrid != nullptr ? m_pGrid->GetFocusedRowIndex() : -1;
  const int rows = m_pGrid != nullptr ? m_pGrid->GetRowCount() : 0;
  int to = 0;
  // Navigation keys move the focus; Left and Right scroll by one column instead.
  if (GridKeyFocusTarget(event->key(), focus, GetTopRow(), m_nPageRows, rows, &to)) {
    MoveFocus(to);
    Rebuild();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Right:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    default:
      // Other keys skip QTableView's handling and go to QWidget's.
      QWidget::keyPressEvent(event);
      break;
  }
  // Every key that is not a navigation key ends with a forced rebuild.
  Rebuild();
}

void CCTComReportControl::updateGeometries() {
  QTableView::updateGeometries();
  // After each geometry pass of QTableView, the report's vertical bar setting is applied again.
  EnableVerticalBar();
}
