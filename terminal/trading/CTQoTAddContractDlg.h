// The add-contract box of a quote grid (dialog 20006): a grey strip with an
// icon that opens the contract picker and the edit 20007 for a contract code.
// Enter asks "新增合约:" + code; Yes empties the edit, sends
// WM_QOT_CONTRACT_ADD (20005) with the code to the receiver as a
// CQuoteTextEvent and clears the picker's filter; No keeps the text. The box
// never closes itself. GUI thread only; a child of the grid's owner.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "CTQoTSelectContractDlg.h"
#include "HLAddContractEdit.h"

class CCTQoTAddContractDlg : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 20006, IDC_EDIT_CONTRACT = 20007, IDB_ADD_CONTRACT = 20014 };
  explicit CCTQoTAddContractDlg(QWidget* parent);

  // Shows the prompt, notes the receiver and sizes the box: width
  // 2 + trunc(height * factor * 10) + 18, the edit at (16, 2) with width
  // 2 + trunc(height * factor * 10) and height height - 5.
  void SetLayout(int height, float factor, QObject* receiver);
  // The contract picker that the icon opens and the edit filters.
  void SetPicker(CCTQoTSelectContractDlg* picker);
  CHLAddContractEdit* GetEdit() const { return m_pEdit; }
  CCTQoTSelectContractDlg* GetPicker() const { return m_pPicker; }
  QObject* GetReceiver() const { return m_pReceiver; }

  // Enter in the box.
  void OnOK();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CHLAddContractEdit* m_pEdit;
  QPointer<CCTQoTSelectContractDlg> m_pPicker;
  QPixmap m_icon;
  QPointer<QObject> m_pReceiver;
};
