// The contract picker (dialog 20015, "增加合约"): a popup list of the
// contracts that a quote grid no longer shows, filtered by what is typed in
// the grid's add-contract box. A double click hands a contract to the tab
// page.
//
// Who makes it: the quote grid, once, hidden, with the tab page as Qt parent
// (a top-level window owned by the page). The grid then sets m_hOwnerWnd (the
// page's CMessageWindow handle), m_hCharTarget (the add-contract box's
// CHLAddContractEdit), gives the box the picker (CHLAddContractEdit::
// m_pPicker) and calls SetShownContracts with the contracts it shows.
// Afterwards the grid calls TakeContract for every contract it adds and
// ReturnContract for every contract it removes; the box's icon calls
// ShowAtCursor; the box's Enter calls SetFilter("").
//
// What it sends: a double click on a row with a code posts
// WM_QOT_CONTRACT_ADD (20005) to m_hOwnerWnd with wParam = new QString (the
// code; the receiver deletes it; dropped messages are freed by the hub) and
// lParam = this picker's handle (GetSafeHwnd()), then deletes the row. Keys
// typed into the picker or its list (printable characters and Backspace) are
// also posted to m_hCharTarget, so they land in the box and filter the list.
// The close box and Escape hide the picker.
//
// GUI thread.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <vector>

#include "SelectContractLogic.h"
#include "WindowRegistry.h"

class QTableWidget;

class CCTQoTSelectContractDlg : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  enum { IDD = 20015, IDC_LIST = 20016 };

  explicit CCTQoTSelectContractDlg(QWidget* ownerPage = nullptr);

  // Set by the grid when it creates the picker.
  HWND m_hOwnerWnd = nullptr;
  QPointer<QWidget> m_hCharTarget;

  // m_mapShown becomes exactly these items.
  void SetShownContracts(const std::vector<Select_Contract_Item_tag>& items);
  // A contract went into the grid: it leaves the pick list, and the whole
  // pick list is listed again without the filter.
  void TakeContract(const Select_Contract_Item_tag& item);
  // A contract left the grid: it joins the pick list and one row is appended
  // at the end of the list, whatever the filter.
  void ReturnContract(const Select_Contract_Item_tag& item);
  // The filter (upper-cased); lists the codes that contain it, or all of
  // them when it is empty. An unchanged filter does nothing.
  void SetFilter(const QString& text);
  // Shows the picker; the first time beside the mouse cursor, later where
  // it was. Nothing when it is visible already.
  void ShowAtCursor();

  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }
  QTableWidget* List() const { return m_list; }
  const CSelectContractLogic& Logic() const { return m_logic; }
  bool IsPlaced() const { return m_bPlaced; }

  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDblClkList(int row);
  void FillAll();
  void FillFiltered();
  void FillRows(const std::vector<Select_Contract_Item_tag>& rows);
  void AppendRow(const Select_Contract_Item_tag& item);
  void Refill(CSelectContractLogic::Refill how);

  CSelectContractLogic m_logic;
  QTableWidget* m_list = nullptr;
  bool m_bPlaced = false;
  CMessageWindow m_wnd{this};
};
