// What the six pages of the query window share: the grid of the page, the
// account, exchange and contract filter boxes, the bold font, the layout on
// resize and the mouse wheel over a focused filter box, which moves the
// focus on instead of scrolling the box's list.
//
// A page is a plain child widget of the window's tab control: Enter and
// Escape go on to the window (Enter does nothing there, Escape hides it).
// GUI thread only; the page reads the store's maps under their own locks.
#pragma once

#include <QFont>
#include <QWidget>
#include <map>
#include <string>

#include "CTComGridCtrl.h"
#include "WinApi.h"

class QComboBox;
class QLabel;
class CGlobleData;

class CQueryPageBase : public QWidget {
  Q_OBJECT
 public:
  // store: the records queried; it outlives the page.
  CQueryPageBase(CGlobleData& store, QWidget* parent);
  ~CQueryPageBase() override;

  // "查询" and "复位" of the window on this page.
  virtual void Query() = 0;
  virtual void Reset() = 0;

  // The account box holds one item, the store's last queried account,
  // selected (an empty text before the first query). Pages without an
  // account box do nothing.
  void ResetAccountCombo();
  // The contract box lists every contract of the store (its edit emptied),
  // then the account box is reset.
  void RefreshContractCombo();
  // A chosen exchange item: the contract box lists that exchange's
  // contracts, or every contract for the empty item.
  void OnExchangeSelChange(int index);
  // A trader's edit of the contract box: the text becomes the code as the
  // store holds it (another letter case typed), caret at the end.
  void OnContractEditUpdate(const QString& text);
  // Places the controls for the page's size (also on every resize).
  virtual void LayoutControls() = 0;
  // The contract list arrived: rows listed before their contract was known
  // are drawn again with its decimals (and multiplier). Pages without prices
  // do nothing.
  virtual void RedrawPrices() {}

  // Where WM_QUERY_SET_FOCUS goes: the query window.
  void SetQueryWindow(HWND hWnd) { m_hQueryWnd = hWnd; }

  CCTComGridCtrl& Grid() { return m_grid; }
  QComboBox* AccountCombo() const { return m_comboAccount; }
  QComboBox* ExchangeCombo() const { return m_comboExchange; }
  QComboBox* ContractCombo() const { return m_comboContract; }

 protected:
  // Loads the grid's layouts and creates it in the place of a placeholder
  // (period 0: the grid's shortest repaint period).
  void BuildGrid(const char* gridName, int gridId, int periodMs);
  // An editable filter box without completion and without inserting typed
  // texts, in the bold font.
  QComboBox* AddFilterCombo(int id, const QRect& geometry);
  QLabel* AddStatic(int id, const QString& text, const QRect& geometry, bool bold);
  // The exchange list of the order, deal and position pages (the empty item,
  // "CFFEX", "CZCE", "DCE", "SHFE") and the handlers of both boxes.
  void InitExchangeAndContract();
  // A wheel turned over the focused box `from` moves the focus to `to`;
  // null: WM_QUERY_SET_FOCUS to the window.
  void ChainWheel(QComboBox* from, QWidget* to);
  // The box's text, trimmed, as GBK.
  static std::string BoxText(const QComboBox* combo);
  // Puts the grid from y to the bottom of the page (height at least 0).
  void PlaceGrid(int y, int height = -1);
  CGlobleData& Store() const { return m_store; }

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  CCTComGridCtrl m_grid;
  QComboBox* m_comboAccount = nullptr;
  QComboBox* m_comboExchange = nullptr;
  QComboBox* m_comboContract = nullptr;
  QFont m_fontBold;

 private:
  CGlobleData& m_store;

  void FillContracts(const std::string& exchange, bool all);

  struct WheelStep {
    QComboBox* from;
    QWidget* to;
  };
  std::map<QObject*, WheelStep> m_wheel;
  HWND m_hQueryWnd = nullptr;
};
