// Controls and store calls shared by the order dialog and the compact order
// panel: the account and contract lists, the price field, the spin arrows,
// and the group order, fund queries and member log lines against the store.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "OrderEntryLogic.h"
#include "WindowRegistry.h"

class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;
class CGlobleData;

// An editable list whose text the trader may type or choose. It tells a
// chosen item from a typed text (a typed text selects nothing), and its
// refills keep the edit text.
class CEntryComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CEntryComboBox(QWidget* parent = nullptr);

  // The chosen item, or -1 while the text is typed.
  int SelectedIndex() const;
  QString SelectedText() const;
  // Selects an item (-1: none, the edit text stays) without a notification.
  void SelectItem(int index);
  // Sets the edit text as typed text.
  void SetTypedText(const QString& text);
  // Replaces the items; the edit text stays, and so does the selection
  // while its item is still listed.
  void ResetItems(const QStringList& items);
  // Inserts an item; the edit text stays.
  void InsertItemKeepingText(int index, const QString& item);
  // Inserts in case-insensitive order (as a sorted list does).
  void AddSortedItem(const QString& item);
  bool HasItem(const QString& item) const { return findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0; }
  QStringList Items() const;

 signals:
  // The trader chose an item.
  void selectionChanged();
  // The trader changed the edit text.
  void textTyped(const QString& text);

 private:
  bool m_bTyped = false;
};

// The order dialog's account and contract fields: Up and Down move the focus
// to the neighbours.
class CMyComboBox : public CEntryComboBox {
  Q_OBJECT
 public:
  explicit CMyComboBox(QWidget* parent = nullptr) : CEntryComboBox(parent) {}
  // Up and Down: focus to m_pPrevCtrl / m_pNextCtrl (null: no move). True
  // when the key is one of them.
  bool PreTranslateKey(const QKeyEvent* event);

  QWidget* m_pPrevCtrl = nullptr;
  QWidget* m_pNextCtrl = nullptr;
};

// A price field: typed characters other than digits and one point are
// refused, pasted text is filtered the same way, and the caret goes to the
// end when the field gets the focus.
class CPriceEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CPriceEdit(QWidget* parent = nullptr);
  // True when a typed text must be refused.
  bool RefusesTyped(const QString& typed) const;
  // Digits and the first point of text.
  static QString Filter(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void OnEdited(const QString& text);
};

// The two arrows of a spin: each press (and each repeat while held) is one
// step of +1 or -1; the arrows hold no value of their own.
class CSpinArrows : public QWidget {
  Q_OBJECT
 public:
  explicit CSpinArrows(QWidget* parent = nullptr);
  QToolButton* UpButton() const { return m_pUp; }
  QToolButton* DownButton() const { return m_pDown; }

 signals:
  void stepped(int delta);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* m_pUp;
  QToolButton* m_pDown;
};

namespace orderentry {

// The store as the group order uses it.
class CStoreGroupOrderLink : public IGroupOrderStore {
 public:
  explicit CStoreGroupOrderLink(CGlobleData& store) : m_store(store) {}
  bool HasContract(const std::string& contract) override;
  int32_t NewBatchNo() override;
  bool CalcOrderVolume(OrderVolumeInfo& info, std::string& msg) override;
  bool SendOrder(CST::OrderData& order, std::string& reason) override;
  void SaveBatchNumbers() override;
  bool IsLoggedIn(const std::string& account) override;
  std::optional<int> PriceDecimals(const std::string& contract) override;

 private:
  CGlobleData& m_store;
};

// The box of the members a group order did not send: the accounts follow
// the text, "，" between them; more than five go five to a line below it, so
// that a large group wraps instead of running off the box.
QString SkippedMembersText(const std::vector<std::string>& accounts);

// The log line of one member of a group order.
QString GroupMemberLogLine(const GroupMemberTry& member);
// Tests watch the member lines here (null: none).
void SetGroupOrderLogHook(std::function<void(const QString&)> hook);
std::function<void(const QString&)> GetGroupOrderLogHook();

// Selects the item of list that the contract text names (none when none).
void SelectContractItem(CEntryComboBox* list, const QString& contract);
// The no-price marker of a price from the feed.
bool IsFeedNoPrice(const QString& price);
// Puts a price from the feed into field; the no-price marker leaves it.
void SetFeedPrice(QLineEdit* field, const QString& price);
// One spin step of a volume field.
void StepVolumeField(QLineEdit* field, int delta);

// The store and the settings as the two order entries use them; both are
// the window's owner's and outlive it.
class CEntryStore {
 public:
  CEntryStore(CGlobleData& store, CConfig& config) : m_store(store), m_config(config) {}

  CGlobleData& Store() const { return m_store; }
  CConfig& Config() const { return m_config; }

  // A group order of entry for group (the name without "*"), with its boxes.
  void RunGroupOrder(QWidget* parent, GroupEntry entry, const QString& group, const CST::OrderData& order) const;

  // A fund query for every member of a group; refusals are not reported, an
  // unknown group does nothing.
  void QueryGroupFunds(const QString& group) const;
  // The fund query of one account; false with the store's reason.
  bool QueryAccountFund(const QString& account, QString* reason) const;

  // The store's contract record, when it knows the code.
  std::optional<CST::ContractData> FindContract(const QString& code) const;
  // The price a click on the contract's code in the quote board gives: its
  // last price with its decimals; empty without one.
  QString ContractPriceText(const QString& code) const;
  // The group of that name (without "*"), or null.
  const std::vector<GroupCustInfo>* FindGroup(const QString& name) const;
  // Calls CalcOrderVolume for every member of a group, so that the store asks
  // for the rates it lacks; nothing is shown.
  void CalcGroupVolumes(const QString& group, OrderVolumeInfo info) const;
  // The store's volume figures for one account.
  OrderVolumeInfo CalcVolumes(const QString& account, const QString& contract, const std::string& bsFlag, bool hedge,
                              double price) const;
  // True while the figures of a single account wait for its rates only (see
  // AwaitsRates) and the account is logged in, so that they may still come.
  bool FiguresAwaitRates(const QString& account, const std::optional<OrderVolumeInfo>& volumes, double price) const;
  // The figures' volumes: for a group account ("*name") the members' queries
  // are made and nothing comes back; otherwise the account's volumes.
  std::optional<OrderVolumeInfo> FigureVolumes(const QString& account, const QString& contract,
                                               const std::string& bsFlag, bool hedge, double price) const;

  // The store's account and contract codes, in the store's order.
  QStringList StoreAccounts() const;
  QStringList StoreContracts() const;
  // One spin step of a price field, by the contract's decimals and tick.
  void StepPriceField(QLineEdit* field, const QString& contract, int delta) const;

  // The refresh button: a fund query for the account, or for every member of
  // a group account; a refused single query shows a box.
  void RefreshFunds(QWidget* parent, const QString& account) const;
  // Sends order for the typed account: as a group order when it names a
  // group, otherwise alone, with a box when the store refuses it.
  void SendEntryOrder(QWidget* parent, GroupEntry entry, const QString& account, CST::OrderData order) const;
  // After a send: clears the fields the settings name.
  void ClearAfterSend(CEntryComboBox* account, CEntryComboBox* contract, QLineEdit* price, QLineEdit* volume) const;

 private:
  CGlobleData& m_store;
  CConfig& m_config;
};

// The control a watched object stands for: the list when it is one of the
// lists' edits, otherwise the object itself.
QWidget* EntryControlOf(QObject* watched, CEntryComboBox* account, CEntryComboBox* contract);
// Escape and Enter that an embedded entry window swallows (it neither closes
// nor presses a default button).
bool IsSwallowedDialogKey(const QKeyEvent* event);

}  // namespace orderentry

namespace orderentry {

// The refusal texts of an entry's checks; null where the entry has none.
struct EntryRefusals {
  const char* noAccount;
  const char* noContract;
  const char* noSide;
  const char* noPrice;
  const char* emptyVolume;
  const char* volumeBelow1;
  const char* noOpenClose;
};
// The text that refuses a check's result (UTF-8), null for none.
const char* EntryRefusal(EntryCheck check, const EntryRefusals& texts);

// An order volume field: digits only.
QLineEdit* NewVolumeEdit(QWidget* parent);
// Enter belongs to the entry's keys; it never presses a button.
void NoDefaultButtons(std::initializer_list<QPushButton*> buttons);

// What the order dialog and the compact panel share: the embedded window,
// the account, contract, price, volume and hedge fields they both have, the
// figures' retry timer, spins, sending through the store, and the keys,
// focus and wheel filter. Each entry keeps its own controls, layout, texts
// and checks.
class COrderEntryDlgBase : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  // store and config are the application's and outlive the window.
  COrderEntryDlgBase(CGlobleData& store, CConfig& config, int idd, GroupEntry entry);

  bool HasWindow() const { return m_bCreated; }
  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }
  // The account text as shown.
  QString AccountText() const;
  // A fund answer: the figures are worked out again only when it concerns
  // what the entry shows (CFundFigureGate), at most twice a second; answers
  // that come meanwhile are covered by one more pass at the end of the
  // half second.
  void OnFundUpdated(const CST::FundData* fund);
  virtual void RefreshFigures() = 0;
  // The timer that looks at the figures again while they await the rates.
  QTimer& FigureRetryTimer() { return m_tmFigureRetry; }
  // How many times the figures were worked out with the store (tests).
  int FigureRecomputes() const { return m_nFigureRecomputes; }
  static constexpr int kFundFiguresMs = 500;

 protected:
  // Makes the window host's child; true when this call made the controls
  // (OnInitDialog).
  bool AttachTo(QWidget* host);
  virtual void OnInitDialog() = 0;
  virtual void Layout() = 0;
  // The fields both entries have; OnInitDialog names them once made.
  void SetEntryFields(CEntryComboBox* account, CEntryComboBox* contract, QLineEdit* price, QLineEdit* volume,
                      QCheckBox* hedge);
  // A label of the entry, kept in m_labels.
  QLabel* AddLabel(int id, const char* utf8);
  // Every key, focus change and wheel turn of the entry's controls comes
  // through eventFilter first.
  void FilterChildren();

  // Empty until there is an account; then the account's volumes for the
  // figures at the price field's price (set). With mayRetry the retry timer
  // starts while they wait for the account's rates.
  std::optional<OrderVolumeInfo> FigureVolumes(const std::string& bsFlag, bool mayRetry, double* price);
  // The typed texts of the four fields (side and open/close are the entry's).
  OrderTexts EntryTexts() const;
  // Shows the refusal of a check; true when there was one.
  bool Refused(EntryCheck check, const EntryRefusals& texts);
  // Sends the checked texts as the entry's order, then puts a new account
  // at the top of the list.
  void SendTexts(const OrderTexts& texts, const std::string& side, const std::string& openClose);

  void SelectContract(const QString& contract);
  void OnPriceSpin(int delta);
  void OnVolumeSpin(int delta);

  bool eventFilter(QObject* watched, QEvent* event) override;
  // The family's keys; true when the key is taken.
  virtual bool PreTranslateKey(QWidget* control, QKeyEvent* event) = 0;
  // The family's focus changes (in and out) of its controls.
  virtual void OnFocusEvent(QObject* watched, QWidget* control, QFocusEvent* event) = 0;
  QWidget* ControlOf(QObject* watched) const;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override {}

  orderentry::CEntryStore m_entry;
  CMessageWindow m_wnd{this};
  bool m_bCreated = false;
  std::vector<QLabel*> m_labels;
  // Looks at the figures again while they wait for the account's rates, a
  // bounded number of times (CFigureRetry).
  QTimer m_tmFigureRetry;
  CFigureRetry m_figureRetry;
  // The refresh button: the answers it asks for reach the figures.
  void ForgetFunds() { m_fundGate.Forget(); }

 private:
  void OnFundFiguresTimer();

  const GroupEntry m_kind;
  CFundFigureGate m_fundGate;
  // Runs for half a second after fund answers worked the figures out;
  // answers meanwhile set m_bFundFiguresDue.
  QTimer m_tmFundFigures;
  bool m_bFundFiguresDue = false;
  int m_nFigureRecomputes = 0;
  CEntryComboBox* m_pAccount = nullptr;
  CEntryComboBox* m_pContract = nullptr;
  QLineEdit* m_pPrice = nullptr;
  QLineEdit* m_pVolume = nullptr;
  QCheckBox* m_pHedge = nullptr;
};

}  // namespace orderentry
