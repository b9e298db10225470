/*
 * Sits between the entry windows and the store. The entry controls hold the typed texts: a combo
 * box that tells a picked item from a typed text, a price field that lets through only digits and
 * one point, and a pair of spin arrows. CEntryStore turns the windows' QString texts into the
 * store's GBK bytes for contract and quote look-ups, fund queries, volume figures and sends, and
 * runs group orders with a per-member log. COrderEntryDlgBase is the shared side of both entries.
 * It filters its children's keys, wheel and focus events, throttles figure refreshes caused by
 * fund answers with a single-shot timer, and retries figures that still await the account's rates.
 */
#include "OrderEntryWidgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QToolButton>
#include <cstring>

#include "Config.h"
#include "CstValues.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "GridRows.h"
#include "QuoteViewLogic.h"
#include "TextKit.h"
#include "UiHelpers.h"

// --- CEntryComboBox ---

CEntryComboBox::CEntryComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Inline completion would change the typed text (and its letter case).
  setCompleter(nullptr);
  setMaxVisibleItems(20);
  // Fires only when the user picks an item from the list, so the text now stands for that item and
  // is no longer counted as typed.
  connect(this, &QComboBox::activated, this, [this](int) {
    m_bTyped = false;
    emit selectionChanged();
  });
  // textEdited fires only for user edits, never for setText, so texts written by code leave the
  // typed flag alone; SetTypedText sets it by hand.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_bTyped = true;
    emit textTyped(text);
  });
}

// Once the user has typed, there is no selection even if currentIndex still points at an item or
// the typed text equals an item's text.
int CEntryComboBox::SelectedIndex() const { return m_bTyped ? -1 : currentIndex(); }

QString CEntryComboBox::SelectedText() const {
  const int index = SelectedIndex();
  return index >= 0 ? itemText(index) : QString();
}

void CEntryComboBox::SelectItem(int index) {
  // Blocks the combo's signals so selecting from code does not look like a user pick; index -1
  // clears the selection.
  QSignalBlocker block(this);
  setCurrentIndex(index);
  m_bTyped = false;
}

// An empty text also counts as typed, so after ClearAfterSend SelectedIndex is -1.
void CEntryComboBox::SetTypedText(const QString& text) {
  lineEdit()->setText(text);
  m_bTyped = true;
}

QStringList CEntryComboBox::Items() const {
  QStringList items;
  items.reserve(count());
  for (int i = 0; i < count(); ++i) items << itemText(i);
  return items;
}

// Rebuilds the list while keeping the edit text, the cursor and, when its item still exists, the
// selection. clear() also empties the edit text, which is why text and cursor are saved first.
void CEntryComboBox::ResetItems(const QStringList& items) {
  const QString text = currentText();
  const QString selected = SelectedIndex() >= 0 ? SelectedText() : QString();
  const bool hadSelection = SelectedIndex() >= 0;
  const int cursor = lineEdit()->cursorPosition();
  QSignalBlocker block(this);
  clear();
  addItems(items);
  // The earlier selection is found again only by an exact, case-sensitive match; when it is gone
  // the index becomes -1.
  const int index = hadSelection ? findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
  setCurrentIndex(index);
  m_bTyped = false;
  if (lineEdit()->text() != text) {
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
  }
}

void CEntryComboBox::InsertItemKeepingText(int index, const QString& item) {
  const QString text = currentText();
  const int selected = SelectedIndex();
  const int cursor = lineEdit()->cursorPosition();
  QSignalBlocker block(this);
  insertItem(index, item);
  // Keeps the same item selected across the insert: with item 2 selected, an insert at 1 selects
  // 3, and an insert at 3 leaves 2.
  setCurrentIndex(selected < 0 ? -1 : (selected >= index ? selected + 1 : selected));
  m_bTyped = false;
  // setCurrentIndex rewrites the edit text with the item's text, so the user's text and cursor
  // position are put back.
  if (lineEdit()->text() != text) {
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(cursor);
  }
}

// Linear scan that assumes the list is already sorted. It steps past every item that compares less
// than or equal, ignoring case, so a new item goes after the items equal to it.
void CEntryComboBox::AddSortedItem(const QString& item) {
  int at = 0;
  while (at < count() && QString::compare(itemText(at), item, Qt::CaseInsensitive) <= 0) ++at;
  InsertItemKeepingText(at, item);
}

// --- CMyComboBox ---

bool CMyComboBox::PreTranslateKey(const QKeyEvent* event) {
  // Up and Down move the focus instead of stepping through the list's items. The key counts as
  // handled even when no neighbour is set, so it is then simply eaten.
  if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) return false;
  QWidget* target = event->key() == Qt::Key_Up ? m_pPrevCtrl : m_pNextCtrl;
  if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
  return true;
}

// --- CPriceEdit ---

CPriceEdit::CPriceEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, &CPriceEdit::OnEdited);
}

bool CPriceEdit::RefusesTyped(const QString& typed) const {
  // Starts true when the field already holds a point, so a second point is refused; each character
  // of a multi-character text is checked in turn.
  bool point = text().contains(QLatin1Char('.'));
  for (const QChar c : typed) {
    const char16_t u = c.unicode();
    // Editing keys (backspace, the Ctrl combinations) are not characters.
    if (u < 0x20 || u == 0x7F) continue;
    if (u >= '0' && u <= '9') continue;
    if (u == '.' && !point) {
      point = true;
      continue;
    }
    return true;
  }
  return false;
}

// Keeps the digits and the first point only, for example "1a2.3.4" gives "12.34".
QString CPriceEdit::Filter(const QString& text) {
  QString out;
  bool point = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
      out += c;
    } else if (u == '.' && !point) {
      point = true;
      out += c;
    }
  }
  return out;
}

void CPriceEdit::keyPressEvent(QKeyEvent* event) {
  // Ctrl and Alt combinations are editing commands (paste goes through the
  // filter of OnEdited), not typed characters.
  const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  if (!command && RefusesTyped(event->text())) {
    // Accepting without passing the key on drops the character, so nothing is inserted.
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CPriceEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Runs after the base handling, so the cursor ends up at the end of the text with nothing
  // selected.
  end(false);
}

void CPriceEdit::OnEdited(const QString& text) {
  // Typed characters were filtered already; this catches paste, drop and
  // input methods.
  const QString filtered = Filter(text);
  if (filtered == text) return;
  // Keeps the cursor after the same kept characters: for "1a2" with the cursor at 3, Filter("1a2")
  // is "12", so the cursor goes to 2. setText does not emit textEdited, so this handler does not
  // run again.
  const int cursor = cursorPosition();
  const int keptBefore = Filter(text.left(cursor)).size();
  setText(filtered);
  setCursorPosition(std::min<int>(keptBefore, filtered.size()));
}

// --- CSpinArrows ---

CSpinArrows::CSpinArrows(QWidget* parent)
    : QWidget(parent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this)) {
  m_pUp->setObjectName(QStringLiteral("up"));
  m_pDown->setObjectName(QStringLiteral("down"));
  m_pUp->setArrowType(Qt::UpArrow);
  m_pDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {m_pUp, m_pDown}) {
    // NoFocus keeps the field's focus when an arrow is clicked; auto-repeat makes a held arrow
    // emit stepped again and again.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setAutoRaise(false);
  }
  connect(m_pUp, &QToolButton::clicked, this, [this] { emit stepped(1); });
  connect(m_pDown, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

void CSpinArrows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The lower arrow takes the odd pixel, for example height 21 gives up 10 and down 11.
  const int h = height() / 2;
  m_pUp->setGeometry(0, 0, width(), h);
  m_pDown->setGeometry(0, h, width(), height() - h);
}

// --- the store ---

namespace orderentry {

namespace {
// One process-wide hook, empty until SetGroupOrderLogHook is called; a function-local static, so
// it exists before its first use.
std::function<void(const QString&)>& LogHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

std::string Gbk(const QString& text) { return ToGbk(text); }
}  // namespace

// A null output asks only whether the contract exists.
bool CStoreGroupOrderLink::HasContract(const std::string& contract) { return m_store.FindContract(contract, nullptr); }

int32_t CStoreGroupOrderLink::NewBatchNo() { return m_store.NewBatchNo(); }

bool CStoreGroupOrderLink::CalcOrderVolume(OrderVolumeInfo& info, std::string& msg) {
  return m_store.CalcOrderVolume(info, msg);
}

bool CStoreGroupOrderLink::SendOrder(CST::OrderData& order, std::string& reason) {
  return m_store.SendOrder(order, reason);
}

void CStoreGroupOrderLink::SaveBatchNumbers() { m_store.SaveOrderBatch(); }

bool CStoreGroupOrderLink::IsLoggedIn(const std::string& account) { return m_store.IsLoggedIn(account); }

// nullopt while the contract is unknown, so the log line's price formatting falls back to its
// default.
std::optional<int> CStoreGroupOrderLink::PriceDecimals(const std::string& contract) {
  CST::ContractData data;
  if (!m_store.FindContract(contract, &data)) return std::nullopt;
  return data.decimal();
}

// Five accounts or fewer stay on the heading line, separated by "，". With more, each run of five
// starts a new line: for seven accounts, i=0 adds "\n", i=5 adds "，\n", and the others add "，".
QString SkippedMembersText(const std::vector<std::string>& accounts) {
  QString text = QStringLiteral("批量下单：以下客户可下单手数为0，未发送：");
  const size_t perLine = 5;
  for (size_t i = 0; i < accounts.size(); ++i) {
    if (accounts.size() > perLine && i % perLine == 0)
      text += i == 0 ? QStringLiteral("\n") : QStringLiteral("，\n");
    else if (i > 0)
      text += QStringLiteral("，");
    text += FromGbk(accounts[i]);
  }
  return text;
}

QString GroupMemberLogLine(const GroupMemberTry& t) {
  const OrderVolumeInfo& i = t.info;
  // Every GBK text is turned into UTF-8 for the %s fields, and the price is written with the
  // contract's decimals when they are known.
  return QString::asprintf(
      "批量委托,批次号=%d account_no=%s, contract=%s bs_flag=%s, eo_flag = %s, vol = %d, price = %s, avail_fund "
      "=%.2f,nCanOpen=%d, nCanOffset=%d, nCanOffsetToday=%d  msg = %s",
      t.batchNo, FromGbk(t.order.account_no()).toUtf8().constData(), FromGbk(t.order.contract()).toUtf8().constData(),
      FromGbk(t.order.bs_flag()).toUtf8().constData(), FromGbk(t.order.eo_flag()).toUtf8().constData(), t.order.vol(),
      textkit::OrderPriceText(t.decimals, t.order.price()).c_str(), i.avail_fund, i.can_open(), i.can_close(),
      i.can_close_today(), FromGbk(t.msg).toUtf8().constData());
}

void SetGroupOrderLogHook(std::function<void(const QString&)> hook) { LogHook() = std::move(hook); }
std::function<void(const QString&)> GetGroupOrderLogHook() { return LogHook(); }

void CEntryStore::RunGroupOrder(QWidget* parent, GroupEntry entry, const QString& group,
                                const CST::OrderData& order) const {
  CStoreGroupOrderLink link(m_store);
  CGroupOrder groupOrder(link, entry);
  // Each member try is written to the GUI log and, when set, to the hook, before its order goes
  // out. The group name goes to the map as GBK.
  const GroupOrderResult r = groupOrder.Send(m_config.m_mapBatchGroup, Gbk(group), order, [](const GroupMemberTry& t) {
    const QString line = GroupMemberLogLine(t);
    GuiLog(line);
    if (LogHook()) LogHook()(line);
  });
  const bool dialog = entry == GroupEntry::kDialog;
  using Check = GroupOrderResult::Check;
  // A failed check shows one message and sends nothing. The unit and multiple texts differ between
  // the dialog and the panel.
  switch (r.check) {
    case Check::kOk:
      break;
    case Check::kUnknownContract:
      KMessageBox(parent, QStringLiteral("合约信息不存在！"));
      return;
    case Check::kUnknownGroup:
      KMessageBox(parent, QStringLiteral("客户组[%1]不存在!").arg(group));
      return;
    case Check::kNegativeHands:
      KMessageBox(parent, QStringLiteral("客户组[%1]中客户手数不能为负数!").arg(group));
      return;
    case Check::kZeroUnit:
      KMessageBox(parent,
                  dialog ? QStringLiteral("组客户委托手数总和不能为0") : QStringLiteral("组客户委托手数总和不能为0！"));
      return;
    case Check::kNotMultiple:
      KMessageBox(parent, dialog ? QStringLiteral("委托手数不为组客户手数总和的整数倍0!")
                                 : QStringLiteral("委托手数不为组客户手数总和的整数倍！"));
      return;
  }
  // A refusal and a skipped list can both be shown, the refusal first.
  if (r.refused) {
    KMessageBox(
        parent,
        QStringLiteral("批量下单失败,客户号= %1 原因=%2").arg(FromGbk(r.refusedAccount), FromGbk(r.refusedReason)));
  }
  if (!r.skipped.empty()) KMessageBox(parent, SkippedMembersText(r.skipped));
}

// The pointer points into the config's group map and stays valid only while that map is not
// changed.
const std::vector<GroupCustInfo>* CEntryStore::FindGroup(const QString& name) const {
  const auto& groups = m_config.m_mapBatchGroup;
  auto it = groups.find(Gbk(name));
  return it == groups.end() ? nullptr : &it->second;
}

void CEntryStore::QueryGroupFunds(const QString& group) const {
  const std::vector<GroupCustInfo>* members = FindGroup(group);
  if (members == nullptr) return;
  // Loops over a copy, so changes to the group map during the store calls cannot disturb the loop.
  const std::vector<GroupCustInfo> copy = *members;
  for (const GroupCustInfo& m : copy) {
    CST::ReqQryFund req;
    // cust is a fixed array: strnlen stops at its size when it has no terminating NUL. Each
    // member's failure reason is dropped, so a group refresh reports nothing.
    req.set_account_no(std::string(m.cust, strnlen(m.cust, sizeof m.cust)));
    std::string reason;
    m_store.QueryFund(req, reason);
  }
}

bool CEntryStore::QueryAccountFund(const QString& account, QString* reason) const {
  CST::ReqQryFund req;
  req.set_account_no(Gbk(account));
  std::string text;
  const bool ok = m_store.QueryFund(req, text);
  // The reason is converted even when the query succeeds.
  if (reason != nullptr) *reason = FromGbk(text);
  return ok;
}

std::optional<CST::ContractData> CEntryStore::FindContract(const QString& code) const {
  CST::ContractData contract;
  // An empty code returns nullopt without a look-up.
  if (code.isEmpty() || !m_store.FindContract(Gbk(code), &contract)) return std::nullopt;
  return contract;
}

QString CEntryStore::ContractPriceText(const QString& code) const {
  if (code.isEmpty()) return QString();
  const std::string bytes = Gbk(code);
  CST::MarketData quote;
  const bool quoted = m_store.FindQuote(bytes, &quote);
  const std::optional<CST::ContractData> contract = FindContract(code);
  // Column 0 is the code's: its click picks the last price.
  const QuoteToOrder click = MakeQuoteToOrder(bytes, quoted ? &quote : nullptr, contract ? &*contract : nullptr, 0);
  const QString text = QString::fromStdString(QuoteToOrderPriceText(click));
  return IsFeedNoPrice(text) ? QString() : text;
}

namespace {
OrderVolumeInfo VolumeInfo(const QString& account, const QString& contract, const std::string& bsFlag, bool hedge,
                           double price) {
  OrderVolumeInfo info;
  info.account_no = Gbk(account);
  info.contract = Gbk(contract);
  info.bs_flag = bsFlag;
  // Without the hedge box the order is a speculation.
  info.sh_flag = hedge ? CST::SH_FLAG_HEDGE : CST::SH_FLAG_SPECULATION;
  info.price = price;
  return info;
}
}  // namespace

// info is taken by value and only its account changes per member. The figures and messages are
// dropped: the calls are made for the store's rate look-ups of each member.
void CEntryStore::CalcGroupVolumes(const QString& group, OrderVolumeInfo info) const {
  const std::vector<GroupCustInfo>* members = FindGroup(group);
  if (members == nullptr) return;
  const std::vector<GroupCustInfo> copy = *members;
  for (const GroupCustInfo& m : copy) {
    info.account_no.assign(m.cust, strnlen(m.cust, sizeof m.cust));
    std::string msg;
    m_store.CalcOrderVolume(info, msg);
  }
}

OrderVolumeInfo CEntryStore::CalcVolumes(const QString& account, const QString& contract, const std::string& bsFlag,
                                         bool hedge, double price) const {
  OrderVolumeInfo info = VolumeInfo(account, contract, bsFlag, hedge, price);
  std::string msg;
  // The result and the message are dropped; the caller reads only what the store wrote into info.
  m_store.CalcOrderVolume(info, msg);
  return info;
}

bool CEntryStore::FiguresAwaitRates(const QString& account, const std::optional<OrderVolumeInfo>& volumes,
                                    double price) const {
  // A group account always gives false, because its FigureVolumes is nullopt; a plain account must
  // also be logged in.
  return volumes && AwaitsRates(*volumes, price) && m_store.IsLoggedIn(Gbk(account));
}

std::optional<OrderVolumeInfo> CEntryStore::FigureVolumes(const QString& account, const QString& contract,
                                                          const std::string& bsFlag, bool hedge, double price) const {
  // "*name" is a group: mid(1) strips the star, and nullopt means the entry shows no figures for a
  // group.
  if (IsGroupAccount(account.toStdString())) {
    CalcGroupVolumes(account.mid(1), VolumeInfo(QString(), contract, bsFlag, hedge, price));
    return std::nullopt;
  }
  return CalcVolumes(account, contract, bsFlag, hedge, price);
}

namespace {
QStringList FromGbkList(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << FromGbk(item);
  return list;
}
}  // namespace

QStringList CEntryStore::StoreAccounts() const { return FromGbkList(m_store.AccountNos()); }

QStringList CEntryStore::StoreContracts() const { return FromGbkList(m_store.ContractCodes()); }

void SelectContractItem(CEntryComboBox* list, const QString& contract) {
  std::vector<std::string> items;
  for (const QString& item : list->Items()) items.push_back(item.toStdString());
  // With no match FindContractItem gives -1, which clears the selection.
  list->SelectItem(FindContractItem(items, contract.toStdString()));
}

bool IsFeedNoPrice(const QString& price) {
  bool number = false;
  // A text that is not a number is never a no-price value, so SetFeedPrice still writes an empty
  // text.
  const double value = price.trimmed().toDouble(&number);
  return number && textkit::IsNoPrice(value);
}

void SetFeedPrice(QLineEdit* field, const QString& price) {
  if (!IsFeedNoPrice(price)) field->setText(price);
}

void CEntryStore::StepPriceField(QLineEdit* field, const QString& contract, int delta) const {
  // An unknown contract steps by 1 with no decimals. StepPrice gives nullopt for deltas other than
  // ±1, and the field is then left as it is.
  int decimals = 0;
  double step = 1;
  if (const auto known = FindContract(contract)) {
    decimals = known->decimal();
    step = known->step();
  }
  if (const auto text = StepPrice(field->text().toStdString(), decimals, step, delta))
    field->setText(QString::fromStdString(*text));
}

void StepVolumeField(QLineEdit* field, int delta) {
  if (const auto text = StepVolume(field->text().toStdString(), delta)) field->setText(QString::fromStdString(*text));
}

void CEntryStore::RefreshFunds(QWidget* parent, const QString& account) const {
  if (account.isEmpty()) return;
  // A group's member queries run silently; only a plain account's failure shows a message.
  if (IsGroupAccount(account.toStdString())) {
    QueryGroupFunds(account.mid(1));
    return;
  }
  QString reason;
  if (!QueryAccountFund(account, &reason)) KMessageBox(parent, QStringLiteral("查询资金失败，错误原因：") + reason);
}

void CEntryStore::SendEntryOrder(QWidget* parent, GroupEntry entry, const QString& account,
                                 CST::OrderData order) const {
  if (IsGroupAccount(account.toStdString())) {
    RunGroupOrder(parent, entry, account.mid(1), order);
    return;
  }
  // A group order is passed on unchanged, and its members' orders are built from it.
  order.set_algo_no(0);
  std::string reason;
  if (!m_store.SendOrder(order, reason)) KMessageBox(parent, QStringLiteral("下单失败，错误原因:") + FromGbk(reason));
}

void CEntryStore::ClearAfterSend(CEntryComboBox* account, CEntryComboBox* contract, QLineEdit* price,
                                 QLineEdit* volume) const {
  const ConfigPb::ConfigInterFaceSet& set = m_config.m_InterFaceSet;
  // Each interface flag clears its field on its own. SetTypedText leaves the combo with no
  // selection.
  if (set.enableclient() != 0) account->SetTypedText(QString());
  if (set.enablecontract() != 0) contract->SetTypedText(QString());
  if (set.enableprice() != 0) price->clear();
  if (set.enablehands() != 0) volume->clear();
}

QWidget* EntryControlOf(QObject* watched, CEntryComboBox* account, CEntryComboBox* contract) {
  // Events of an editable combo arrive on its line edit; they are mapped to the combo so the key
  // and focus handling sees the entry control. Objects that are not widgets map to null.
  if (account != nullptr && watched == account->lineEdit()) return account;
  if (contract != nullptr && watched == contract->lineEdit()) return contract;
  return qobject_cast<QWidget*>(watched);
}

bool IsSwallowedDialogKey(const QKeyEvent* event) {
  // QDialog would close on Escape and press the default button on Enter; both are swallowed.
  return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace orderentry

// --- the two entries' shared side ---

namespace orderentry {

const char* EntryRefusal(EntryCheck check, const EntryRefusals& texts) {
  switch (check) {
    case EntryCheck::kOk:
      return nullptr;
    case EntryCheck::kNoAccount:
      return texts.noAccount;
    case EntryCheck::kNoContract:
      return texts.noContract;
    case EntryCheck::kNoSide:
      return texts.noSide;
    case EntryCheck::kNoPrice:
      return texts.noPrice;
    case EntryCheck::kEmptyVolume:
      return texts.emptyVolume;
    case EntryCheck::kVolumeBelow1:
      return texts.volumeBelow1;
    case EntryCheck::kNoOpenClose:
      return texts.noOpenClose;
  }
  // Reached only for values outside the enum.
  return nullptr;
}

QLineEdit* NewVolumeEdit(QWidget* parent) {
  QLineEdit* edit = new QLineEdit(parent);
  // Digits only, and the empty text is allowed, so the empty-volume check can still meet it. The
  // validator is owned by the edit.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

void NoDefaultButtons(std::initializer_list<QPushButton*> buttons) {
  for (QPushButton* b : buttons) {
    // With no default button, Enter in a field presses nothing.
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

COrderEntryDlgBase::COrderEntryDlgBase(CGlobleData& store, CConfig& config, int idd, GroupEntry entry)
    : QDialog(nullptr, Qt::Widget), m_entry(store, config), m_kind(entry) {
  setObjectName(QString::number(idd));
  m_tmFundFigures.setSingleShot(true);
  // Single-shot: OnFundFiguresTimer starts it again only after a refresh.
  m_tmFundFigures.setInterval(kFundFiguresMs);
  connect(&m_tmFundFigures, &QTimer::timeout, this, &COrderEntryDlgBase::OnFundFiguresTimer);
}

bool COrderEntryDlgBase::AttachTo(QWidget* host) {
  // Reparents on every call, but builds the controls only on the first; only that call returns
  // true.
  setParent(host, Qt::Widget);
  if (m_bCreated) return false;
  m_bCreated = true;
  OnInitDialog();
  return true;
}

void COrderEntryDlgBase::SetEntryFields(CEntryComboBox* account, CEntryComboBox* contract, QLineEdit* price,
                                        QLineEdit* volume, QCheckBox* hedge) {
  m_pAccount = account;
  m_pContract = contract;
  m_pPrice = price;
  m_pVolume = volume;
  m_pHedge = hedge;
}

QLabel* COrderEntryDlgBase::AddLabel(int id, const char* utf8) {
  QLabel* label = new QLabel(QString::fromUtf8(utf8), this);
  label->setObjectName(QString::number(id));
  m_labels.push_back(label);
  return label;
}

void COrderEntryDlgBase::FilterChildren() {
  installEventFilter(this);
  // Only children that exist now are filtered, so this must run after the controls are made.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

QString COrderEntryDlgBase::AccountText() const {
  return m_pAccount != nullptr ? m_pAccount->currentText() : QString();
}

void COrderEntryDlgBase::OnFundUpdated(const CST::FundData* fund) {
  if (!m_bCreated) return;
  // A null fund asks for a refresh now, with no gate and no throttle.
  if (fund == nullptr) {
    RefreshFigures();
    return;
  }
  const QString text = AccountText().trimmed();
  const std::string shown = Gbk(text);
  const std::vector<GroupCustInfo>* members = IsGroupAccount(shown) ? m_entry.FindGroup(text.mid(1)) : nullptr;
  if (!m_fundGate.Concerns(fund->account_no(), fund->SerializeAsString(), shown, members)) return;
  // At most one refresh per interval: the first answer that concerns the figures refreshes them
  // and starts the timer, later ones only mark a refresh as due, and the timeout runs it once.
  if (m_tmFundFigures.isActive()) {
    m_bFundFiguresDue = true;
    return;
  }
  RefreshFigures();
  m_tmFundFigures.start();
}

void COrderEntryDlgBase::OnFundFiguresTimer() {
  // With nothing due the timer stays stopped until the next answer that concerns the figures.
  if (!m_bFundFiguresDue) return;
  RefreshFigures();
  m_tmFundFigures.start();
}

std::optional<OrderVolumeInfo> COrderEntryDlgBase::FigureVolumes(const std::string& bsFlag, bool mayRetry,
                                                                 double* price) {
  // Whatever asked, this pass covers the fund answers that were waiting.
  m_bFundFiguresDue = false;
  const QString account = m_pAccount->currentText().trimmed();
  // An empty account gives no figures and does not count as a recompute.
  if (account.isEmpty()) return std::nullopt;
  ++m_nFigureRecomputes;
  const QString contract = m_pContract->SelectedText();
  *price = textkit::ReadPrice(m_pPrice->text().toStdString()).value_or(0);
  const auto volumes = m_entry.FigureVolumes(account, contract, bsFlag, m_pHedge->isChecked(), *price);
  if (mayRetry && m_entry.FiguresAwaitRates(account, volumes, *price)) {
    // The key joins account, contract, side and price with newlines, so a change in any of them
    // starts the count anew.
    const std::string what = Gbk(account) + '\n' + Gbk(contract) + '\n' + bsFlag + '\n' + std::to_string(*price);
    if (m_figureRetry.Again(what)) m_tmFigureRetry.start();
  } else {
    // Also when retrying is not allowed, so a later retry run starts from zero.
    m_figureRetry.Done();
  }
  return volumes;
}

OrderTexts COrderEntryDlgBase::EntryTexts() const {
  OrderTexts t;
  // currentText is used, not SelectedText, so a typed contract is checked as typed. Side and
  // open/close are left empty for the entry to fill.
  t.account = m_pAccount->currentText().trimmed().toStdString();
  t.contract = m_pContract->currentText().trimmed().toStdString();
  t.price = m_pPrice->text().trimmed().toStdString();
  t.volume = m_pVolume->text().trimmed().toStdString();
  return t;
}

bool COrderEntryDlgBase::Refused(EntryCheck check, const EntryRefusals& texts) {
  const char* refusal = EntryRefusal(check, texts);
  // nullptr means every check passed.
  if (refusal == nullptr) return false;
  KMessageBox(this, QString::fromUtf8(refusal));
  return true;
}

void COrderEntryDlgBase::SendTexts(const OrderTexts& t, const std::string& side, const std::string& openClose) {
  const QString account = QString::fromStdString(t.account);
  const QString contract = QString::fromStdString(t.contract);
  // An unreadable price sends 0 and an unreadable volume sends 0, as ReadPrice and ReadVolume give
  // them.
  const double price = textkit::ReadPrice(t.price).value_or(0);
  CST::OrderData order =
      BuildOrder(ToGbk(account), ToGbk(contract), side, openClose, m_pHedge->isChecked(), price, ReadVolume(t.volume));
  m_entry.SendEntryOrder(this, m_kind, account, order);
  // Whatever the result.
  if (!m_pAccount->HasItem(account)) m_pAccount->InsertItemKeepingText(0, account);
}

void COrderEntryDlgBase::SelectContract(const QString& contract) { SelectContractItem(m_pContract, contract); }

void COrderEntryDlgBase::OnPriceSpin(int delta) {
  m_entry.StepPriceField(m_pPrice, m_pContract->SelectedText(), delta);
}

void COrderEntryDlgBase::OnVolumeSpin(int delta) { StepVolumeField(m_pVolume, delta); }

QWidget* COrderEntryDlgBase::ControlOf(QObject* watched) const {
  return EntryControlOf(watched, m_pAccount, m_pContract);
}

void COrderEntryDlgBase::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Before OnInitDialog the controls do not exist, so there is nothing to lay out.
  if (m_bCreated) Layout();
}

void COrderEntryDlgBase::keyPressEvent(QKeyEvent* event) {
  if (IsSwallowedDialogKey(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool COrderEntryDlgBase::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel:
      // The wheel is eaten on the dialog and every filtered child, so scrolling never changes a
      // list or a field.
      return true;
    case QEvent::KeyPress: {
      QWidget* control = ControlOf(watched);
      // Only a key that PreTranslateKey handles is consumed; others go on to the control.
      return control != nullptr && PreTranslateKey(control, static_cast<QKeyEvent*>(event));
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // Focus events are passed to OnFocusEvent and then go on as usual; they are not consumed.
      OnFocusEvent(watched, ControlOf(watched), static_cast<QFocusEvent*>(event));
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orderentry
