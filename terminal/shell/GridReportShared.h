// What the generic grid and the quote grid share on the window side: the
// one-model record base, the column drop marker, and helpers for the header,
// the report view and its cells. Each family keeps its own behaviour (colours,
// menus, clicks); only logic that is the same in both lives here.
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "GridLayout.h"

// A cell's GBK text as shown; plain ASCII skips the conversion.
QString GridCellString(const std::string& gbk);
// Item alignment 0 left, 2 right, else centred; always vertically centred.
Qt::Alignment GridCellAlignment(int align);
// The horizontal header's caption, alignment and colours from the layout.
QVariant GridHeaderData(const Grid_Panel_tag& layout, int section, Qt::Orientation orientation, int role);

// The row and column counts of a grid's record and the signals that tell the
// view about them; the cells are the family's.
class CGridCtrlBase;
class CGridRecordBase : public QAbstractTableModel {
  Q_OBJECT
 public:
  // grid: the one whose current layout gives the columns; it owns the record.
  explicit CGridRecordBase(const CGridCtrlBase* grid) : m_pLayoutGrid(grid) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Rows were added, removed or reordered, or the columns changed.
  void Reset(int rows, int columns);
  // Every shown cell may have changed.
  void AllChanged();

 protected:
  const Grid_Panel_tag& Layout() const;
  // The layout's item of a valid index's column, or null.
  const Grid_Item_tag* ItemOf(const QModelIndex& index) const;
  // The font (the cell's own, else the rows') and the item's alignment;
  // nothing for other roles.
  template <class Cell>
  QVariant FontOrAlignment(int role, const Cell* cell, const Grid_Item_tag& item) const {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(GridCellAlignment(item.nAlign));
    if (role != Qt::FontRole) return QVariant();
    if (cell != nullptr && cell->pFont != nullptr) return *cell->pFont;
    if (Layout().pFont != nullptr) return *Layout().pFont;
    return QVariant();
  }

  int m_nRows = 0;
  int m_nColumns = 0;

 private:
  const CGridCtrlBase* m_pLayoutGrid;
};

// Where a dragged column will land: a green (0x00FF00) mark on the header.
class CGridHeaderDropMark : public QWidget {
  Q_OBJECT
 public:
  explicit CGridHeaderDropMark(QWidget* parent);
  // Shows the mark at the divider at x (header coordinates).
  void ShowAt(int x);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Header settings both reports start from.
void SetUpGridHeader(QHeaderView* header);

// The column header both reports derive from: click-sort state, divider
// hits and drop slots of a column drag, and the press state the families'
// mouse handlers keep.
class CGridReportHeaderBase : public QHeaderView {
  Q_OBJECT
 public:
  CGridReportHeaderBase(QWidget* report, bool sortable);

  void SetSortable(bool sortable) { m_bSortable = sortable; }
  bool IsSortable() const { return m_bSortable; }
  // Sort state: every column's flag starts set (descending).
  void ResetSortState();
  // After the columns were laid out again: the flags and the sort column
  // stay (new columns start set), and so does the arrow.
  void KeepSortState();
  // The rows were sorted by a logical column (-1 or beyond the columns: by
  // none that shows, so no arrow): it becomes the sort column with that
  // direction, so a click on it reverses it.
  void ShowSortState(int logical, bool descending);

  // Distance in pixels within which a divider takes the press (resizing).
  static constexpr int kDividerMargin = 3;
  // Movement (dx + dy) that turns a press into a column drag.
  static constexpr int kDragStart = 4;

 protected:
  // A quick second click sorts again, like a first one.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The arrow is drawn here, not by the style: styles point it either way
  // (Fusion on Linux points it up for a descending sort). It shows the rows'
  // order: ▲ ascending, ▼ descending.
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

  bool NearDivider(int x) const;
  int DropSlot(int x) const;  // visual boundary 0..count
  int SlotX(int slot) const;  // its x in header coordinates

  // A left press after the family's own notice: a divider goes to the base
  // (resizing), anything else becomes our press.
  void LeftPress(QMouseEvent* event);
  // Whether a press moved far enough to become a column drag (now set).
  bool DragStarts(const QPoint& pos);
  enum class LeftReleaseKind { None, DragEnded, Click };
  // A left release after the family's own notice; a drag or press ends here.
  LeftReleaseKind LeftRelease(QMouseEvent* event);
  // A move while no press of ours is held: the base's handling and the
  // divider cursor. True when the move was that.
  bool HoverMove(QMouseEvent* event);

  // The family's drop mark (made for a column drag).
  virtual CGridHeaderDropMark* NewDropMark() = 0;
  void EnsureDropMark() {
    if (m_pDropMark == nullptr) m_pDropMark = NewDropMark();
  }
  // The mark at the slot a column dropped at x goes to.
  void ShowDropMarkAt(int x) { m_pDropMark->ShowAt(SlotX(DropSlot(x))); }
  // The mark exists only during a drag.
  void DeleteDropMark();
  // The pressed column goes to the slot at x.
  void DropPressedAt(int x);
  // A click on a logical column of the layout flips or starts its sort
  // (GridToggleSort); false when no item stands there.
  bool ToggleSortAt(int logical, const Grid_Panel_tag& layout, bool* descending);

  bool m_bSortable;
  int m_nSortColumn = -1;
  std::vector<bool> m_flags;
  bool m_bPressed = false;  // a press of ours (not on a divider)
  bool m_bDragging = false;
  bool m_bBaseHandles = false;  // the press went to the base (divider)
  int m_nPressed = -1;          // logical section pressed
  QPoint m_pressPos;
  CGridHeaderDropMark* m_pDropMark = nullptr;
};
// Table view settings both reports start from; the caller adds its own
// scroll mode, frame and delegate.
void SetUpGridReport(QTableView* view, int rowHeight);

// Whether x (header coordinates) lies within margin of a shown divider.
bool GridHeaderNearDivider(const QHeaderView& header, int x, int margin);
// The visual boundary 0..count a column dropped at x goes to, and its x.
int GridHeaderDropSlot(const QHeaderView& header, int x);
int GridHeaderSlotX(const QHeaderView& header, int slot);
// Moves the pressed logical section to a drop slot.
void GridHeaderMoveToSlot(QHeaderView* header, int logical, int slot);

// A click on a logical column's caption: the same column again flips its
// flag (set: descending), another column starts at its own flag. Returns
// whether the sort is descending.
bool GridToggleSort(std::vector<bool>& flags, int& sortColumn, int logical, int count);

// The top row that keeps row `to` within a page of `page` rows.
int GridTopKeeping(int to, int top, int page);

// Draws a cell from the model without focus frame, selection or hover.
void PaintPlainGridCell(const QStyledItemDelegate& delegate, QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index);

// --- grid controls ---

// What both grid controls keep of their layouts: the current layout, its
// working copy and the defaults, the rows' font, the layout files and the
// created/report-gone state. The family keeps its rows, report and timer.
class CGridCtrlBase {
 public:
  // minFontHeight: the rows' font is made at least that many pixels high
  // (0: as the rule gives it).
  CGridCtrlBase(const GridLayoutOptions& options, int minFontHeight);
  virtual ~CGridCtrlBase() = default;
  CGridCtrlBase(const CGridCtrlBase&) = delete;
  CGridCtrlBase& operator=(const CGridCtrlBase&) = delete;

  // Layout files (file relative to the program directory, gridName GBK; the
  // user layout goes through its working-folder copy). Non-zero on success;
  // failures are shown to the trader. Once both are loaded the user layout
  // finds its columns in the defaults by id (MatchGridLayoutToDefaults).
  bool LoadConfigList(const std::string& file, const std::string& gridName, int bFitCaption);
  bool LoadConfigListDef(const std::string& file, const std::string& gridName, int bFitCaption);
  // Saves the current layout as the report shows it; nothing before a load.
  void SaveConfigList();
  // The defaults become the current layout, shown at once.
  void RestoreDefaultSettings();
  // The current layout to the report at once.
  virtual void ApplyLayout() = 0;

  Grid_Panel_tag& GetLayout() { return m_current; }
  const Grid_Panel_tag& GetLayout() const { return m_current; }
  Grid_Panel_tag& GetWorkingLayout() { return m_working; }
  const Grid_Panel_tag& GetDefaultLayout() const { return m_default; }
  const QFont& GetRowFont() const { return m_rowFont; }
  const std::string& GetGridName() const { return m_strGridName; }
  const std::string& GetLayoutPath() const { return m_strLayoutPath; }
  bool IsLayoutLoaded() const { return m_bLayoutLoaded; }
  bool IsCreated() const { return m_bCreated; }
  int GetTimerId() const { return m_nTimerId; }
  int GetRefreshPeriod() const { return m_nElapse; }
  int GetSortColumn() const { return m_nSortColumn; }

  // The report tells its grid that it is being destroyed: the grid keeps
  // what the report showed for the save.
  void OnReportDestroyed();

 protected:
  // The report's header while the report is there, else null.
  virtual const QHeaderView* ReportHeader() const = 0;
  bool HasReport() const { return m_bCreated && !m_bReportGone && ReportHeader() != nullptr; }
  void MakeRowFont(int fontSize);
  // The report's column order, shown state and widths into the layout.
  void SyncLayoutFromReport();
  // Without the user's layout the grid is built from the defaults.
  void TakeDefaultsUnlessUserLayout();
  // The sort column of a caption (the last one when none matches).
  size_t SortColumnOfCaption(const std::string& caption);

  const GridLayoutOptions m_options;
  const int m_nMinFontHeight;
  Grid_Panel_tag m_current;
  Grid_Panel_tag m_working;
  Grid_Panel_tag m_default;
  QFont m_rowFont;
  std::string m_strLayoutPath;
  std::string m_strGridName;
  bool m_bLayoutLoaded = false;
  bool m_bUserLayoutLoaded = false;
  bool m_bDefaultLayoutLoaded = false;
  bool m_bCreated = false;
  bool m_bReportGone = false;
  int m_nElapse = 100;
  int m_nTimerId = 0;
  int m_nSortColumn = -1;
};

// The header font, click sorting (nOption 0: off) and colours every grid's
// report starts with; withWindow paints the report's window role too.
void SetUpGridWindow(QTableView* report, CGridReportHeaderBase* header, int nOption, std::uint32_t clrBack,
                     bool withWindow);

// Layout messages: a box while the application runs; once it is gone (grids
// destroyed late), the log.
void ShowGridLayoutMessage(const std::string& utf8);
// The rows' font; the rule gives an average character width and the stretch
// gets the face there (only while a GUI application runs).
QFont GridRowQFont(const Grid_Font_tag& spec, int pixelHeight);
// The report takes the place of the parent's placeholder with that id (or
// becomes the parent's child) and takes the id as its name.
void PlaceGridReport(QWidget* report, QWidget* parent, int id);
// Order, shown state and widths of the header's columns, for the layout.
std::vector<GridReportColumn> GridHeaderColumns(const QHeaderView& header);
// Hides, sizes and orders the header's sections as the layout says; with
// needCaption a column without a caption stays hidden.
void ApplyGridColumns(QHeaderView* header, const Grid_Panel_tag& layout, bool needCaption);
// The column with that caption, else the column before.
int GridColumnOfCaption(const Grid_Panel_tag& layout, const std::string& caption, int current);
// Resets the record when the rows' structure or the counts changed, keeping
// the top row; returns whether it did.
bool ResetGridRecordIfReshaped(QTableView* report, CGridRecordBase* record, bool structureChanged, int rows,
                               int columns);

// Wheel notches as steps of the report: lines per notch from the system, or
// whole pages when it asks for pages. Returns the signed count of steps
// (> 0 up) and sets the rows per step. Fine-step wheels and touchpads send
// parts of a notch: *rest keeps what has not made a step yet and adds the
// next delta to it; a turn of direction drops it.
int GridWheelSteps(int angleDelta, int pageRows, int* step, int* rest);

// A report's repaint timer: it runs only while a change waits to be shown.
// Wake starts it unless it runs (a stream of changes is drawn once per
// period); the report stops it once the change is drawn.
class CGridRepaintTimer : public QTimer {
 public:
  using QTimer::QTimer;
  void Setup(int id, int periodMs) {
    m_nId = id;
    setInterval(periodMs);
  }
  void Wake() {
    if (!isActive()) start();
  }
  int Id() const { return m_nId; }

 private:
  int m_nId = 0;
};
// The row a navigation key moves the focus to (Up, Down, PageUp, PageDown,
// Home, End); false for any other key. With no focused row (-1) Up and Down
// land on the top row.
bool GridKeyFocusTarget(int key, int focus, int top, int pageRows, int rows, int* to);
// Split cursor over a divider, plain cursor elsewhere, while no button is held.
void GridHeaderHoverCursor(QHeaderView* header, Qt::MouseButtons buttons, int x, int margin);

// The table view both reports derive from: whole-row height and page, top
// row, display columns, the wheel and the repaint timer. The family keeps
// its header, menu, clicks and cell delegate.
class CGridReportViewBase : public QTableView {
  Q_OBJECT
 public:
  explicit CGridReportViewBase(QWidget* parent) : QTableView(parent) {}

  void SetRowHeight(int height);
  int GetRowHeight() const { return m_nRowHeight; }
  // Rows that fit below the header.
  int GetPageRows() const { return m_nPageRows; }
  int GetTopRow() const;
  void SetTopRow(int row);
  // Display column at a viewport x, -1 for none.
  int DisplayColumnAt(int x) const;

  // Repaint timer: id from the family's counter, period in ms. It runs only
  // from WakeRepaintTimer (a row changed, a grid attached) until
  // StopRepaintTimer (drawn).
  void StartRepaintTimer(int id, int periodMs) { m_timer.Setup(id, periodMs); }
  void WakeRepaintTimer() {
    if (m_bGridAttached) m_timer.Wake();
  }
  void StopRepaintTimer() { m_timer.stop(); }
  QTimer* RepaintTimer() { return &m_timer; }
  int GetTimerId() const { return m_timer.Id(); }
  int GetTimerPeriod() const { return m_timer.interval(); }
  bool IsTimerActive() const { return m_timer.isActive(); }

 protected:
  // The family's SetGrid tells whether a grid is attached; without one the
  // timer stops.
  void GridAttached(bool attached);
  // Wheel notches scroll whole rows (rows: the grid's count); false, with
  // nothing done, while there is nothing to scroll.
  bool WheelRows(QWheelEvent* event, int rows);
  void resizeEvent(QResizeEvent* event) override;
  // The vertical bar is enabled only while there is something to scroll.
  void EnableVerticalBar();

  CGridRepaintTimer m_timer;
  int m_nRowHeight = 20;
  int m_nPageRows = 0;
  int m_nWheelRest = 0;  // wheel delta not yet turned into steps

 private:
  bool m_bGridAttached = false;
};
