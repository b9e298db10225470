// The compact order panel: the order entry of the compact layout, with radio
// buttons for side and open/close, the chosen contract's limits and best
// prices (a click copies one into the price field), and one figure of what
// can be opened or closed. The trade view makes it and registers it with the
// application's order windows (OrderWindows.h).
#pragma once

#include <QBrush>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <optional>
#include <vector>

#include "OrderEntryWidgets.h"
#include "StatusPane.h"
#include "WindowRegistry.h"

namespace CST {
class FundData;
class MarketData;
}  // namespace CST

class CTaviOrderPanelDlg : public orderentry::COrderEntryDlgBase {
  Q_OBJECT
 public:
  enum { IDD = 140 };
  // store and config are the application's and outlive the panel.
  CTaviOrderPanelDlg(CGlobleData& store, CConfig& config);
  ~CTaviOrderPanelDlg() override = default;

  // Creates the window as a child of host (OnInitDialog).
  bool Create(QWidget* host);

  // Lists a client account once; the market-data login's is not listed.
  void AddAccount(const QString& account);
  void RefreshContractList();
  // The quote fields show the quotes of the contract field's text only; they
  // follow that text as it changes, from the store's latest quote (empty
  // without one).
  void UpdateQuote(const CST::MarketData& quote);
  void SetContract(const QString& contract);
  // A quote click: the contract becomes the panel's (list item, price format
  // and quote fields), then the price goes in; the feed's no-price text
  // leaves the price field, emptied when the contract changed.
  void SetPrice(const QString& contract, const QString& price);
  void SetDirection(int side);
  void FocusAfterQuoteClick();
  void RefreshFigures() override;
  void OnBnClickedSend();
  void OnBnClickedRefresh();

  // WM_POSITION_TO_ORDER.
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Controls, by the ids of dialog 140.
  CEntryComboBox* m_cbAccount = nullptr;   // 1004
  CEntryComboBox* m_cbContract = nullptr;  // 1006
  QRadioButton* m_rdBuy = nullptr;         // 1155
  QRadioButton* m_rdSell = nullptr;        // 1158
  QRadioButton* m_rdOpen = nullptr;        // 1167
  QRadioButton* m_rdClose = nullptr;       // 1176
  QLineEdit* m_editVolume = nullptr;       // 1326
  CPriceEdit* m_editPrice = nullptr;       // 1023
  CSpinArrows* m_spinVolume = nullptr;     // 1064
  CSpinArrows* m_spinPrice = nullptr;      // 1032
  CHandStatic* m_stUpper = nullptr;        // 1338
  CHandStatic* m_stAsk = nullptr;          // 1328
  CHandStatic* m_stBid = nullptr;          // 1329
  CHandStatic* m_stLower = nullptr;        // 1339
  QLabel* m_stAskVolume = nullptr;         // 1331
  QLabel* m_stBidVolume = nullptr;         // 1332
  QLabel* m_stFigure = nullptr;            // 1340
  QCheckBox* m_chkHedge = nullptr;         // 1065
  QPushButton* m_btnSend = nullptr;        // 1333
  QPushButton* m_btnRefresh = nullptr;     // 1151

  QFont m_fontText;          // 13: lists, labels, radio buttons, the figure
  QFont m_fontInput;         // 20: volume and price
  QFont m_fontQuote;         // 11: the six quote fields
  QString m_strPriceFormat;  // "%0.<decimal>f" of the chosen contract; "" until one is known
  QBrush m_brBuy;
  QBrush m_brSell;
  QBrush m_brOpenClose;

 protected:
  void OnInitDialog() override;
  void Layout() override;
  bool PreTranslateKey(QWidget* control, QKeyEvent* event) override;
  void OnFocusEvent(QObject* watched, QWidget* control, QFocusEvent* event) override;

 private:
  QWidget* ControlById(int id) const;
  void OnContractChosen(const QString& contract);
  void OnLeaveAccount();
  void SetPriceFormat(std::optional<int> decimals);
  void ShowQuote(const CST::MarketData& quote);
  void ShowQuoteTexts(const orderentry::PanelQuoteTexts& texts);
  void ClearQuote();
  // The format and quote fields of the contract field's text.
  void ShowContractQuote();
  // Focus after a quote click or a send, by the settings' position.
  void FocusByPosition(int position);

  std::optional<int> m_nPriceDecimals;
  QButtonGroup* m_grpSide = nullptr;
  QButtonGroup* m_grpOpenClose = nullptr;
};
