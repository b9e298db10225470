// The rules of the two order entries (the order dialog and the compact
// panel) without any window: reading the typed texts, the checks before a
// send, the spin steps, contract selection, the keyboard rings, the order
// figures and the group order.
//
// Texts the windows show are UTF-8 here (as QString::toStdString gives
// them); texts that go to the store (accounts, contracts, reasons) are the
// store's GBK bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "Config.h"
#include "CstValues.h"
#include "OrderVolumeInfo.h"

namespace orderentry {

// --- texts and numbers ---

// Prices are read and written by the text kit (TextKit.h).

// A volume text read as a decimal integer: leading blanks, an optional sign,
// then digits up to the first other character. No digits, or a value beyond
// 32 bits, reads as 0.
int32_t ReadVolume(const std::string& text);

// The up (+1) or down (-1) arrow of the price spin: value plus or minus the
// step, never below 0, with the given decimals. Other deltas: nullopt.
std::optional<std::string> StepPrice(const std::string& priceText, int decimals, double step, int delta);
// The volume spin: plus or minus 1, never below 0. Other deltas: nullopt.
std::optional<std::string> StepVolume(const std::string& volumeText, int delta);

// Index of the item to select for a contract text: the first item that
// begins with text (ASCII letter case ignored), searched from the second
// item to the last and then the first; -1 when none matches.
int FindContractItem(const std::vector<std::string>& items, const std::string& text);

// The order of the four middle fields from OrderCtrlSequnce: 'a' side,
// 'b' open/close, 'c' price, 'd' volume. Other characters and repeats are
// skipped; letters that are missing follow in the order a, b, c, d.
std::vector<char> MiddleFieldOrder(const std::string& sequence);

// --- flags ---

// One item of the dialog's side and open/close lists. The flag is the
// item's data and is what an order sends; the caption only shows it.
struct FlagChoice {
  const char* caption;  // UTF-8
  const char* flag;
};
inline constexpr FlagChoice kSideChoices[] = {{"1-买", CST::BS_FLAG_BUY}, {"3-  卖", CST::BS_FLAG_SELL}};
inline constexpr FlagChoice kOpenCloseChoices[] = {{"1-开", CST::EO_FLAG_OPEN}, {"2-  平", CST::EO_FLAG_CLOSE}};

// --- checks before a send ---

enum class EntryCheck {
  kOk,
  kNoAccount,     // "客户号不能为空！"
  kNoContract,    // "合约不能为空！"
  kNoSide,        // "买卖不能为空！"
  kNoPrice,       // "价格不能为空！"
  kEmptyVolume,   // "手数不能为空！" (the panel's empty volume)
  kVolumeBelow1,  // "手数不能为0"
  kNoOpenClose,   // "开平不能为空！"
};

// The texts of one send, each trimmed of blanks at both ends.
struct OrderTexts {
  std::string account;
  std::string contract;
  std::string side;  // the flag of the dialog's chosen item, "" when none
  std::string price;
  std::string volume;
  std::string openClose;  // the flag of the dialog's chosen item, "" when none
};

// The order dialog's checks, in its order.
EntryCheck CheckDialogTexts(const OrderTexts& texts);
// The compact panel's checks (it has no side or open/close text).
EntryCheck CheckPanelTexts(const OrderTexts& texts);

// The order of one send; every field is written (algo_no too: 0).
CST::OrderData BuildOrder(const std::string& account, const std::string& contract, const std::string& bsFlag,
                          const std::string& eoFlag, bool hedge, double price, int32_t volume);

// --- customer groups ---

using GroupMap = std::map<std::string, std::vector<GroupCustInfo>>;

// True for an account text that names a customer group ("*name").
bool IsGroupAccount(const std::string& account);
// Whether a login's account belongs in the client-account lists: not empty
// and not the market-data login's.
bool IsClientAccount(const std::string& account);
// The sum of Hands over the members.
int64_t GroupUnitVolume(const std::vector<GroupCustInfo>& members);
// The order dialog, when the focus leaves a group account: the group's unit
// volume, or for an unknown group the volume when above 0, else 1.
int64_t DialogGroupVolume(const std::vector<GroupCustInfo>* group, const std::string& volumeText);
// The compact panel, when the focus leaves its account field: a group's
// unit volume (0 for an unknown group); a plain account keeps a volume
// above 0, else 1.
int64_t PanelAccountVolume(const std::string& account, const std::vector<GroupCustInfo>* group,
                           const std::string& volumeText);

// --- the compact panel's quote fields ---

// Texts of the upper limit, best ask, best bid and lower limit prices and of
// the two best volumes ("/ n"). Without a quote of the chosen contract all
// XX// prices; an empty side shows neither price nor volume.
struct PanelQuoteTexts {
  std::string upper;
  std::string ask;
  std::string bid;
  std::string lower;
  std::string askVolume;
  std::string bidVolume;
};
PanelQuoteTexts MakePanelQuoteTexts(const CST::MarketData* quote, std::optional<int> decimals);

// --- the figures ---

// A figure the store could not work out (no funds, rates or contract known
// yet) is shown without a number, never as 0.
struct DialogFigures {
  double availFund = 0;
  bool fundBlank = false;
  bool openBlank = false;  // also a price below 1e-10
  int32_t canOpen = 0;
  bool closeBlank = false;  // both close figures
  int32_t canClose = 0;
  int32_t canCloseToday = 0;
};
// What the order dialog shows after CalcOrderVolume.
DialogFigures MakeDialogFigures(const OrderVolumeInfo& info, double price);
// The compact panel's one figure: what can be closed when "开仓" is not
// checked, what can be opened at a price above 0 when it is; nothing when
// that figure was not worked out.
std::optional<int32_t> MakePanelFigure(const OrderVolumeInfo& info, bool openChecked, double price);
// True when the figures lack only what the account's rates give: the funds
// and the contract are known, the price is above 0, the open figure was not
// worked out. The store asks for missing rates and raises nothing when they
// arrive, so a window looks again a moment later.
bool AwaitsRates(const OrderVolumeInfo& info, double price);

// How often a window looks again at figures that await the rates: a bounded
// number of times for the same account, contract, side and price, since
// rates that never come (a back office that does not answer) must not keep
// a timer running for the rest of the day. Figures of anything else start
// the count anew.
class CFigureRetry {
 public:
  static constexpr int kTries = 20;  // 10 s at the windows' 500 ms

  // The figures of `what` await the rates: true when one more look is due.
  bool Again(const std::string& what);
  // The figures await nothing (rates came, or no figures to wait for).
  void Done() {
    m_strWhat.clear();
    m_nTries = 0;
  }

 private:
  std::string m_strWhat;
  int m_nTries = 0;
};

// Which fund answers reach the figures. The fund refresh brings an answer of
// every logged-in account every few seconds; the figures read only the shown
// account's funds (a plain account), or make the members' rate look-ups (a
// customer group), so any other account's answer leaves them alone.
class CFundFigureGate {
 public:
  // An answer of account with its record (the encoded FundData) while the
  // entry shows `shown` (trimmed GBK text; "*name" for a group, whose
  // members are `members`, null for a group that does not exist). True when the figures must be worked
  // out again: the shown account's answer (its positions may have moved
  // without its funds), or a changed answer of a shown group's member (the
  // group shows nothing; its look-ups depend on the members' funds only).
  bool Concerns(const std::string& account, const std::string& record, const std::string& shown,
                const std::vector<GroupCustInfo>* members);
  // The next answer of every account counts as changed (the trader asked
  // for fresh funds).
  void Forget() { m_mapLast.clear(); }

 private:
  // Each account's last answer; bounded by the accounts logged in.
  std::map<std::string, std::string> m_mapLast;
};

// --- the compact panel's keys ---

enum class PanelKey { kEnter, kDown, kUp };
// Control ids of the panel that the key table names.
enum PanelControl : int {
  kPanelAccount = 1004,
  kPanelContract = 1006,
  kPanelBuy = 1155,
  kPanelSell = 1158,
  kPanelOpen = 1167,
  kPanelClose = 1176,
  kPanelVolume = 1326,
  kPanelPrice = 1023,
  kPanelSend = 1333,
  kPanelRefresh = 1151,
};
struct PanelMove {
  int target = 0;       // control to focus; 0: no move
  bool check = false;   // the target radio button becomes checked
  bool ownKey = false;  // the list keeps the key (steps through its items)
};
PanelMove PanelKeyMove(int focusId, PanelKey key, bool buyChecked, bool openChecked);

// --- the group order ---

// What a group order needs of the store.
class IGroupOrderStore {
 public:
  virtual ~IGroupOrderStore() = default;
  virtual bool HasContract(const std::string& contract) = 0;
  virtual int32_t NewBatchNo() = 0;
  virtual bool CalcOrderVolume(OrderVolumeInfo& info, std::string& msg) = 0;
  virtual bool SendOrder(CST::OrderData& order, std::string& reason) = 0;
  // Keeps the batch numbers of the orders just sent on disk: once per batch.
  virtual void SaveBatchNumbers() {}
  // A member that is not logged in is not capped: the store then refuses
  // its order as not logged in, whether it opens or closes.
  virtual bool IsLoggedIn(const std::string&) { return true; }
  // The contract's price decimals; none while unknown.
  virtual std::optional<int> PriceDecimals(const std::string&) { return std::nullopt; }
};

enum class GroupEntry { kDialog, kPanel };

struct GroupMemberTry {
  int32_t batchNo = 0;
  CST::OrderData order;  // account, volume after capping, batch number
  OrderVolumeInfo info;
  std::string msg;              // CalcOrderVolume's reason for this member ("" when none)
  bool skipped = false;         // volume below 1: logged, not sent
  std::optional<int> decimals;  // the contract's price decimals, for the log
};

struct GroupOrderResult {
  enum class Check {
    kOk,
    kUnknownContract,  // "合约信息不存在！"
    kUnknownGroup,     // "客户组[%s]不存在!"
    kNegativeHands,    // "客户组[%s]中客户手数不能为负数!"
    kZeroUnit,         // the unit-volume text of each entry
    kNotMultiple,      // the multiple text of each entry
  };
  Check check = Check::kOk;
  int32_t batchNo = 0;  // 0 when a check failed
  int sent = 0;
  std::vector<std::string> skipped;  // members with nothing to send
  bool refused = false;              // the store refused a member: the loop stopped
  std::string refusedAccount;
  std::string refusedReason;
};

// One order per member of a customer group under one new batch number:
// member volume = Hands x (volume / unit volume), capped to what the member
// can open or close (contracts with "&" never), logged before it is sent.
class CGroupOrder {
 public:
  using MemberLog = std::function<void(const GroupMemberTry&)>;
  CGroupOrder(IGroupOrderStore& store, GroupEntry entry) : m_store(store), m_entry(entry) {}
  GroupOrderResult Send(const GroupMap& groups, const std::string& group, const CST::OrderData& order,
                        const MemberLog& log);
  // The capped volume of one member.
  static int32_t CapVolume(GroupEntry entry, const CST::OrderData& member, const OrderVolumeInfo& info);

 private:
  IGroupOrderStore& m_store;
  GroupEntry m_entry;
};

}  // namespace orderentry
