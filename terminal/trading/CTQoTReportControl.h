// The window side of the quote grid: the report control (a table view over the
// grid's record), its column header with the drag window and the drop marker
// of a column drag, and the report's context menu 21012 (21013 contract
// group, 40006 restore defaults, 40007 table settings).
//
// The report repaints on its grid's 100 ms timer while a change waits, reorders contracts by a row
// drag, posts 20003 (a press in a row's icon box), 20008 (a double click on a
// row) and 20017 (menu 21013) to its parent as CQuoteTextEvent, and emits
// GridClick (display row, display column) for a click on a row. It scrolls
// vertically by whole rows; horizontally only through the grid's external bar.
// GUI thread only. The grid owns the report; the header, the menu and the
// timers are its children.
#pragma once

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include "GridReportShared.h"

class CCTQoTGridCtrl;
class CCTQoTReportControl;

// Where a dragged column will land (the shared green mark).
class CCTQoTReportHeaderDropWnd : public CGridHeaderDropMark {
  Q_OBJECT
 public:
  explicit CCTQoTReportHeaderDropWnd(QWidget* parent) : CGridHeaderDropMark(parent) {}
};

// The dragged column's caption under the cursor; while it passes the report's
// left or right edge it scrolls the report toward that side.
class CCTQoTReportDrag : public QWidget {
  Q_OBJECT
 public:
  CCTQoTReportDrag(CCTQoTReportControl* report, const QString& caption);
  // x: the cursor in the report's viewport coordinates.
  void MoveTo(int x, int y);
  bool IsScrolling() const { return m_timer.isActive(); }
  // One scroll tick (timer 1): the report moves by the step toward the side
  // passed; returns the pixels moved.
  int OnTimer();

 signals:
  void Scrolled();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CCTQoTReportControl* m_pReport;
  QString m_strCaption;
  QTimer m_timer;
  int m_nOvershoot = 0;  // > 0 right, < 0 left
};

class CCTQoTReportHeader : public CGridReportHeaderBase {
  Q_OBJECT
 public:
  explicit CCTQoTReportHeader(CCTQoTReportControl* report);

  void SetGrid(CCTQoTGridCtrl* grid) { m_pGrid = grid; }
  CCTQoTReportHeaderDropWnd* DropWnd() const { return static_cast<CCTQoTReportHeaderDropWnd*>(m_pDropMark); }
  CCTQoTReportDrag* DragWnd() const { return m_pDragWnd; }

 protected:
  CGridHeaderDropMark* NewDropMark() override { return new CCTQoTReportHeaderDropWnd(this); }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Click(int logical);
  void EndDrag();

  CCTQoTReportControl* m_pReport;
  CCTQoTGridCtrl* m_pGrid = nullptr;
  CCTQoTReportDrag* m_pDragWnd = nullptr;
};

class CCTQoTReportControl : public CGridReportViewBase {
  Q_OBJECT
 public:
  enum {
    IDR_QUOTE_MENU = 21012,
    ID_SET_CONTRACT_GROUP = 21013,
    ID_RESTORE_DEFAULTS = 40006,
    ID_TABLE_SETTINGS = 40007,
  };
  // The square at the left of a row whose press posts 20003.
  static constexpr int kIconBox = 16;

  explicit CCTQoTReportControl(QWidget* parent = nullptr);
  ~CCTQoTReportControl() override;

  void SetGrid(CCTQoTGridCtrl* grid);
  CCTQoTGridCtrl* GetGrid() const { return m_pGrid; }
  CCTQoTReportHeader* GetHeader() const { return m_pHeader; }

  // Row height, page, top row and the repaint timer come from the base.
  int GetHorzOffset() const;
  void SetHorzOffset(int offset);
  // Sum of the widths of the frozen leading columns (none are frozen) and of
  // all shown columns.
  int GetFrozenWidth() const { return 0; }
  int GetTotalWidth() const;
  // Display column at a viewport x, -1 for none.
  int ColumnAt(int x) const;

  QMenu* GetMenu() const { return m_pMenu; }
  void ShowMenu(const QPoint& globalPos);
  void OnSetContractGroup();  // 21013
  void OnRestoreDefaults();   // 40006
  void OnTableSettings();     // 40007

  // Mouse state, as the handlers keep it.
  int GetDragSource() const { return m_nDragSource; }
  bool IsRowDragging() const { return m_bRowDrag; }
  // Lays the scroll ranges out now (after columns changed) rather than at
  // the view's next deferred pass; the grid's bar follows.
  void updateGeometries() override;
  // The header tells the report about a press and a release on it.
  void OnHeaderPress();
  void OnHeaderRelease();

 signals:
  // A click on a row (press and release on it, no drag): display row and
  // display column.
  void GridClick(int row, int column);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void TrackHover(const QPoint& pos);
  int RowCount() const;
  void Refresh(int force);
  void MoveFocus(int to);
  QObject* Receiver() const;

  CCTQoTGridCtrl* m_pGrid = nullptr;
  CCTQoTReportHeader* m_pHeader;
  QMenu* m_pMenu;
  int m_nHoverRow = -1;
  int m_nFirstColumn = -1;  // 0: the pointer was last in the first column's data area
  bool m_bIconBoxFlag = false;
  bool m_bIconBoxHit = false;
  bool m_bRowDrag = false;
  int m_nDragSource = -1;
  bool m_bHeaderAction = false;
  int m_nPressRow = -1;
  int m_nPressColumn = -1;
};
