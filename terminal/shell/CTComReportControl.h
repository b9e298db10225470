// The window side of the generic grid: the report control (a table view over
// the grid's model), its column header, the drop marker of a column drag and
// the header's context menu (21016: 40011 restore defaults, 40010 table
// settings).
//
// The report scrolls by whole rows and whole columns, draws the focused row in
// the layout's focus colour (no selection highlight), focuses a row on a left
// press or right release, and emits the click notifications that owners
// handle. A left press remembers the key of the row under the pointer; the
// click and the double click that follow name that row at its current place,
// so a row inserted or moved in between never takes the action. The second
// press of a double click keeps the first press's row. GUI thread only. The grid owns the report; the header, the drop
// marker, the menu and the repaint timer are children of the report.
#pragma once

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "GridReportShared.h"

class CCTComGridCtrl;
class CCTComReportControl;

typedef std::uint32_t COLORREF;

// Where a dragged column will land (the shared green mark).
class CCTComReportHeaderDropWnd : public CGridHeaderDropMark {
  Q_OBJECT
 public:
  explicit CCTComReportHeaderDropWnd(QWidget* parent) : CGridHeaderDropMark(parent) {}
};

class CCTComReportHeader : public CGridReportHeaderBase {
  Q_OBJECT
 public:
  explicit CCTComReportHeader(CCTComReportControl* report);

  void SetGrid(CCTComGridCtrl* grid) { m_pGrid = grid; }
  int SortColumn() const { return m_nSortColumn; }
  bool SortFlag(int logical) const;

  // The marker while a column is dragged (null otherwise).
  CCTComReportHeaderDropWnd* DropWnd() const { return static_cast<CCTComReportHeaderDropWnd*>(m_pDropMark); }

 protected:
  CGridHeaderDropMark* NewDropMark() override { return new CCTComReportHeaderDropWnd(this); }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Click(int logical);

  CCTComReportControl* m_pReport;
  CCTComGridCtrl* m_pGrid = nullptr;
};

class CCTComReportControl : public CGridReportViewBase {
  Q_OBJECT
 public:
  explicit CCTComReportControl(QWidget* parent = nullptr);
  ~CCTComReportControl() override;

  void SetGrid(CCTComGridCtrl* grid);
  CCTComGridCtrl* GetGrid() const { return m_pGrid; }
  CCTComReportHeader* GetHeader() const { return m_pHeader; }

  // Rows: height, top row and the repaint timer come from the base.
  int GetRowsPerPage() const { return GetPageRows(); }
  // Row at a viewport point: -1 outside the rows (below the last row too).
  int RowFromPoint(const QPoint& viewportPos) const;
  // Display column at a viewport point, -1 for none.
  int ColumnFromPoint(const QPoint& viewportPos) const;

  // Grid lines: styles 0 none, 1 small dots, 2 large dots, 3 dashes, 4 solid.
  void SetGridLines(int horzStyle, int vertStyle, COLORREF color);
  int GetHorzGridStyle() const { return m_nHorzStyle; }
  int GetVertGridStyle() const { return m_nVertStyle; }
  COLORREF GetGridLineColor() const { return m_clrGridLine; }

  // The header's context menu, opened at a global point; non-modal.
  void ShowHeaderMenu(const QPoint& globalPos);
  void OnRestoreDefaults();  // 40011
  void OnTableSettings();    // 40010

 signals:
  // Left click (on release), double click and right click in the rows area:
  // display row (in the grid's rows as they are now) and display column, -1
  // for none. A click and a double click give the row pressed first, -1 when
  // it is gone.
  void GridClick(int row, int column);
  void GridDblClick(int row, int column);
  void GridRClick(int row, int column);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void updateGeometries() override;

 private:
  void Rebuild();
  void MoveFocus(int to);
  // The row of the remembered press key now, -1 without one.
  int PressedRow() const;

  CCTComGridCtrl* m_pGrid = nullptr;
  CCTComReportHeader* m_pHeader;
  QMenu* m_pMenu;
  bool m_bOverRows = false;
  bool m_bLeftPressed = false;
  QPoint m_pressPos;
  bool m_bHasPressKey = false;  // a left press landed on a row
  std::string m_pressKey;
  bool m_bPressSeen = false;  // a left press came at m_pressTime
  quint64 m_pressTime = 0;    // event time of the last left press (ms)
  int m_nHorzStyle = 0;
  int m_nVertStyle = 0;
  COLORREF m_clrGridLine = kGridLineColor;
};
