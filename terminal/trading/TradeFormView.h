// The trade view in the frame's splitter: it holds the compact order panel
// (compact layout) or the order dialog as a 90-pixel strip along its top
// (strip layout); in the popup layout it stays empty.
#pragma once

#include <QWidget>

class CConfig;
class CGlobleData;
class COrderWindows;
class CTaviOrderPanelDlg;

class CTradeFormView : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 104 };
  // store, config and orders are the application's and outlive the view.
  CTradeFormView(CGlobleData& store, CConfig& config, COrderWindows& orders, QWidget* parent = nullptr);
  // Takes the panel out of the order windows, then deletes it; gives the
  // order dialog's window up.
  ~CTradeFormView() override;

  // Reads the layout settings once and makes the entry this layout shows.
  void OnInitialUpdate();
  void RefreshContractList();
  void AddAccount(const QString& account);

  enum class Layout { kCompact, kStrip, kPopup };
  Layout GetLayout() const { return m_layout; }
  CTaviOrderPanelDlg* Panel() const { return m_pPanel; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CGlobleData& m_store;
  CConfig& m_config;
  COrderWindows& m_orders;
  Layout m_layout = Layout::kPopup;
  CTaviOrderPanelDlg* m_pPanel = nullptr;  // owned; also the order windows' panel
};
