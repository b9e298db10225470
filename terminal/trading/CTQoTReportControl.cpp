/*
 * A table view over a quote grid's rows, with a column header that reorders columns by drag and
 * sorts by click, a floating caption window that auto-scrolls while a dragged column passes the
 * viewport's edges, and a context menu. The mouse handlers keep a hover row and whether the
 * pointer is in the first column's icon box. A press in the box posts the row's first cell text to
 * the parent. A press elsewhere focuses the row and starts a row drag; its release moves the row
 * through the grid, or emits GridClick when released on the pressed row. Each horizontal offset
 * change is mirrored to the grid's external bar through SyncScrollBar.
 */
#include "CTQoTReportControl.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "CTQoTGridCtrl.h"
#include "GbkText.h"
#include "GridReportShared.h"
#include "QuoteTextEvent.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {

// Cells without focus frame or selection, a white line under each row and
// no vertical lines.
class CQuoteCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The save/restore pair keeps the white pen from leaking into later cells painted with the same
  // painter; pen width 0 is a one-pixel cosmetic line along the bottom edge.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    PaintPlainGridCell(*this, painter, option, index);
    painter->save();
    painter->setPen(QPen(ColorFromRef(0xFFFFFF), 0));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
};

}  // namespace

// --- drag window ---

CCTQoTReportDrag::CCTQoTReportDrag(CCTQoTReportControl* report, const QString& caption)
    : QWidget(report), m_pReport(report), m_strCaption(caption) {
  // The header under this window keeps receiving the move and release events of the drag.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFont(report->GetHeader()->font());
  // Width is the caption's text width plus 12 px, but at least 40: a 20 px caption gives 40, a 50
  // px one gives 62. Height matches the header row.
  resize(std::max(40, fontMetrics().horizontalAdvance(caption) + 12), report->GetHeader()->height());
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  show();
  raise();
}

void CCTQoTReportDrag::MoveTo(int x, int y) {
  // Centred on the cursor and pinned to the top; y plays no part.
  move(x - width() / 2, 0);
  Q_UNUSED(y);
  const int right = m_pReport->viewport()->width();
  // Overshoot is the signed distance past the viewport: x = 530 over a 500 px viewport gives +30,
  // x = -10 gives -10.
  if (x > right)
    m_nOvershoot = x - right;
  else if (x < 0)
    m_nOvershoot = x;
  else
    m_nOvershoot = 0;
  // Back inside, the timer stops. Outside, it starts only when idle, so repeated moves don't keep
  // postponing the first tick; each tick then re-reads step and delay for the current distance.
  if (m_nOvershoot == 0) {
    m_timer.stop();
  } else if (!m_timer.isActive()) {
    m_timer.start(QuoteDragScrollOf(std::abs(m_nOvershoot)).delayMs);
  }
}

// Returns 0 without restarting the timer once the cursor is back inside, which ends the
// auto-scroll.
int CCTQoTReportDrag::OnTimer() {
  if (m_nOvershoot == 0) return 0;
  const QuoteDragScroll s = QuoteDragScrollOf(std::abs(m_nOvershoot));
  const int before = m_pReport->GetHorzOffset();
  CCTQoTGridCtrl* grid = m_pReport->GetGrid();
  // The range is the external bar's.
  int limit = std::max(0, m_pReport->GetTotalWidth() - m_pReport->viewport()->width());
  // When the grid has an external bar, its maximum replaces the range computed from total width
  // minus viewport width.
  if (grid != nullptr && grid->GetScrollBar() != nullptr) limit = grid->GetScrollBar()->maximum();
  // Clamped to 0..limit: before 100, step 20, moving right, limit 110 gives after 110, so only 10
  // px move.
  const int after = std::max(0, std::min(limit, before + (m_nOvershoot > 0 ? s.step : -s.step)));
  if (after != before) {
    m_pReport->SetHorzOffset(after);
    if (grid != nullptr) grid->SyncScrollBar(after);
  }
  // Emitted even when nothing moved, so the header can re-place its drop mark; the single-shot
  // timer is restarted by hand for the next tick.
  emit Scrolled();
  m_timer.start(s.delayMs);
  return after - before;
}

void CCTQoTReportDrag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(200, 208, 212, 200));
  p.setPen(Qt::black);
  // The frame is inset by one pixel so its right and bottom edges fall inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawText(rect(), Qt::AlignCenter, m_strCaption);
}

// --- header ---

CCTQoTReportHeader::CCTQoTReportHeader(CCTQoTReportControl* report)
    : CGridReportHeaderBase(report, false), m_pReport(report) {
  // Any section resize makes the grid recheck its frozen width and recompute its scroll range;
  // ignored until a grid is attached.
  connect(this, &QHeaderView::sectionResized, this, [this](int, int, int) {
    if (m_pGrid == nullptr) return;
    m_pGrid->CheckFrozenWidth();
    m_pGrid->UpdateScrollRange();
  });
}

// Non-left presses are swallowed, so they start no drag. For a left press the report is told
// first, then the base records the pressed section.
void CCTQoTReportHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  m_pReport->OnHeaderPress();
  LeftPress(event);
}

void CCTQoTReportHeader::mouseMoveEvent(QMouseEvent* event) {
  // When the base's HoverMove reports the move handled, nothing else happens.
  if (HoverMove(event)) return;
  const QPoint pos = event->position().toPoint();
  // When a drag begins, the drop mark and a caption window for the pressed section are made. Each
  // auto-scroll tick re-places the mark at the cursor mapped into the header, because the cursor
  // itself doesn't move while the report scrolls.
  if (DragStarts(pos)) {
    EnsureDropMark();
    const QString caption = model() != nullptr ? model()->headerData(m_nPressed, Qt::Horizontal).toString() : QString();
    m_pDragWnd = new CCTQoTReportDrag(m_pReport, caption);
    connect(m_pDragWnd, &CCTQoTReportDrag::Scrolled, this, [this] {
      const QPoint at = mapFromGlobal(QCursor::pos());
      if (m_pDropMark != nullptr) ShowDropMarkAt(at.x());
    });
  }
  // Off the header row, x is clamped to 0..width-1, so the caption window stops causing
  // auto-scroll.
  if (m_bDragging) {
    ShowDropMarkAt(pos.x());
    // Past the report's edges only while the cursor stays on the header row.
    if (pos.y() >= 0 && pos.y() < height())
      m_pDragWnd->MoveTo(pos.x(), pos.y());
    else
      m_pDragWnd->MoveTo(std::max(0, std::min(width() - 1, pos.x())), pos.y());
  }
  event->accept();
}

void CCTQoTReportHeader::EndDrag() {
  m_bDragging = false;
  DeleteDropMark();
  delete m_pDragWnd;
  m_pDragWnd = nullptr;
}

// A right release opens the menu even in the middle of a column drag.
void CCTQoTReportHeader::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // The report's menu opens wherever the right button goes up.
    event->accept();
    m_pReport->ShowMenu(mapToGlobal(pos));
    return;
  }
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // The report's header-action flag is cleared before the base classifies the release.
  m_pReport->OnHeaderRelease();
  const LeftReleaseKind kind = LeftRelease(event);
  // The drag visuals go first; the pressed section is then dropped at x, and the grid takes the
  // header's new column order.
  if (kind == LeftReleaseKind::DragEnded) {
    EndDrag();
    DropPressedAt(pos.x());
    if (m_pGrid != nullptr) m_pGrid->SyncColumnOrder();
    return;
  }
  if (kind == LeftReleaseKind::Click) Click(m_nPressed);
}

void CCTQoTReportHeader::Click(int logical) {
  // Sorting by a click only while the grid's switch is on.
  if (!m_bSortable || m_pGrid == nullptr || !m_pGrid->IsKeyed()) return;
  const Grid_Panel_tag& layout = m_pGrid->GetLayout();
  bool descending = true;
  // The header's logical index doubles as the index into the layout's items. When ToggleSortAt
  // returns false nothing is sorted; otherwise the sort is by caption, with 1 for descending and 0
  // for ascending.
  if (!ToggleSortAt(logical, layout, &descending)) return;
  m_pGrid->SortByColumn(layout.vecItems[static_cast<size_t>(logical)].strCaption, descending ? 1 : 0);
}

// --- report ---

CCTQoTReportControl::CCTQoTReportControl(QWidget* parent) : CGridReportViewBase(parent) {
  m_pHeader = new CCTQoTReportHeader(this);
  setHorizontalHeader(m_pHeader);
  SetUpGridReport(this, m_nRowHeight);
  // Per-pixel mode makes offsets pixels, the same unit as the grid's external bar.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Horizontal scrolling only through the grid's external bar.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setItemDelegate(new CQuoteCellDelegate(this));

  // The menu and its actions carry their command ids as object names.
  m_pMenu = new QMenu(this);
  m_pMenu->setObjectName(QString::number(IDR_QUOTE_MENU));
  QAction* group = m_pMenu->addAction(QStringLiteral("设置合约组"));
  group->setObjectName(QString::number(ID_SET_CONTRACT_GROUP));
  m_pMenu->addSeparator();
  QAction* restore = m_pMenu->addAction(QStringLiteral("恢复默认设置"));
  restore->setObjectName(QString::number(ID_RESTORE_DEFAULTS));
  QAction* settings = m_pMenu->addAction(QStringLiteral("表格式设置"));
  settings->setObjectName(QString::number(ID_TABLE_SETTINGS));
  connect(group, &QAction::triggered, this, &CCTQoTReportControl::OnSetContractGroup);
  connect(restore, &QAction::triggered, this, &CCTQoTReportControl::OnRestoreDefaults);
  connect(settings, &QAction::triggered, this, &CCTQoTReportControl::OnTableSettings);

  // Each tick of the base's timer asks the grid for an unforced refresh.
  connect(&m_timer, &QTimer::timeout, this, [this] { Refresh(0); });
}

CCTQoTReportControl::~CCTQoTReportControl() {
  m_timer.stop();
  // The grid is told first, so it stops using this report.
  if (m_pGrid != nullptr) m_pGrid->OnReportDestroyed();
}

void CCTQoTReportControl::SetGrid(CCTQoTGridCtrl* grid) {
  m_pGrid = grid;
  m_pHeader->SetGrid(grid);
  // The header gets the same grid; the base is told only whether one is attached.
  GridAttached(grid != nullptr);
}

// Reads the view's own hidden bar. SetHorzOffset raises negatives to 0, and the bar bounds the
// value to its range.
int CCTQoTReportControl::GetHorzOffset() const { return horizontalScrollBar()->value(); }

void CCTQoTReportControl::SetHorzOffset(int offset) { horizontalScrollBar()->setValue(std::max(0, offset)); }

// The header's length, the sum of the shown sections' sizes.
int CCTQoTReportControl::GetTotalWidth() const { return m_pHeader->length(); }

int CCTQoTReportControl::ColumnAt(int x) const { return DisplayColumnAt(x); }

// Zero without a grid, which keeps every row path below from reaching m_pGrid.
int CCTQoTReportControl::RowCount() const { return m_pGrid != nullptr ? m_pGrid->GetRowCount() : 0; }

void CCTQoTReportControl::Refresh(int force) {
  if (m_pGrid != nullptr) m_pGrid->Refresh(force);
}

QObject* CCTQoTReportControl::Receiver() const { return parentWidget(); }

void CCTQoTReportControl::ShowMenu(const QPoint& globalPos) { m_pMenu->popup(globalPos); }

void CCTQoTReportControl::OnSetContractGroup() {
  if (m_pGrid != nullptr) PostQuoteMessage(Receiver(), WM_QOT_SET_CONTRACT_GROUP, m_pGrid->GetContractGroupName());
}

void CCTQoTReportControl::OnRestoreDefaults() {
  if (m_pGrid != nullptr) m_pGrid->RestoreDefaultSettings();
}

void CCTQoTReportControl::OnTableSettings() {
  if (m_pGrid != nullptr) m_pGrid->OpenColumnSettings();
}

// The flag keeps viewport moves from reaching QTableView while the header is pressed; the external
// bar is resynced and the rows repainted.
void CCTQoTReportControl::OnHeaderPress() {
  m_bHeaderAction = true;
  if (m_pGrid != nullptr) m_pGrid->SyncScrollBar(GetHorzOffset());
  if (RowCount() > 0) Refresh(1);
}

void CCTQoTReportControl::OnHeaderRelease() { m_bHeaderAction = false; }

void CCTQoTReportControl::TrackHover(const QPoint& pos) {
  const int rows = RowCount();
  // Row under the pointer: with row height 20, y 45 and top row 10, it is 45/20 + 10 = 12.
  m_nHoverRow = pos.y() >= 0 ? pos.y() / m_nRowHeight + GetTopRow() : -1;
  const int firstLogical = m_pHeader->logicalIndex(0);
  // The right edge of display column 0 in the viewport; a hidden first column gives 0, so the
  // pointer is never inside.
  const int firstWidth = firstLogical >= 0 && !m_pHeader->isSectionHidden(firstLogical)
                             ? m_pHeader->sectionViewportPosition(firstLogical) + m_pHeader->sectionSize(firstLogical)
                             : 0;
  const bool inside = pos.x() >= 0 && pos.x() < std::min(firstWidth, viewport()->width()) && pos.y() >= 0 &&
                      pos.y() < viewport()->height();
  if (inside && rows > 0) {
    m_nFirstColumn = 0;
    // The row's top is snapped to the row grid (y 45 gives 40). The 16 px icon box starts there,
    // at column 0's left edge.
    const int rowTop = (pos.y() / m_nRowHeight) * m_nRowHeight;
    const QRect box(m_pHeader->sectionViewportPosition(firstLogical), rowTop, kIconBox, kIconBox);
    const bool rowExists = m_nHoverRow < rows;
    m_bIconBoxFlag = rowExists && box.contains(pos);
    if (!rowExists) m_nHoverRow = -1;
  } else {
    m_nFirstColumn = -1;
    m_bIconBoxFlag = false;
  }
  // During a row drag the hit flag and the cursor stay as they were.
  if (m_bIconBoxFlag && !m_bRowDrag) {
    m_bIconBoxHit = true;
  } else if (!m_bRowDrag) {
    m_bIconBoxHit = false;
    viewport()->unsetCursor();
  }
}

void CCTQoTReportControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Outside a row drag, any stale drag source is cleared on each move.
  if (!m_bRowDrag) m_nDragSource = -1;
  if (!m_bHeaderAction && pos.y() >= 0 && event->buttons() == Qt::NoButton) {
    // The view's own handling never sees the pointer on a row boundary.
    QMouseEvent adjusted(event->type(), QPointF(pos.x(), QuoteKitY(pos.y(), 0, m_nRowHeight)), event->globalPosition(),
                         event->button(), event->buttons(), event->modifiers());
    QTableView::mouseMoveEvent(&adjusted);
  }
  TrackHover(pos);
  event->accept();
}

bool CCTQoTReportControl::viewportEvent(QEvent* event) {
  // Leaving the viewport while the pointer was in the first column clears that state and forces a
  // repaint.
  if (event->type() == QEvent::Leave && m_nFirstColumn == 0) {
    m_nFirstColumn = -1;
    Refresh(1);
  }
  return QTableView::viewportEvent(event);
}

void CCTQoTReportControl::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Every press clears the drag and press state first, so a right or middle press also cancels
  // them.
  m_nDragSource = -1;
  m_nPressRow = -1;
  m_nPressColumn = -1;
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  TrackHover(pos);
  const int rows = RowCount();
  // An icon-box press posts the row's first cell, converted from GBK, and starts no drag.
  if (m_bIconBoxHit && m_nHoverRow >= 0 && m_bIconBoxFlag) {
    if (rows == 0) {
      m_nHoverRow = -1;
      m_nFirstColumn = -1;
      m_bIconBoxFlag = false;
      return;
    }
    if (m_nHoverRow >= rows) return;
    std::vector<Quote_Cell_tag> row;
    m_pGrid->GetRow(static_cast<unsigned>(m_nHoverRow), row);
    if (!row.empty()) PostQuoteMessage(Receiver(), WM_QOT_ROW_CLICK, FromGbk(row[0].strText));
    return;
  }
  if (!m_bIconBoxHit && m_nHoverRow >= 0 && m_nHoverRow < rows && pos.y() >= 0) {
    // Focus without scrolling, then the row may be dragged.
    const int top = GetTopRow();
    m_pGrid->Rows().SetFocusIndex(m_nHoverRow);
    SetTopRow(top);
    m_bRowDrag = true;
    m_nDragSource = m_nHoverRow;
    m_nPressRow = m_nHoverRow;
    m_nPressColumn = ColumnAt(pos.x());
  }
  if (rows > 0) Refresh(1);
}

void CCTQoTReportControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    ShowMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  m_bHeaderAction = false;
  if (!m_bRowDrag) {
    m_nDragSource = -1;
    return;
  }
  m_bRowDrag = false;
  const int rows = RowCount();
  const int top = GetTopRow();
  const int source = m_nDragSource;
  m_nDragSource = -1;
  // The drag flag is already cleared, so an early return here drops the drag.
  if (rows <= 0 || top < 0 || m_pGrid == nullptr) return;
  const bool overHeader = pos.y() < 0;
  // Over the header h is -1. A drop below the last row also gives hover -1, so it counts as a
  // move, not a click.
  const int h = overHeader ? -1 : pos.y() / m_nRowHeight + top;
  const int hover = (!overHeader && h < rows) ? h : -1;
  if (source >= 0 && source < rows && source != hover) {
    // QuoteDropTargetOf picks the target row and whether the source goes after it.
    const QuoteDropTarget drop = QuoteDropTargetOf(overHeader, h, top, m_nPageRows, rows, source);
    const std::string* from = m_pGrid->Rows().KeyAt(static_cast<size_t>(source));
    const std::string* to = m_pGrid->Rows().KeyAt(static_cast<size_t>(drop.target));
    if (from != nullptr && to != nullptr) {
      // The keys are copied so MoveRow receives strings independent of the store it reorders.
      const std::string fromCode = *from;
      const std::string toCode = *to;
      m_pGrid->MoveRow(fromCode, toCode, drop.after ? 1 : 0);
    }
    return;
  }
  // Released on the row it was pressed on: a click.
  if (source >= 0 && source == hover && m_nPressRow == source) emit GridClick(m_nPressRow, m_nPressColumn);
}

void CCTQoTReportControl::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const int rows = RowCount();
  if (rows <= 0 || pos.y() < 0) return;
  const int top = GetTopRow();
  const int h = pos.y() / m_nRowHeight + top;
  // Only rows that exist and lie within one page below the top row react.
  if (h < rows && h <= top + m_nPageRows) {
    std::vector<Quote_Cell_tag> row;
    m_pGrid->GetRow(static_cast<unsigned>(h), row);
    if (!row.empty()) PostQuoteMessage(Receiver(), WM_QOT_ROW_DBLCLK, FromGbk(row[0].strText));
  }
}

void CCTQoTReportControl::wheelEvent(QWheelEvent* event) {
  // With nothing to scroll the turn goes nowhere.
  WheelRows(event, RowCount());
  event->accept();
}

void CCTQoTReportControl::MoveFocus(int to) {
  if (m_pGrid == nullptr) return;
  const int rows = RowCount();
  if (rows <= 0) return;
  // Clamped to existing rows: with 50 rows, 60 becomes 49. The page is at least 1, so
  // GridTopKeeping always has a page to keep the focus visible in.
  to = std::max(0, std::min(rows - 1, to));
  const int page = std::max(1, m_nPageRows);
  const int top = GridTopKeeping(to, GetTopRow(), page);
  m_pGrid->Rows().SetFocusIndex(to);
  SetTopRow(top);
}

void CCTQoTReportControl::keyPressEvent(QKeyEvent* event) {
  const int focus = m_pGrid != nullptr ? m_pGrid->GetFocusedRowIndex() : -1;
  int to = 0;
  // Keys with no focus target go to QWidget, not to QTableView's own navigation. Every key ends
  // with a forced repaint.
  if (GridKeyFocusTarget(event->key(), focus, GetTopRow(), m_nPageRows, RowCount(), &to))
    MoveFocus(to);
  else
    QWidget::keyPressEvent(event);
  Refresh(1);
}

void CCTQoTReportControl::updateGeometries() {
  QTableView::updateGeometries();
  // After the base lays out the ranges, the external bar is resynced and the vertical bar is
  // updated.
  if (m_pGrid != nullptr) m_pGrid->SyncScrollBar(GetHorzOffset());
  EnableVerticalBar();
}

void CCTQoTReportControl::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // Only horizontal scrolls touch the external bar.
  if (dx != 0 && m_pGrid != nullptr) m_pGrid->SyncScrollBar(GetHorzOffset());
}
