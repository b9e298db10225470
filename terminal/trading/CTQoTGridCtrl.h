// The quote grid of a quote tab: one row per contract with its live quote.
//
// The owner (a quote tab) embeds one CCTQoTGridCtrl and calls, in order:
//   LoadConfigList("\\config\\ConfigList.xml", name, 1);
//   LoadConfigListDef("\\config\\ConfigListDef.xml", name, 1);
//   Create(1025, page, 1, 0, scrollBar, 100);
//   AddContract(code) for the tab's contracts, last to first;
//   SetContractGroupName(title);
// then MoveWindow from its size handler, UpdateQuote for each quote of a shown
// contract and Refresh(0) after each poll. UpdateQuote only stores the row; the
// report shows it at the next Refresh or at its own 100 ms timer, which runs
// only while a change waits to be shown.
//
// The report (GetReportCtrl()) takes the place of the owner's child with
// objectName "1025". Horizontal scrolling goes through the owner's scroll bar
// only. The add-contract box sits at the left of the bar's strip and the bar
// starts after it; its icon opens the contract picker, which lists the
// contracts the grid gave back. Messages to the owner (row click 20003, double
// click 20008, contract group 20017, contract added 20005 by the box) arrive
// as CQuoteTextEvent (QuoteTextEvent.h) that own their text; the picker posts
// its 20005 through the hub to the handle given by SetMessageOwner.
//
// Codes, captions and cell texts are GBK bytes (std::string) as the core keeps
// them; the contract-group name is the tab's title.
// Threads: GUI thread only (the constructor makes widgets, so a QApplication
// must exist). The grid owns its report, record and box.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CTQoTSelectContractDlg.h"
#include "GridLayout.h"
#include "GridReportShared.h"
#include "QuotGridColumeSetDlg.h"
#include "QuoteGridLogic.h"
#include "WinApi.h"

class CCTQoTReportControl;
class CCTQoTVirtualRecord;
class CCTQoTAddContractDlg;
class QScrollBar;
class QWidget;

// Codes of a horizontal scroll message.
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;

class CCTQoTGridCtrl : public CGridCtrlBase, public IQuotGridLayouts {
 public:
  CCTQoTGridCtrl();
  // Saves the layout first, then frees the report and the box.
  ~CCTQoTGridCtrl() override;
  // Layout files, RestoreDefaultSettings (40006) and the layout accessors
  // come from CGridCtrlBase.

  // False without a parent or a loaded layout. nOption 0 turns
  // header sorting off; nElapseMs is the repaint period.
  bool Create(int nID, QWidget* pParent, int bKeyed, int nOption, QScrollBar* pScrollBar, int nElapseMs);

  // An empty row on top for a code not shown yet; shown at once.
  void AddContract(const std::string& code);
  // Removes the code's row; the contract goes back to the picker.
  void RemoveContract(const std::string& code, const std::string& name);
  void RemoveAllContracts();
  // Rebuilds the row of the quote's contract; only marks the grid changed.
  void UpdateQuote(Quote_Item_tag item, int bInsertTop);
  // row: the data cells; the key cell is put in front (the vector changes).
  void SetRow(const std::string& code, std::vector<Quote_Cell_tag>& row, int bRefreshNow, int bInsertTop);
  // Shows the rows' changes; false when nothing changed and not forced.
  bool Refresh(int bForce);
  // The row at a display position, key cell included; out untouched beyond.
  void GetRow(unsigned int index, std::vector<Quote_Cell_tag>& out) const;
  // The number of the column item at a display position; the item count when
  // none stands there.
  int FindColumnByIndex(int position) const;
  // Sorts the rows by the column of that caption (GBK); when no caption
  // matches, by this grid's last sort column (the code before any).
  virtual void SortByColumn(const std::string& caption, int bDescending);
  // Puts the row of from before the row of to (after the last row when
  // bAfter); focuses it.
  void MoveRow(const std::string& fromCode, const std::string& toCode, int bAfter);
  // Places the report, the scroll bar and the add-contract box.
  void MoveWindow(int left, int top, int right, int bottom);
  // A scroll message of the owner's bar (SB_ codes); others are ignored.
  void OnHScroll(int nSBCode, int nPos, QScrollBar* pScrollBar);
  // The bar follows the report's horizontal offset; its range is measured
  // anew (columns widened, narrowed, shown or hidden).
  void SyncScrollBar(int position);
  // The bar's range: 0 to the total column width less the viewport's width;
  // the bar shows only when the columns do not fit.
  void UpdateScrollRange();
  // Pixels kept free at the right end of the bar's strip (the quote view's
  // auto-lock box sits there); the bar ends before them.
  void SetBarReserve(int pixels) { m_nBarReserve = std::max(0, pixels); }
  int GetBarReserve() const { return m_nBarReserve; }
  // Measures the frozen columns; when their width changed, the owner lays
  // the grid out again (queued).
  void CheckFrozenWidth();

  // Commands of the report's menu.
  void OpenColumnSettings();  // 40007, modal
  // The current layout to the report at once: columns, row font and height.
  void ApplyLayout() override;
  // After a column drop: every item's nIndex follows the report's order.
  void SyncColumnOrder();

  void SetContractGroupName(const QString& name) { m_strGroupName = name; }
  const QString& GetContractGroupName() const { return m_strGroupName; }
  bool IsShown(const std::string& code) const { return m_shown.count(code) != 0; }
  int GetRowCount() const { return static_cast<int>(m_rows.Size()); }
  int GetFocusedRowIndex() const { return m_rows.FocusIndex(); }
  int GetFrozenWidth() const { return m_nFrozenWidth; }
  // Width of the add-contract box at the left of the bar's strip.
  int GetBoxWidth() const;

  CCTQoTReportControl* GetReportCtrl() const;
  CCTQoTVirtualRecord* GetRecord() const { return m_pRecord; }
  CCTQoTAddContractDlg* GetAddContractDlg() const;
  CCTQoTSelectContractDlg* GetPicker() const;
  // The owner's handle, where the picker posts a picked contract (20005);
  // set before Create.
  void SetMessageOwner(HWND owner) { m_hOwner = owner; }
  QScrollBar* GetScrollBar() const;
  using CGridCtrlBase::GetLayout;
  Grid_Panel_tag& GetLayout() override { return m_current; }
  Grid_Panel_tag& GetWorkingLayout() override { return m_working; }
  bool IsKeyed() const { return m_bKeyed != 0; }
  CQuoteRowStore& Rows() { return m_rows; }
  const CQuoteRowStore& Rows() const { return m_rows; }

 protected:
  const QHeaderView* ReportHeader() const override;

 private:
  void BuildColumns();
  void SetScrollRange(int pageWidth, int maximum);
  int VisibleOverflow() const;
  // The contract picker's side of adding and removing contracts.
  void PickerTake(const std::string& code);
  void PickerReturn(const std::string& code, const std::string& name);

  QPointer<CCTQoTReportControl> m_pReport;
  CCTQoTVirtualRecord* m_pRecord = nullptr;
  QPointer<CCTQoTAddContractDlg> m_pBox;
  QPointer<CCTQoTSelectContractDlg> m_pPicker;
  HWND m_hOwner = nullptr;
  QPointer<QScrollBar> m_pBar;
  QPointer<QWidget> m_pParent;
  CQuoteRowStore m_rows;
  std::set<std::string> m_shown;
  bool m_bChanged = false;
  int m_bKeyed = 1;
  int m_nBarReserve = 0;
  int m_nFrozenWidth = 0;
  QString m_strGroupName;
};
