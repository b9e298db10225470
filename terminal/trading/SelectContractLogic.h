// What the contract picker knows, without Qt: the contracts that can be
// picked, the contracts the grid shows, the filter, and where the picker
// goes the first time it is shown. CCTQoTSelectContractDlg mirrors the rows
// in its list.
//
// Texts are GBK bytes; maps are in byte order of the code.
#pragma once

#include <map>
#include <string>
#include <vector>

// One contract of the picker: code and name as zero-terminated fixed fields.
struct Select_Contract_Item_tag {
  char code[31];  // at most 30 bytes
  char name[47];  // at most 46 bytes
};

// An item with the code and the name, each cut on a character boundary so
// that a double-byte character is never split.
Select_Contract_Item_tag MakeSelectContractItem(const std::string& code, const std::string& name = std::string());
std::string SelectItemCode(const Select_Contract_Item_tag& item);
std::string SelectItemName(const Select_Contract_Item_tag& item);

class CSelectContractLogic {
 public:
  typedef std::map<std::string, Select_Contract_Item_tag> ItemMap;

  // How the list must be refilled after a change.
  enum class Refill { None, All, Filtered };

  // m_mapShown becomes exactly these items.
  void SetShownContracts(const std::vector<Select_Contract_Item_tag>& items);
  // The grid shows the contract now. All when it left the pick list (the
  // whole pick list is listed again, unfiltered), else None.
  Refill TakeContract(const Select_Contract_Item_tag& item);
  // The grid no longer shows the contract. True when it joined the pick list:
  // the caller appends one row for it at the end, whatever the filter.
  bool ReturnContract(const Select_Contract_Item_tag& item);
  // The filter in upper case; None when it did not change, else Filtered for
  // a non-empty filter and All for an empty one.
  Refill SetFilter(const std::string& text);
  // A picked contract leaves the pick list; false when it was not there.
  bool Pick(const std::string& code);

  // The rows of a refill, in code order.
  std::vector<Select_Contract_Item_tag> AllRows() const;
  std::vector<Select_Contract_Item_tag> FilteredRows() const;

  const ItemMap& PickMap() const { return m_mapPick; }
  const ItemMap& ShownMap() const { return m_mapShown; }
  const std::string& Filter() const { return m_strFilter; }

  // ASCII letters in upper case; the trail byte of a double-byte character
  // is left alone.
  static std::string Upper(const std::string& gbk);

  // The picker's first place beside the cursor (cx, cy) for its size w x h on
  // a screen (left, top, right exclusive); fills left and top.
  // Vertically its bottom edge at the cursor when there are more than h + 20
  // pixels above it, else at the screen's top. Horizontally its right edge 20
  // pixels left of the cursor when there are at least w + 20 pixels, else its
  // left edge 20 pixels right of the cursor, moved back onto the screen.
  static void PlaceBesideCursor(int cx, int cy, int w, int h, int screenLeft, int screenTop, int screenRight, int& left,
                                int& top);

 private:
  ItemMap m_mapPick;
  ItemMap m_mapShown;
  std::string m_strFilter;
};
