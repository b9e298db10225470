// The quote grid's column dialog (dialog 21007, "表格设置"): which columns
// are shown, in which order, and the font size (18 to 29).
//
// Who opens it: the quote report's command 40007 "表格式设置". The caller
// passes the quote grid (m_pLayoutGrid, through IQuotGridLayouts) and runs
// exec(). On "确认" (1003) the grid's working copy becomes a copy of its
// current layout, then the current layout gets the positions, the shown
// flags and nFontSize; the result is Accepted and GetChosenFontSize() tells
// the size. The caller then moves the report's columns and makes the row
// font again. "取消" (1004) and Escape: Rejected, nothing changed.
//
// The list (1000), its up and down buttons (1002, 1001) and its colours are
// the table settings dialog's (CTGridColumeConfig). GUI thread; modal.
#pragma once

#include <QDialog>

#include "GridLayout.h"

class QComboBox;
class QTreeWidget;

// What the column dialog edits of a quote grid.
class IQuotGridLayouts {
 public:
  virtual ~IQuotGridLayouts() = default;
  virtual Grid_Panel_tag& GetLayout() = 0;         // the current layout
  virtual Grid_Panel_tag& GetWorkingLayout() = 0;  // the working copy
};

class CQuotGridColumeSetDlg : public QDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 21007,
    IDC_COLUMN_LIST = 1000,
    IDC_BUTTON_DOWN = 1001,
    IDC_BUTTON_UP = 1002,
    IDC_BUTTON_OK = 1003,
    IDC_BUTTON_CANCEL = 1004,
    IDC_COMBO_FONT_SIZE = 1009,
  };

  explicit CQuotGridColumeSetDlg(IQuotGridLayouts* grid, QWidget* parent = nullptr);

  int GetChosenFontSize() const { return m_nChosenFontSize; }
  QTreeWidget* GetList() const { return m_pList; }
  QComboBox* GetFontSizeBox() const { return m_pFontSize; }

 protected:
  virtual bool OnInitDialog();

 private:
  void OnBnClickedOk();

  IQuotGridLayouts* m_pLayoutGrid;
  int m_nChosenFontSize = 20;
  QTreeWidget* m_pList = nullptr;
  QComboBox* m_pFontSize = nullptr;
};
