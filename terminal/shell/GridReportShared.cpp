/*
 * Shared Qt parts of the report grids, built around a Grid_Panel_tag layout in which column item k
 * is logical column k of the model and of the header. CGridCtrlBase loads the user layout into
 * m_current and the defaults into m_default, matches them by column id whichever loads second, and
 * points all three panels at one row font it owns. ApplyGridColumns pushes a layout onto a header,
 * while GridHeaderColumns and ApplyReportColumns pull positions and widths back before
 * SaveConfigList writes them. CGridReportHeaderBase handles its own presses, clicks and drags and
 * draws its own sort arrow; the sort state (m_nSortColumn, one flag per column) changes through
 * GridToggleSort.
 */
#include "GridReportShared.h"

#include <QApplication>
#include <QBrush>
#include <QFontMetrics>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyleOption>
#include <algorithm>
#include <cstdlib>

#include "GbkText.h"
#include "UiHelpers.h"

// A string with no byte at or above 0x80 is plain ASCII, which Latin-1 maps byte for byte, so the
// GBK conversion is skipped; one high byte sends the whole string through FromGbk.
QString GridCellString(const std::string& gbk) {
  for (unsigned char c : gbk)
    if (c >= 0x80) return FromGbk(gbk);
  return QString::fromLatin1(gbk.data(), static_cast<int>(gbk.size()));
}

// Only 0 and 2 pick a side; 1 and any out-of-range value centre the text. Every cell is centred
// vertically.
Qt::Alignment GridCellAlignment(int align) {
  Qt::Alignment h = align == 0 ? Qt::AlignLeft : align == 2 ? Qt::AlignRight : Qt::AlignHCenter;
  return h | Qt::AlignVCenter;
}

// The section number is the item's position in vecItems. Captions are centred whatever the
// column's own alignment, and the header colours come from the layout, so a new layout recolours
// the header.
QVariant GridHeaderData(const Grid_Panel_tag& layout, int section, Qt::Orientation orientation, int role) {
  if (orientation != Qt::Horizontal) return QVariant();
  if (section < 0 || static_cast<size_t>(section) >= layout.vecItems.size()) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return FromGbk(layout.vecItems[static_cast<size_t>(section)].strCaption);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::BackgroundRole:
      return QBrush(ColorFromRef(layout.clrHeaderBack));
    case Qt::ForegroundRole:
      return QBrush(ColorFromRef(layout.clrHeaderText));
    default:
      return QVariant();
  }
}

// --- record base ---

int CGridRecordBase::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nRows; }

// Flat table: only the invalid root has rows and columns; any valid parent has none.
int CGridRecordBase::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nColumns; }

// Rows and columns change inside one reset, so views drop every cached index before they read the
// new shape.
void CGridRecordBase::Reset(int rows, int columns) {
  beginResetModel();
  m_nRows = rows;
  m_nColumns = columns;
  endResetModel();
}

// An empty model has no last cell to name, so it signals nothing. Otherwise one range over every
// cell repaints the grid without a reset, so scroll position and header state stay.
void CGridRecordBase::AllChanged() {
  if (m_nRows == 0 || m_nColumns == 0) return;
  emit dataChanged(index(0, 0), index(m_nRows - 1, m_nColumns - 1));
}

// --- drop mark ---

CGridHeaderDropMark::CGridHeaderDropMark(QWidget* parent) : QWidget(parent) {
  // The mark sits over the header, and without this flag it would take the move and release events
  // that drive the column drag.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void CGridHeaderDropMark::ShowAt(int x) {
  // Nine pixels wide and centred on x (x-4 to x+4), as tall as the parent; raise keeps it above
  // the sections. The parent widget must exist.
  setGeometry(x - 4, 0, 9, parentWidget()->height());
  show();
  raise();
}

void CGridHeaderDropMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor green = ColorFromRef(0x00FF00);
  // A 3-pixel bar in columns 3 to 5 with a triangle at each end, both tips at x = 4 pointing at
  // each other.
  p.fillRect(QRect(3, 0, 3, height()), green);
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(8, 0), QPoint(4, 4)}));
  p.drawPolygon(QPolygon({QPoint(0, height() - 1), QPoint(8, height() - 1), QPoint(4, height() - 5)}));
}

// --- header ---

void SetUpGridHeader(QHeaderView* header) {
  // Clicks, moves and the menu are turned off in QHeaderView because CGridReportHeaderBase handles
  // presses itself; mouse tracking lets the divider cursor change with no button down.
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(8);
  header->setMouseTracking(true);
  header->setContextMenuPolicy(Qt::PreventContextMenu);
  header->setSortIndicatorShown(false);
}

CGridReportHeaderBase::CGridReportHeaderBase(QWidget* report, bool sortable)
    : QHeaderView(Qt::Horizontal, report), m_bSortable(sortable) {
  SetUpGridHeader(this);
}

// Every flag starts true, so the first sort of any column is descending (see GridToggleSort).
void CGridReportHeaderBase::ResetSortState() {
  m_nSortColumn = -1;
  m_flags.assign(static_cast<size_t>(std::max(0, count())), true);
  setSortIndicatorShown(false);
}

// After the column count changes, new columns get a true flag and the sort column is kept only
// while it still exists; otherwise all sort state is cleared.
void CGridReportHeaderBase::KeepSortState() {
  m_flags.resize(static_cast<size_t>(std::max(0, count())), true);
  if (m_nSortColumn < 0 || m_nSortColumn >= count()) {
    ResetSortState();
    return;
  }
  setSortIndicatorShown(true);
  setSortIndicator(m_nSortColumn,
                   m_flags[static_cast<size_t>(m_nSortColumn)] ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// An out-of-range column hides the arrow and clears the sort column but keeps every flag.
void CGridReportHeaderBase::ShowSortState(int logical, bool descending) {
  m_flags.resize(static_cast<size_t>(std::max(0, count())), true);
  if (logical < 0 || logical >= count()) {
    m_nSortColumn = -1;
    setSortIndicatorShown(false);
    return;
  }
  m_nSortColumn = logical;
  m_flags[static_cast<size_t>(logical)] = descending;
  setSortIndicatorShown(true);
  setSortIndicator(logical, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// With no indicator in the option, the style leaves the whole section to the caption; paintSection
// adds the arrow.
void CGridReportHeaderBase::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  // The caption keeps the whole width; the arrow goes over its right end.
  option->sortIndicator = QStyleOptionHeader::None;
}

void CGridReportHeaderBase::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  QHeaderView::paintSection(painter, rect, logicalIndex);
  // The arrow is drawn only for the sort section, and only when it is at least 16 pixels wide.
  if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex || rect.width() < 16) return;
  // 9 pixels wide and 5 high, 4 pixels in from the right edge.
  const int right = rect.right() - 4;
  // Example: rect.right() 99 gives right 95, left 87 and middle 91; the descending arrow spans 87
  // to 96 along its top and points down to 92, five rows below.
  const int left = right - 8;
  const int top = rect.center().y() - 2;
  const int bottom = top + 5;
  const int middle = left + 4;
  const QPolygon arrow = sortIndicatorOrder() == Qt::DescendingOrder
                             ? QPolygon({QPoint(left, top), QPoint(right + 1, top), QPoint(middle + 1, bottom)})
                             : QPolygon({QPoint(left, bottom), QPoint(right + 1, bottom), QPoint(middle + 1, top)});
  // The arrow takes the caption colour the model gives (the layout's header text), else the
  // palette's button text.
  QColor colour = palette().color(QPalette::ButtonText);
  if (model() != nullptr) {
    const QVariant brush = model()->headerData(logicalIndex, orientation(), Qt::ForegroundRole);
    if (brush.canConvert<QBrush>()) colour = brush.value<QBrush>().color();
  }
  painter->save();
  // The style may leave its own clip behind: the section is ours to draw on.
  painter->setClipRect(rect);
  // Without antialiasing the small triangle keeps hard pixel edges.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colour);
  painter->drawPolygon(arrow);
  painter->restore();
}

bool CGridReportHeaderBase::NearDivider(int x) const { return GridHeaderNearDivider(*this, x, kDividerMargin); }

int CGridReportHeaderBase::DropSlot(int x) const { return GridHeaderDropSlot(*this, x); }

int CGridReportHeaderBase::SlotX(int slot) const { return GridHeaderSlotX(*this, slot); }

void CGridReportHeaderBase::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click away from a divider counts as a second press, so two quick clicks are two
  // clicks; on a divider QHeaderView keeps its own handling.
  if (event->button() == Qt::LeftButton && !NearDivider(event->position().toPoint().x())) {
    mousePressEvent(event);
    return;
  }
  QHeaderView::mouseDoubleClickEvent(event);
}

void CGridReportHeaderBase::LeftPress(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Near a divider QHeaderView takes the press to resize, and m_bBaseHandles sends the matching
  // release to it as well.
  if (NearDivider(pos.x())) {
    m_bBaseHandles = true;
    QHeaderView::mousePressEvent(event);
    return;
  }
  m_bPressed = true;
  m_bDragging = false;
  m_pressPos = pos;
  // -1 when the press falls beyond the last section; such a press never drags or clicks.
  m_nPressed = logicalIndexAt(pos.x());
  event->accept();
}

bool CGridReportHeaderBase::DragStarts(const QPoint& pos) {
  // True only once per press, when the mouse has moved at least kDragStart pixels (Manhattan) from
  // the press on a section.
  if (m_bDragging || m_nPressed < 0 || (pos - m_pressPos).manhattanLength() < kDragStart) return false;
  m_bDragging = true;
  return true;
}

// Order matters: a base-handled release goes back to QHeaderView first, a drag ends as DragEnded
// for the caller to drop, and a Click needs the release on the pressed section.
CGridReportHeaderBase::LeftReleaseKind CGridReportHeaderBase::LeftRelease(QMouseEvent* event) {
  if (m_bBaseHandles) {
    m_bBaseHandles = false;
    QHeaderView::mouseReleaseEvent(event);
    return LeftReleaseKind::None;
  }
  if (!m_bPressed) return LeftReleaseKind::None;
  m_bPressed = false;
  if (m_bDragging) {
    m_bDragging = false;
    return LeftReleaseKind::DragEnded;
  }
  event->accept();
  return m_nPressed >= 0 && logicalIndexAt(event->position().toPoint().x()) == m_nPressed ? LeftReleaseKind::Click
                                                                                          : LeftReleaseKind::None;
}

bool GridHeaderNearDivider(const QHeaderView& header, int x, int margin) {
  // Walks sections in display order and skips hidden ones; edge is a section's right border in
  // viewport pixels, matched within margin inclusive. Example: margin 3, section 0 to 80 gives x
  // 77 to 83.
  for (int v = 0; v < header.count(); ++v) {
    const int logical = header.logicalIndex(v);
    if (header.isSectionHidden(logical)) continue;
    const int edge = header.sectionViewportPosition(logical) + header.sectionSize(logical);
    if (std::abs(x - edge) <= margin) return true;
  }
  return false;
}

int GridHeaderDropSlot(const QHeaderView& header, int x) {
  for (int v = 0; v < header.count(); ++v) {
    const int logical = header.logicalIndex(v);
    if (header.isSectionHidden(logical)) continue;
    // The slot is the display position of the first shown section whose middle lies right of x.
    // Example: sections 0-80 and 80-160, x 30 gives 0, x 50 gives 1, x 200 gives count() (2).
    if (x < header.sectionViewportPosition(logical) + header.sectionSize(logical) / 2) return v;
  }
  return header.count();
}

int GridHeaderSlotX(const QHeaderView& header, int slot) {
  if (slot < header.count()) return header.sectionViewportPosition(header.logicalIndex(slot));
  // The slot past the end lies at the right end of all sections, in viewport pixels.
  return header.length() - header.offset();
}

void GridHeaderMoveToSlot(QHeaderView* header, int logical, int slot) {
  const int from = header->visualIndex(logical);
  // Slots count places before the section is lifted out, so moving right lands one lower. Example:
  // from 1 to slot 3 moves to 2, before the section that held slot 3; slot from or from+1 moves
  // nothing, and an invalid logical gives from -1 and no move.
  const int to = slot > from ? slot - 1 : slot;
  if (from >= 0 && to >= 0 && to != from) header->moveSection(from, to);
}

// Returns true for descending. Example: flag true, another column sorted, click column 2: no
// toggle, descending; click it again: flag false, ascending.
bool GridToggleSort(std::vector<bool>& flags, int& sortColumn, int logical, int count) {
  if (flags.size() < static_cast<size_t>(count)) flags.resize(static_cast<size_t>(count), true);
  if (sortColumn == logical) flags[static_cast<size_t>(logical)] = !flags[static_cast<size_t>(logical)];
  sortColumn = logical;
  return flags[static_cast<size_t>(logical)];
}

// --- report ---

void SetUpGridReport(QTableView* view, int rowHeight) {
  // The hidden vertical header still sets every row height through its fixed default size; a
  // minimum of 1 allows any small height.
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(rowHeight);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setTabKeyNavigation(false);
  view->setShowGrid(false);
  view->setCornerButtonEnabled(false);
  view->setWordWrap(false);
  // Per-item scrolling makes the scroll bar value the top row number, which GetTopRow and
  // SetTopRow rely on.
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setFocusPolicy(Qt::StrongFocus);
  view->setContextMenuPolicy(Qt::PreventContextMenu);
  view->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  view->viewport()->setMouseTracking(true);
}

// Moves top only as far as needed to show row to. Example: top 10, page 5: to 8 gives 8, to 16
// gives 12, to 12 keeps 10.
int GridTopKeeping(int to, int top, int page) {
  if (to < top) top = to;
  if (to >= top + page) top = to - page + 1;
  return top;
}

void PaintPlainGridCell(const QStyledItemDelegate& delegate, QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) {
  QStyleOptionViewItem opt(option);
  // Dropping focus, selection and hover states stops the style drawing any highlight.
  opt.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
  // The qualified call runs the base paint even when the delegate overrides paint, so an override
  // can call this without recursing.
  delegate.QStyledItemDelegate::paint(painter, opt, index);
}

// --- grid controls ---

void ShowGridLayoutMessage(const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
  // A message box only in a widget application that is not shutting down; otherwise the text goes
  // to the log.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && !QCoreApplication::closingDown())
    KMessageBox(nullptr, text);
  else
    GuiLog(text);
}

QFont GridRowQFont(const Grid_Font_tag& spec, int pixelHeight) {
  QFont font = MakeFont(QString::fromStdString(spec.strFace), pixelHeight, spec.nWeight);
  // The width becomes a stretch percentage of the face's average character width, clamped to
  // 50..200, and only under a GUI application, which QFontMetrics needs. Example: width 8, average
  // 6 gives 133.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && spec.nWidth > 0) {
    const int average = QFontMetrics(font).averageCharWidth();
    if (average > 0) font.setStretch(std::max(50, std::min(200, spec.nWidth * 100 / average)));
  }
  return font;
}

void PlaceGridReport(QWidget* report, QWidget* parent, int id) {
  const QString name = QString::number(id);
  QWidget* placeholder = nullptr;
  // findChildren also searches below direct children. The report itself is skipped, so a second
  // call does not take the report for its placeholder.
  for (QWidget* child : parent->findChildren<QWidget*>(name))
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
    // The placeholder loses its name so no later call finds it again.
    placeholder->setObjectName(QString());
    placeholder->hide();
  } else {
    report->setParent(parent);
  }
  report->setObjectName(name);
}

std::vector<GridReportColumn> GridHeaderColumns(const QHeaderView& header) {
  std::vector<GridReportColumn> columns;
  // Item number equals logical index; a hidden section reports width 0, which ApplyReportColumns
  // leaves alone.
  for (int k = 0; k < header.count(); ++k)
    columns.push_back(
        GridReportColumn{k, header.visualIndex(k), header.isSectionHidden(k) ? 0 : header.sectionSize(k)});
  return columns;
}

void ApplyGridColumns(QHeaderView* header, const Grid_Panel_tag& layout, bool needCaption) {
  for (size_t k = 0; k < layout.vecItems.size(); ++k) {
    const Grid_Item_tag& item = layout.vecItems[k];
    const int logical = static_cast<int>(k);
    // A column shows only when bVisible is exactly 1 and, when needCaption is set, its caption is
    // not empty; a shown width of 0 becomes 1.
    const bool shown = item.bVisible == 1 && (!needCaption || !item.strCaption.empty());
    header->setSectionHidden(logical, !shown);
    if (shown) header->resizeSection(logical, std::max(1, item.nWidth));
  }
  const std::vector<int> order = GridDisplayOrder(layout);
  // Positions fill from 0 upwards: each move puts one section in place and only shifts sections
  // not yet placed.
  for (size_t i = 0; i < order.size(); ++i) {
    const int from = header->visualIndex(order[i]);
    if (from != static_cast<int>(i)) header->moveSection(from, static_cast<int>(i));
  }
}

// First item whose caption matches byte for byte; current comes back unchanged when none does.
int GridColumnOfCaption(const Grid_Panel_tag& layout, const std::string& caption, int current) {
  for (size_t k = 0; k < layout.vecItems.size(); ++k)
    if (layout.vecItems[k].strCaption == caption) return static_cast<int>(k);
  return current;
}

bool ResetGridRecordIfReshaped(QTableView* report, CGridRecordBase* record, bool structureChanged, int rows,
                               int columns) {
  // Resets only when told to or when the shape differs, because a reset drops the view's state.
  if (!structureChanged && record->rowCount() == rows && record->columnCount() == columns) return false;
  // The top row is taken before the reset, which scrolls back to the start.
  const int top = report->verticalScrollBar()->value();
  record->Reset(rows, columns);
  // Laying out first gives the scroll bar its new range, so the restored value is not cut down.
  report->doItemsLayout();
  report->verticalScrollBar()->setValue(std::max(0, top));
  return true;
}

int GridWheelSteps(int angleDelta, int pageRows, int* step, int* rest) {
  // rest gathers partial wheel turns (120 per notch); a turn the other way drops what was left.
  // Positive counts scroll up.
  if ((angleDelta > 0 && *rest < 0) || (angleDelta < 0 && *rest > 0)) *rest = 0;
  *rest += angleDelta;
  const int lines = QApplication::wheelScrollLines();
  const bool pages = lines < 0;
  *step = pages ? std::max(1, pageRows) : 1;
  const int count = pages ? *rest / 120 : lines * *rest / 120;
  if (count != 0) *rest -= pages ? count * 120 : count * 120 / lines;
  return count;
}

bool GridKeyFocusTarget(int key, int focus, int top, int pageRows, int rows, int* to) {
  // With no focus row, Up and Down target the top row itself instead of stepping; page keys move
  // at least one row.
  const int from = focus >= 0 ? focus : top;
  const int page = std::max(1, pageRows);
  switch (key) {
    // The target is not clamped, so the caller checks its range; End with no rows gives -1. Other
    // keys return false and leave *to alone.
    case Qt::Key_Up:
      *to = focus >= 0 ? from - 1 : from;
      return true;
    case Qt::Key_Down:
      *to = focus >= 0 ? from + 1 : from;
      return true;
    case Qt::Key_PageUp:
      *to = from - page;
      return true;
    case Qt::Key_PageDown:
      *to = from + page;
      return true;
    case Qt::Key_Home:
      *to = 0;
      return true;
    case Qt::Key_End:
      *to = rows - 1;
      return true;
    default:
      return false;
  }
}

void GridHeaderHoverCursor(QHeaderView* header, Qt::MouseButtons buttons, int x, int margin) {
  // With a button down the cursor stays as a resize or drag set it.
  if (buttons != Qt::NoButton) return;
  if (GridHeaderNearDivider(*header, x, margin))
    header->setCursor(Qt::SplitHCursor);
  else
    header->unsetCursor();
}

// --- grid controls ---

CGridCtrlBase::CGridCtrlBase(const GridLayoutOptions& options, int minFontHeight)
    : m_options(options), m_nMinFontHeight(minFontHeight) {}

void CGridCtrlBase::MakeRowFont(int fontSize) {
  const Grid_Font_tag spec = GridRowFont(fontSize, m_options);
  // The pixel height is raised to m_nMinFontHeight when that is above 0. All three panels point at
  // the one font the control owns, so copying one panel into another keeps a valid pointer.
  m_rowFont = GridRowQFont(spec, m_nMinFontHeight > 0 ? std::max(m_nMinFontHeight, spec.nHeight) : spec.nHeight);
  m_current.pFont = &m_rowFont;
  m_working.pFont = &m_rowFont;
  m_default.pFont = &m_rowFont;
}

bool CGridCtrlBase::LoadConfigList(const std::string& file, const std::string& gridName, int bFitCaption) {
  // Kept for SaveConfigList, which saves only once a path is set.
  m_strLayoutPath = GridLayoutPath(file);
  m_strGridName = gridName;
  if (!LoadGridLayout(m_strLayoutPath, gridName, bFitCaption == 1, GridLayoutKind::User, m_options, m_current,
                      ShowGridLayoutMessage))
    return false;
  MakeRowFont(m_current.nFontSize);
  m_bUserLayoutLoaded = true;
  m_bLayoutLoaded = true;
  // Whichever of the two layouts loads second does the matching, so either load order gives the
  // same columns.
  if (m_bDefaultLayoutLoaded) MatchGridLayoutToDefaults(m_current, m_default);
  return true;
}

bool CGridCtrlBase::LoadConfigListDef(const std::string& file, const std::string& gridName, int bFitCaption) {
  m_strGridName = gridName;
  if (!LoadGridLayout(GridLayoutPath(file), gridName, bFitCaption == 1, GridLayoutKind::Default, m_options, m_default,
                      ShowGridLayoutMessage))
    return false;
  // The default layout only points at the font; the font is built from the user's size, or in
  // TakeDefaultsUnlessUserLayout.
  m_default.pFont = &m_rowFont;
  m_bDefaultLayoutLoaded = true;
  m_bLayoutLoaded = true;
  // The user's columns by their ids: a layout saved by an earlier version
  // shows each column over its own cells, and the columns added since.
  if (m_bUserLayoutLoaded) MatchGridLayoutToDefaults(m_current, m_default);
  return true;
}

void CGridCtrlBase::SyncLayoutFromReport() {
  // Without a report the layout keeps what it had.
  if (!HasReport()) return;
  ApplyReportColumns(m_current, GridHeaderColumns(*ReportHeader()));
}

void CGridCtrlBase::SaveConfigList() {
  if (m_strLayoutPath.empty()) return;  // never loaded
  // Widths and moves made on screen reach m_current before the file is written.
  SyncLayoutFromReport();
  SaveGridLayout(m_strLayoutPath, m_strGridName, m_current, ShowGridLayoutMessage);
}

void CGridCtrlBase::OnReportDestroyed() {
  // The header's last columns are read before the report goes, since ReportHeader can no longer be
  // read afterwards.
  SyncLayoutFromReport();
  m_bReportGone = true;
}

void CGridCtrlBase::RestoreDefaultSettings() {
  if (!m_bDefaultLayoutLoaded) return;
  m_current = m_default;
  ApplyLayout();
}

void CGridCtrlBase::TakeDefaultsUnlessUserLayout() {
  // Only when no user layout loaded but the defaults did; the font is rebuilt at the defaults'
  // size.
  if (m_bUserLayoutLoaded || !m_bDefaultLayoutLoaded) return;
  m_current = m_default;
  MakeRowFont(m_current.nFontSize);
}

size_t CGridCtrlBase::SortColumnOfCaption(const std::string& caption) {
  m_nSortColumn = GridColumnOfCaption(m_current, caption, m_nSortColumn);
  // One above the column number, so 0 means no column. Example: the caption is item 2's, giving 3;
  // no match keeps the old column.
  return static_cast<size_t>(m_nSortColumn + 1);
}

void SetUpGridWindow(QTableView* report, CGridReportHeaderBase* header, int nOption, std::uint32_t clrBack,
                     bool withWindow) {
  header->setFont(SongFont(13, 700));
  // Any nOption other than 0 makes the header sortable.
  header->SetSortable(nOption != 0);
  QPalette palette = report->palette();
  palette.setColor(QPalette::Base, ColorFromRef(clrBack));
  if (withWindow) palette.setColor(QPalette::Window, ColorFromRef(clrBack));
  palette.setColor(QPalette::Text, Qt::black);
  report->setPalette(palette);
}

// --- report view ---

void CGridReportViewBase::SetRowHeight(int height) {
  // At least 1, so the page-row division never divides by zero. Example: viewport 200 pixels, rows
  // 20 gives 10 page rows.
  m_nRowHeight = std::max(1, height);
  verticalHeader()->setDefaultSectionSize(m_nRowHeight);
  m_nPageRows = viewport()->height() / m_nRowHeight;
}

int CGridReportViewBase::GetTopRow() const { return verticalScrollBar()->value(); }

void CGridReportViewBase::SetTopRow(int row) { verticalScrollBar()->setValue(std::max(0, row)); }

int CGridReportViewBase::DisplayColumnAt(int x) const {
  const int logical = columnAt(x);
  // The display position of the column under x, or -1 off the columns.
  return logical < 0 ? -1 : horizontalHeader()->visualIndex(logical);
}

void CGridReportViewBase::GridAttached(bool attached) {
  m_bGridAttached = attached;
  // A detached grid also stops the timer.
  if (!attached) m_timer.stop();
}

bool CGridReportViewBase::WheelRows(QWheelEvent* event, int rows) {
  QScrollBar* bar = verticalScrollBar();
  // With nothing to scroll the leftover turn is dropped and the caller gets the event back.
  if (!bar->isEnabled() || bar->maximum() <= 0) {
    m_nWheelRest = 0;
    return false;
  }
  int step = 1;
  const int count = GridWheelSteps(event->angleDelta().y(), m_nPageRows, &step, &m_nWheelRest);
  for (int i = 0; i < std::abs(count); ++i) {
    const int top = GetTopRow();
    if (count > 0) {
      if (top == 0) break;  // nothing above the top
      SetTopRow(std::max(0, top - step));
    } else {
      if (rows == top + 3) continue;  // no step down with exactly three rows left
      SetTopRow(std::min(bar->maximum(), top + step));
    }
  }
  viewport()->update();
  return true;
}

void CGridReportViewBase::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  m_nPageRows = viewport()->height() / std::max(1, m_nRowHeight);
}

void CGridReportViewBase::EnableVerticalBar() {
  QScrollBar* bar = verticalScrollBar();
  bar->setEnabled(isEnabled() && bar->maximum() > 0);
}

// --- records ---

const Grid_Panel_tag& CGridRecordBase::Layout() const { return m_pLayoutGrid->GetLayout(); }

// Column k is item k; null for an invalid index or a column past the items.
const Grid_Item_tag* CGridRecordBase::ItemOf(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const Grid_Panel_tag& layout = Layout();
  const size_t k = static_cast<size_t>(index.column());
  return k < layout.vecItems.size() ? &layout.vecItems[k] : nullptr;
}

QVariant CGridRecordBase::headerData(int section, Qt::Orientation orientation, int role) const {
  return GridHeaderData(Layout(), section, orientation, role);
}

// --- header ---

bool CGridReportHeaderBase::HoverMove(QMouseEvent* event) {
  // While a press is held it returns false, so the caller drives the column drag; otherwise
  // QHeaderView sees the move and the divider cursor follows.
  if (m_bPressed) return false;
  QHeaderView::mouseMoveEvent(event);
  GridHeaderHoverCursor(this, event->buttons(), event->position().toPoint().x(), kDividerMargin);
  return true;
}

void CGridReportHeaderBase::DeleteDropMark() {
  delete m_pDropMark;
  // Cleared so a second call deletes nothing.
  m_pDropMark = nullptr;
}

void CGridReportHeaderBase::DropPressedAt(int x) { GridHeaderMoveToSlot(this, m_nPressed, DropSlot(x)); }

bool CGridReportHeaderBase::ToggleSortAt(int logical, const Grid_Panel_tag& layout, bool* descending) {
  // An out-of-range column changes nothing and leaves *descending unset.
  if (logical < 0 || static_cast<size_t>(logical) >= layout.vecItems.size()) return false;
  *descending = GridToggleSort(m_flags, m_nSortColumn, logical, count());
  return true;
}
