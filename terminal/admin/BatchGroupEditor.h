// The customer-group editor's working copy and member list, without Qt.
//
// The list shows the members of one group, the listed group; every member
// operation writes the list back into that group at once, so the working copy
// and the list never disagree about whose members they are. With no group
// listed (after a group was deleted, or with no groups at all) the member
// operations are refused.
//
// Texts are GBK bytes; names and accounts come trimmed from the dialog.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Config.h"

// One row of the member list as it shows: the account and the quantity text.
struct BatchMemberRow {
  std::string account;
  std::string hands;
};

class CBatchGroupEditor {
 public:
  typedef std::map<std::string, std::vector<GroupCustInfo> > GroupMap;

  enum Result {
    kOk,
    kEmptyName,        // "组号不能为空！"
    kGroupExists,      // "该组号已经存在，不能再添加！"
    kEmptyAccount,     // "客户号不能为空！"
    kBadQuantity,      // "数量应该大于0！"
    kUnknownAccount,   // "客户不存在或者客户未登录成功！"
    kMemberExists,     // "该客户:%s 已经存在了，无法再次加入"
    kNoGroupToAdd,     // "没有选中组号，不能增加客户！"
    kNoGroupToModify,  // "没有选中组号，不能修改数据！"
    kNotListed,        // "该客户号不存在左边的list中，无法修改！"
    kNoGroupToStore,   // "没有选中组号，不能保存数据！"
  };

  enum Move { kUp, kDown, kTop, kBottom };

  // accountKnown: whether the trading store holds a login state of the account.
  explicit CBatchGroupEditor(std::function<bool(const std::string&)> accountKnown);

  // Takes a copy of the groups and lists the first one in map order.
  void Load(const GroupMap& groups);

  const GroupMap& Groups() const { return m_mapGroups; }
  bool HasListedGroup() const { return m_bListed; }
  // The listed group's name (empty when none is listed).
  const std::string& ListedGroup() const { return m_strCurGroup; }
  const std::vector<BatchMemberRow>& Rows() const { return m_rows; }

  // A click on a group: writes the list back into the listed group, then
  // lists the clicked one. False when it was listed already (nothing changes).
  bool SelectGroup(const std::string& name);
  // A new group without members; the list stays as it is.
  Result AddGroup(const std::string& name);
  // Erases the group. The list is emptied and no group is listed afterwards.
  bool DeleteGroup(const std::string& name);

  // The member operations; account and quantity text as typed (trimmed).
  Result AddMember(const std::string& account, const std::string& hands);
  // *row: the changed row, -1 when none.
  Result ModifyMember(const std::string& account, const std::string& hands, int* row = nullptr);
  // Removes the first row of the account (none: nothing to remove) from the
  // list and the group.
  Result RemoveMember(const std::string& account);
  // Moves a row; the new index, or -1 when nothing moved (no such row, or
  // already at that end).
  int MoveMember(int row, Move move);

  // Writes the list into the listed group: members in list order, accounts cut
  // to 31 bytes, empty exchange, quantity read leniently.
  Result StoreMembers();

  // The quantity of a list text: a decimal integer read leniently.
  static int HandsValue(const std::string& text);

 private:
  void FillRows(const std::string& group);

  std::function<bool(const std::string&)> m_accountKnown;
  GroupMap m_mapGroups;
  std::string m_strCurGroup;
  bool m_bListed = false;
  std::vector<BatchMemberRow> m_rows;
};
