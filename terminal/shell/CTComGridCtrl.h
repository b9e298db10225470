// The generic report grid of the return views, the query pages, the batch
// cancel dialog, the compact fund and position pages and the customer groups.
//
// An owner embeds one CCTComGridCtrl per grid and calls, in this order:
//   LoadConfigList("\\config\\ConfigList.xml", name, 1);
//   LoadConfigListDef("\\config\\ConfigListDef.xml", name, 1);
//   Create(id, ownerWidget, 1, option, periodMs, 0, 0, kGridLineColor);
// then SetRow / DeleteRow / DeleteAllRows at any rate. A row is a vector of
// Grid_Cell_tag filled in the order of the layout's column items (data column
// 1 first); SetRow puts the key cell in front of it. Replacing a row keeps its
// place; a new row goes on top (bInsertTop 1) or at the bottom, and once the
// rows have been sorted (a header click, SortByColumn) into its sorted place,
// for the grid's life. The header's arrow shows the order of the last sort
// (▲ ascending, ▼ descending), whoever asked for it. The grid shows
// changes at its next timer tick (the period given to Create; 0 means 10 ms)
// and only repaints the rows that were replaced (the timer runs only while a
// change waits, so an idle grid costs nothing); adding, deleting and sorting
// rebuild the view. Keys, cell texts and captions are GBK bytes, as the core
// keeps them; window code passes its own texts through ToGbk (GbkText.h),
// e.g. SortByColumn(ToGbk(QStringLiteral("客户号")), 0).
//
// The report control (GetReportCtrl()) is the window: it carries the id as
// its objectName, takes the place of a placeholder child of the owner with
// that objectName (or is placed by the owner), and emits GridClick,
// GridDblClick and GridRClick (display row, display column; -1 for none) in
// place of the click notifications. The focused row follows its key, so it
// stays on the same order when rows are inserted above it or sorted.
//
// The layout files lie under the program directory (SetGridLayoutDir in
// GridLayout.h points tests and benchmarks elsewhere); the user layout is read
// from and saved into the working folder's copy once there is one (see
// GridLayout.h). A missing user layout is reported and the grid is built from
// the default layout.
//
// Threads: GUI thread only (the constructor makes the report widget, so a
// QApplication must exist); the grid has no locks. Owners that get data on
// another thread hand it over by window message before calling the grid.
// Ownership: the grid owns its report control and model; if the owner's window
// is destroyed first (with the report inside it), the grid notices, keeps the
// column layout it last showed and still saves it when it is destroyed.
#pragma once

#include <QFont>
#include <QPointer>
#include <set>
#include <string>
#include <vector>

#include "GridLayout.h"
#include "GridReportShared.h"
#include "GridRows.h"

class CCTComReportControl;
class CCTComVirtualRecord;
class QWidget;

// The header's context menu and its two commands.
constexpr int IDR_GRID_HEADER_MENU = 21016;
constexpr int ID_GRID_TABLE_SETTINGS = 40010;
constexpr int ID_GRID_RESTORE_DEFAULTS = 40011;

class CCTComGridCtrl : public CGridCtrlBase {
 public:
  CCTComGridCtrl();
  // Saves the layout first (SaveConfigList), then frees the window.
  virtual ~CCTComGridCtrl();

  // Layout files, RestoreDefaultSettings (40011) and the layout accessors
  // come from CGridCtrlBase.

  // False without a parent or a loaded layout. nOption 0 turns
  // header sorting off. Grid-line styles: 0 none, 1 small dots, 2 large dots,
  // 3 dashes, 4 solid.
  bool Create(int nID, QWidget* pParent, int bRows, int nOption, int nElapse, int nHorzGridStyle, int nVertGridStyle,
              COLORREF clrGridLine);

  // cells: the data cells; the key cell is put in front (the vector changes).
  // An empty vector is ignored, and so is a row that already shows as cells
  // would (nothing is marked or repainted; the vector stays as it was).
  void SetRow(const std::string& key, std::vector<Grid_Cell_tag>& cells, int bInsertTop);
  // Removes the row of key and rebuilds at once; always 1.
  int DeleteRow(const std::string& key);
  // Empties the grid at once; the keys given so far stay registered.
  void DeleteAllRows();
  // Copies the row at a display position (key cell included); out stays as
  // it is beyond the rows.
  void GetRow(unsigned int index, std::vector<Grid_Cell_tag>& out) const;
  // Display position of the focused row, -1 for none.
  int GetFocusedRowIndex() const;
  // Focuses rowIndex and scrolls topRow to the top; -1 leaves either alone.
  void SetFocusRow(int rowIndex, int topRow);
  // Sorts the rows by the column of that caption (GBK); when no caption
  // matches, by the column of the last sort (the key before any, with no
  // arrow). Stable. The arrow moves to that column and direction, so a click
  // on it reverses the order.
  virtual void SortByColumn(const std::string& caption, int bDescending);
  // The number of the column item at a display position; the item count when
  // no item stands there.
  int FindColumnByIndex(int position) const;

  // Shows the rows' changes: nothing unless something changed or bForce.
  void Rebuild(int bForce);
  int GetRowCount() const { return static_cast<int>(m_rows.Size()); }

  // Commands of the header's menu.
  void OpenTableSettings();  // 40010, modal
  // Applies the current layout to the report at once: column order,
  // visibility, widths, row font and row height.
  void ApplyLayout() override;
  // After a column drop: every item's nIndex follows the report's order.
  void SyncColumnOrder();

  CCTComReportControl* GetReportCtrl() const;
  CCTComVirtualRecord* GetRecord() const { return m_pRecord; }
  bool IsRegistered(const std::string& key) const { return m_keys.count(key) != 0; }

  // Rows of the model (GUI side).
  CGridRowStore& Rows() { return m_rows; }
  const CGridRowStore& Rows() const { return m_rows; }

 protected:
  const QHeaderView* ReportHeader() const override;

 private:
  void BuildColumns();

  QPointer<CCTComReportControl> m_pReport;
  CCTComVirtualRecord* m_pRecord = nullptr;
  CGridRowStore m_rows;
  std::set<std::string> m_keys;
  bool m_bDirty = false;
  int m_bRows = 1;
  bool m_bColumnsBuilt = false;
};
