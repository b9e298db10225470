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
#include "UiHelpers.h"

namespace {

// Draws a cell from the model without focus frame or selection, then the
// grid lines the owner asked for.
class CGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit CGridCellDelegate(CCTComReportControl* report) : QStyledItemDelegate(report), m_pReport(report) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
    QStyledItemDelegate::paint(painter, opt, index);
    const int h = m_pReport->GetHorzGridStyle();
    const int v = m_pReport->GetVertGridStyle();
    if (h == 0 && v == 0) return;
    painter->save();
    const QRect r = option.rect;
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
    pen.setWidth(0);
    switch (style) {
      case 1: pen.setStyle(Qt::DotLine); break;
      case 2: pen.setDashPattern({2, 2}); break;
      case 3: pen.setStyle(Qt::DashLine); break;
      default: pen.setStyle(Qt::SolidLine); break;
    }
    return pen;
  }

  CCTComReportControl* m_pReport;
};

}  // namespace

// --- drop marker ---

CCTComReportHeaderDropWnd::CCTComReportHeaderDropWnd(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void CCTComReportHeaderDropWnd::ShowAt(int x) {
  setGeometry(x - 4, 0, 9, parentWidget()->height());
  show();
  raise();
}

void CCTComReportHeaderDropWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor green = ColorFromRef(0x00FF00);
  p.fillRect(QRect(3, 0, 3, height()), green);
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(8, 0), QPoint(4, 4)}));
  p.drawPolygon(QPolygon({QPoint(0, height() - 1), QPoint(8, height() - 1), QPoint(4, height() - 5)}));
}

// --- header ---

CCTComReportHeader::CCTComReportHeader(CCTComReportControl* report)
    : QHeaderView(Qt::Horizontal, report), m_pReport(report) {
  setSectionsClickable(false);
  setSectionsMovable(false);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignCenter);
  setStretchLastSection(false);
  setMinimumSectionSize(8);
  setMouseTracking(true);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setSortIndicatorShown(false);
}

void CCTComReportHeader::ResetSortState() {
  m_nSortColumn = -1;
  m_flags.assign(static_cast<size_t>(std::max(0, count())), true);
  setSortIndicatorShown(false);
}

bool CCTComReportHeader::SortFlag(int logical) const {
  return logical >= 0 && static_cast<size_t>(logical) < m_flags.size() ? m_flags[static_cast<size_t>(logical)] : true;
}

bool CCTComReportHeader::NearDivider(int x) const {
  for (int v = 0; v < count(); ++v) {
    const int logical = logicalIndex(v);
    if (isSectionHidden(logical)) continue;
    const int edge = sectionViewportPosition(logical) + sectionSize(logical);
    if (std::abs(x - edge) <= kDividerMargin) return true;
  }
  return false;
}

int CCTComReportHeader::DropSlot(int x) const {
  for (int v = 0; v < count(); ++v) {
    const int logical = logicalIndex(v);
    if (isSectionHidden(logical)) continue;
    if (x < sectionViewportPosition(logical) + sectionSize(logical) / 2) return v;
  }
  return count();
}

int CCTComReportHeader::SlotX(int slot) const {
  if (slot < count()) return sectionViewportPosition(logicalIndex(slot));
  return length() - offset();
}

void CCTComReportHeader::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QHeaderView::mousePressEvent(event);
    return;
  }
  m_pReport->SetPressedOnHeader(true);
  if (NearDivider(pos.x())) {
    m_bBaseHandles = true;
    QHeaderView::mousePressEvent(event);
    return;
  }
  m_bPressed = true;
  m_bDragging = false;
  m_pressPos = pos;
  m_nPressed = logicalIndexAt(pos.x());
  event->accept();
}

void CCTComReportHeader::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (!m_bPressed) {
    QHeaderView::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton) {
      if (NearDivider(pos.x()))
        setCursor(Qt::SplitHCursor);
      else
        unsetCursor();
    }
    return;
  }
  if (!m_bDragging && m_nPressed >= 0 && (pos - m_pressPos).manhattanLength() >= kDragStart) {
    m_bDragging = true;
    if (m_pDropWnd == nullptr) m_pDropWnd = new CCTComReportHeaderDropWnd(this);
  }
  if (m_bDragging) m_pDropWnd->ShowAt(SlotX(DropSlot(pos.x())));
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
  m_pReport->SetPressedOnHeader(false);
  if (m_bBaseHandles) {
    m_bBaseHandles = false;
    QHeaderView::mouseReleaseEvent(event);
    return;
  }
  if (!m_bPressed) return;
  m_bPressed = false;
  if (m_bDragging) {
    m_bDragging = false;
    // The marker exists only during a drag.
    delete m_pDropWnd;
    m_pDropWnd = nullptr;
    const int from = visualIndex(m_nPressed);
    const int slot = DropSlot(pos.x());
    const int to = slot > from ? slot - 1 : slot;
    if (from >= 0 && to >= 0 && to != from) moveSection(from, to);
    if (m_pGrid != nullptr) m_pGrid->SyncColumnOrder();
    return;
  }
  if (m_nPressed >= 0 && logicalIndexAt(pos.x()) == m_nPressed) Click(m_nPressed);
  event->accept();
}

void CCTComReportHeader::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !NearDivider(event->position().toPoint().x())) {
    // A quick second click sorts again, like a first one.
    mousePressEvent(event);
    return;
  }
  QHeaderView::mouseDoubleClickEvent(event);
}

void CCTComReportHeader::Click(int logical) {
  if (!m_bSortable || m_pGrid == nullptr) return;
  const Grid_Panel_tag& layout = m_pGrid->GetLayout();
  if (logical < 0 || static_cast<size_t>(logical) >= layout.vecItems.size()) return;
  if (m_flags.size() < static_cast<size_t>(count())) m_flags.resize(static_cast<size_t>(count()), true);
  if (m_nSortColumn == logical) m_flags[static_cast<size_t>(logical)] = !m_flags[static_cast<size_t>(logical)];
  m_nSortColumn = logical;
  const bool descending = m_flags[static_cast<size_t>(logical)];
  setSortIndicatorShown(true);
  setSortIndicator(logical, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  const std::string caption = layout.vecItems[static_cast<size_t>(logical)].strCaption;
  m_pGrid->SortByColumn(caption, descending ? 1 : 0);
}

// --- report ---

CCTComReportControl::CCTComReportControl(QWidget* parent) : QTableView(parent) {
  m_pHeader = new CCTComReportHeader(this);
  setHorizontalHeader(m_pHeader);
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(m_nRowHeight);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setShowGrid(false);
  setCornerButtonEnabled(false);
  setWordWrap(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  viewport()->setMouseTracking(true);
  setItemDelegate(new CGridCellDelegate(this));

  m_pMenu = new QMenu(this);
  m_pMenu->setObjectName(QString::number(IDR_GRID_HEADER_MENU));
  QAction* restore = m_pMenu->addAction(QStringLiteral("恢复默认设置"));
  restore->setObjectName(QString::number(ID_GRID_RESTORE_DEFAULTS));
  QAction* settings = m_pMenu->addAction(QStringLiteral("表格式设置"));
  settings->setObjectName(QString::number(ID_GRID_TABLE_SETTINGS));
  connect(restore, &QAction::triggered, this, &CCTComReportControl::OnRestoreDefaults);
  connect(settings, &QAction::triggered, this, &CCTComReportControl::OnTableSettings);

  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_pGrid != nullptr) m_pGrid->Rebuild(0);
  });
}

CCTComReportControl::~CCTComReportControl() {
  m_timer.stop();
  if (m_pGrid != nullptr) m_pGrid->OnReportDestroyed();
}

void CCTComReportControl::SetGrid(CCTComGridCtrl* grid) {
  m_pGrid = grid;
  m_pHeader->SetGrid(grid);
  if (grid == nullptr) m_timer.stop();
}

void CCTComReportControl::SetRowHeight(int height) {
  m_nRowHeight = std::max(1, height);
  verticalHeader()->setDefaultSectionSize(m_nRowHeight);
  m_nRowsPerPage = viewport()->height() / m_nRowHeight;
}

int CCTComReportControl::GetTopRow() const { return verticalScrollBar()->value(); }

void CCTComReportControl::SetTopRow(int row) { verticalScrollBar()->setValue(std::max(0, row)); }

int CCTComReportControl::RowFromPoint(const QPoint& viewportPos) const {
  if (viewportPos.y() < 0 || model() == nullptr) return -1;
  return rowAt(viewportPos.y());
}

int CCTComReportControl::ColumnFromPoint(const QPoint& viewportPos) const {
  const int logical = columnAt(viewportPos.x());
  return logical < 0 ? -1 : m_pHeader->visualIndex(logical);
}

void CCTComReportControl::StartRepaintTimer(int id, int periodMs) {
  m_nTimerId = id;
  m_timer.start(periodMs);
}

void CCTComReportControl::SetGridLines(int horzStyle, int vertStyle, COLORREF color) {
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

void CCTComReportControl::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  m_bLeftPressed = true;
  m_pressPos = pos;
  const int top = GetTopRow();
  const int row = RowFromPoint(pos);
  m_nRowUnderPointer = row;
  if (m_pGrid != nullptr && m_pGrid->GetRowCount() > 0 && row >= 0) {
    // Focus without scrolling: the top row stays what it was.
    m_pGrid->SetFocusRow(row, top);
    Rebuild();
  }
}

void CCTComReportControl::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  event->accept();
  if (event->button() == Qt::LeftButton) {
    if (!m_bLeftPressed) return;
    m_bLeftPressed = false;
    emit GridClick(RowFromPoint(m_pressPos), ColumnFromPoint(m_pressPos));
    return;
  }
  if (event->button() == Qt::RightButton) {
    const int row = RowFromPoint(pos);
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
  emit GridDblClick(RowFromPoint(pos), ColumnFromPoint(pos));
}

void CCTComReportControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  m_bOverRows = true;
  m_nRowUnderPointer = RowFromPoint(pos);
  event->accept();
}

bool CCTComReportControl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave && m_bOverRows) {
    m_bOverRows = false;
    m_nRowUnderPointer = -1;
    Rebuild();
  }
  return QTableView::viewportEvent(event);
}

void CCTComReportControl::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  if (!bar->isEnabled() || bar->maximum() <= 0) {
    QTableView::wheelEvent(event);
    return;
  }
  const int delta = event->angleDelta().y();
  const int lines = QApplication::wheelScrollLines();
  const bool pages = lines < 0;
  const int count = pages ? delta / 120 : lines * delta / 120;
  const int step = pages ? std::max(1, m_nRowsPerPage) : 1;
  const int rows = model() != nullptr ? model()->rowCount() : 0;
  for (int i = 0; i < std::abs(count); ++i) {
    const int top = GetTopRow();
    if (count > 0) {
      if (top == 0) break;  // nothing above the top
      SetTopRow(std::max(0, top - step));
    } else {
      if (rows == top + 3) continue;
      SetTopRow(std::min(bar->maximum(), top + step));
    }
  }
  viewport()->update();
  event->accept();
}

void CCTComReportControl::MoveFocus(int to) {
  if (m_pGrid == nullptr) return;
  const int rows = m_pGrid->GetRowCount();
  if (rows <= 0) return;
  to = std::max(0, std::min(rows - 1, to));
  const int page = std::max(1, m_nRowsPerPage);
  int top = GetTopRow();
  if (to < top) top = to;
  if (to >= top + page) top = to - page + 1;
  m_pGrid->SetFocusRow(to, top);
}

void CCTComReportControl::keyPressEvent(QKeyEvent* event) {
  const int focus = m_pGrid != nullptr ? m_pGrid->GetFocusedRowIndex() : -1;
  const int from = focus >= 0 ? focus : GetTopRow();
  const int page = std::max(1, m_nRowsPerPage);
  switch (event->key()) {
    case Qt::Key_Up: MoveFocus(focus >= 0 ? from - 1 : from); break;
    case Qt::Key_Down: MoveFocus(focus >= 0 ? from + 1 : from); break;
    case Qt::Key_PageUp: MoveFocus(from - page); break;
    case Qt::Key_PageDown: MoveFocus(from + page); break;
    case Qt::Key_Home: MoveFocus(0); break;
    case Qt::Key_End: MoveFocus(m_pGrid != nullptr ? m_pGrid->GetRowCount() - 1 : 0); break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: QWidget::keyPressEvent(event); break;
  }
  Rebuild();
}

void CCTComReportControl::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  m_nRowsPerPage = viewport()->height() / std::max(1, m_nRowHeight);
}

void CCTComReportControl::updateGeometries() {
  QTableView::updateGeometries();
  QScrollBar* bar = verticalScrollBar();
  bar->setEnabled(isEnabled() && bar->maximum() > 0);
}
