// The trade view in the frame's splitter: it holds the compact order panel
// (compact layout) or the order dialog as a 90-pixel strip along its top
// (strip layout); in the popup layout it stays empty.
#pragma once

#include <QWidget>

class CTaviOrderPanelDlg;

class CTradeFormView : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 104 };
  explicit CTradeFormView(QWidget* parent = nullptr);
  // Clears the settings store's panel pointer, then deletes the panel; gives
  // the order dialog's window up.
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
  Layout m_layout = Layout::kPopup;
  CTaviOrderPanelDlg* m_pPanel = nullptr;  // owned; also the settings store's m_pTaviOrderPanelDlg
};
