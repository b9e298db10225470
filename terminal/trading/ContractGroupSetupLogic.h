// The two lists of the contract groups editor and what saving them does to
// the quote tabs and the quote subscriptions. No Qt here: the dialog
// (CContractGroupSetupDlg) mirrors these lists in its list boxes.
//
// Texts are GBK bytes, as the settings store keeps them.
#pragma once

#include <string>
#include <vector>

#include "Config.h"

// What a save changes.
struct ContractGroupSaveResult {
  std::vector<std::string> subscribe;    // the new list, every code (also those already subscribed)
  std::vector<std::string> unsubscribe;  // dropped codes that no other saved tab holds (the store
                                         // still keeps those another tab shows for this run)
  std::vector<QuoteTabItem> tabs;        // every tab, the edited ones with the new list
  bool bCreated = false;                 // the tab had no entry: one was appended
};

class CContractGroupSetupLogic {
 public:
  // The exchange box, in its order; the first is chosen when the editor opens.
  static const std::vector<std::string>& Exchanges();

  // The right list: the codes of every entry named tab, in entry order.
  void Init(const std::vector<QuoteTabItem>& tabs, const std::string& tab);

  // The left list: the given codes of the chosen exchange that the right list
  // does not hold, in list order, each once. The right list stays.
  void FillLeft(const std::vector<std::string>& exchangeCodes);

  const std::vector<std::string>& Left() const { return m_vecLeft; }
  const std::vector<std::string>& Right() const { return m_vecRight; }

  // True when the tab as edited (the right list) holds the code.
  bool IsInTab(const std::string& code) const;

  // ">": the selected left entries (indices in any order; out-of-range ones
  // ignored) go to the end of the right list in ascending index order, except
  // codes the right list already holds; exactly those entries leave the left
  // list. False when nothing was selected.
  bool Add(const std::vector<int>& selectedLeft);
  // "<": the selected right entries go into the left list in its order and
  // leave the right list.
  bool Remove(const std::vector<int>& selectedRight);
  // ">>" and "<<": every entry, top to bottom; the source is emptied.
  void AddAll();
  void RemoveAll();

  // "上移" / "下移": exactly one right entry selected, not the first (up) or
  // the last (down). Returns its new index, or -1 when nothing moved.
  int Up(const std::vector<int>& selectedRight);
  int Down(const std::vector<int>& selectedRight);

  // The list-box order of the left list: letters compared without case, then
  // bytes (the trail byte of a double-byte character is never folded).
  static bool ListLess(const std::string& a, const std::string& b);

  // Save: the entries named tab get newList (a missing entry is appended);
  // unsubscribe gets their old codes that newList lacks and that no entry of
  // another name holds, in entry order, each once.
  static ContractGroupSaveResult Save(const std::vector<QuoteTabItem>& tabs, const std::string& tab,
                                      const std::vector<std::string>& newList);

 private:
  void InsertLeft(const std::string& code);
  void AppendRight(const std::string& code);
  static std::vector<int> Ascending(const std::vector<int>& selected, size_t size);

  std::vector<std::string> m_vecLeft;
  std::vector<std::string> m_vecRight;
};
