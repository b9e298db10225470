// The table settings dialog of the generic grid (dialog 102 "表格设置"): the
// columns in display order with a shown check each, up and down moves, and
// the font size 18 to 29. Confirm writes the order, the checks and the size
// into the grid's current layout (after copying it to the working copy); the
// grid then applies them at once. Cancel changes nothing.
//
// The list operations are static so that the quote grid's column dialog uses
// them on its own list 1000 with its buttons 1002 and 1001. The logic behind
// them is CGridColumnList (Qt-free). GUI thread; modal (exec()).
#pragma once

#include <QDialog>

#include "GridColumnList.h"

class CCTComGridCtrl;
class QComboBox;
class QTreeWidget;

class CTGridColumeConfig : public QDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 102,
    IDC_COLUMN_LIST = 1000,
    IDC_BUTTON_DOWN = 1001,
    IDC_BUTTON_UP = 1002,
    IDC_BUTTON_OK = 1003,
    IDC_BUTTON_CANCEL = 1004,
    IDC_COMBO_FONT_SIZE = 1008,
  };

  CTGridColumeConfig(CCTComGridCtrl* grid, QWidget* parent = nullptr);

  int GetFontSize() const { return m_nFontSize; }
  QTreeWidget* GetList() const { return m_pList; }

  // --- shared with the quote column dialog ---
  // A list control 1000: "显示" (50 px, check boxes) and "列名" (80 px).
  static QTreeWidget* MakeColumnList(QWidget* parent);
  // Fills the list from entries (selection included) and reads it back.
  static void FillList(QTreeWidget* list, const CGridColumnList& columns);
  static CGridColumnList ReadList(const QTreeWidget* list);
  // Button 1002 / 1001: move the selected entry one place; it stays selected.
  static void OnBnClickedUp(QTreeWidget* list);
  static void OnBnClickedDown(QTreeWidget* list);
  // Drawing of the list: the selected entry white on 0xC56A31, the others
  // black on white.
  static void OnCustomDrawList(QTreeWidget* list);

 private:
  void OnBnClickedUp();
  void OnBnClickedDown();
  void OnBnClickedOk();

  CCTComGridCtrl* m_pGrid;
  int m_nFontSize = 20;
  QTreeWidget* m_pList;
  QComboBox* m_pFontSize;
};
