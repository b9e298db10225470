/*
 * Keeps a copy of the customer groups and the row list of one listed group. Member operations
 * first change m_rows and then call StoreMembers, which rebuilds the listed group's members from
 * the rows. SelectGroup stores before it switches groups, so edits are never lost. m_bListed
 * guards every member operation, and DeleteGroup clears it.
 */
#include "BatchGroupEditor.h"

#include <cstring>
#include <utility>

#include "SettingsLogic.h"

CBatchGroupEditor::CBatchGroupEditor(std::function<bool(const std::string&)> accountKnown)
    : m_accountKnown(std::move(accountKnown)) {}

int CBatchGroupEditor::HandsValue(const std::string& text) { return LenientInt(text); }

// If the group is missing, the rows stay empty. strnlen stops at the array size, so a name that
// fills the whole cust field still reads without a terminator.
void CBatchGroupEditor::FillRows(const std::string& group) {
  m_rows.clear();
  auto it = m_mapGroups.find(group);
  if (it == m_mapGroups.end()) return;
  for (const GroupCustInfo& member : it->second)
    m_rows.push_back(BatchMemberRow{std::string(member.cust, strnlen(member.cust, sizeof member.cust)),
                                    std::to_string(member.Hands)});
}

void CBatchGroupEditor::Load(const GroupMap& groups) {
  m_mapGroups = groups;
  m_rows.clear();
  m_strCurGroup.clear();
  m_bListed = false;
  if (m_mapGroups.empty()) return;
  // Map order is byte order of the names, so of groups "B" and "A" the group "A" is listed.
  m_strCurGroup = m_mapGroups.begin()->first;
  m_bListed = true;
  FillRows(m_strCurGroup);
}

bool CBatchGroupEditor::SelectGroup(const std::string& name) {
  // An unknown name lists nothing: FillRows finds no group and leaves the rows empty.
  if (m_bListed && name == m_strCurGroup) return false;
  if (m_bListed) StoreMembers();
  m_strCurGroup = name;
  m_bListed = m_mapGroups.count(name) != 0;
  if (!m_bListed) m_strCurGroup.clear();
  FillRows(name);
  return true;
}

CBatchGroupEditor::Result CBatchGroupEditor::AddGroup(const std::string& name) {
  if (name.empty()) return kEmptyName;
  if (m_mapGroups.count(name) != 0) return kGroupExists;
  // operator[] inserts the group with an empty member vector.
  m_mapGroups[name];
  return kOk;
}

bool CBatchGroupEditor::DeleteGroup(const std::string& name) {
  // Unlists even when the deleted group was not the listed one, or when nothing was erased.
  const bool erased = m_mapGroups.erase(name) != 0;
  m_rows.clear();
  m_strCurGroup.clear();
  m_bListed = false;
  return erased;
}

// The order of the checks decides which message shows: an empty account with no group listed
// reports kEmptyAccount, not kNoGroupToAdd.
CBatchGroupEditor::Result CBatchGroupEditor::AddMember(const std::string& account, const std::string& hands) {
  if (account.empty()) return kEmptyAccount;
  const int value = HandsValue(hands);
  if (value < 1) return kBadQuantity;
  if (!m_accountKnown(account)) return kUnknownAccount;
  for (const BatchMemberRow& row : m_rows)
    if (row.account == account) return kMemberExists;
  if (!m_bListed) return kNoGroupToAdd;
  // The row shows the value as read, not the typed text, unlike ModifyMember, which keeps the
  // typed text.
  m_rows.push_back(BatchMemberRow{account, std::to_string(value)});
  return StoreMembers();
}

CBatchGroupEditor::Result CBatchGroupEditor::ModifyMember(const std::string& account, const std::string& hands,
                                                          int* row) {
  if (row != nullptr) *row = -1;
  if (!m_bListed) return kNoGroupToModify;
  if (account.empty()) return kEmptyAccount;
  if (HandsValue(hands) < 1) return kBadQuantity;
  if (!m_accountKnown(account)) return kUnknownAccount;
  int found = -1;
  // No break, so when an account appears in more than one row, the last such row is the one
  // changed.
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].account == account) found = static_cast<int>(i);
  if (found >= 0) m_rows[static_cast<size_t>(found)].hands = hands;
  // Runs even when no row matched, and only then reports kNotListed.
  StoreMembers();
  if (found < 0) return kNotListed;
  if (row != nullptr) *row = found;
  return kOk;
}

CBatchGroupEditor::Result CBatchGroupEditor::RemoveMember(const std::string& account) {
  if (!m_bListed) return kNoGroupToStore;
  for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
    if (it->account == account) {
      m_rows.erase(it);
      break;
    }
  }
  // An account that is not listed leaves the rows unchanged, and the result is still kOk.
  return StoreMembers();
}

int CBatchGroupEditor::MoveMember(int row, Move move) {
  const int count = static_cast<int>(m_rows.size());
  if (row < 0 || row >= count) return -1;
  int to = row;
  switch (move) {
    case kUp:
      to = row - 1;
      break;
    case kDown:
      to = row + 1;
      break;
    case kTop:
      to = 0;
      break;
    case kBottom:
      to = count - 1;
      break;
  }
  // For three rows, row 0 with kUp gives -1 and row 2 with kBottom gives 2 == row, so nothing
  // moves; kTop from row 2 removes it and inserts it at 0, which moves rows 0 and 1 down by one.
  if (to < 0 || to >= count || to == row) return -1;
  BatchMemberRow moved = m_rows[static_cast<size_t>(row)];
  m_rows.erase(m_rows.begin() + row);
  m_rows.insert(m_rows.begin() + to, moved);
  StoreMembers();
  return to;
}

CBatchGroupEditor::Result CBatchGroupEditor::StoreMembers() {
  if (!m_bListed) return kNoGroupToStore;
  std::vector<GroupCustInfo>& members = m_mapGroups[m_strCurGroup];
  members.clear();
  for (const BatchMemberRow& row : m_rows) {
    GroupCustInfo info;
    // Zeroing first makes every field that is not set below empty or zero.
    std::memset(&info, 0, sizeof info);
    CopyGbkField(info.cust, sizeof info.cust, row.account);
    info.Hands = HandsValue(row.hands);
    members.push_back(info);
  }
  return kOk;
}
