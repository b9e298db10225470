/*
 * Maps the one-letter flag values to the texts shown for them, through one small table per field
 * whose rows hold a value, its full text and its brief text. Full texts match the value's first
 * character only and fall back to the unknown text. Brief texts need an exact match and are empty
 * otherwise. The public functions only pick the table.
 */
#include "CstText.h"

#include "CstValues.h"

namespace CST {

namespace {

struct FlagText {
  const char* value;
  const char* text;
  const char* brief;  // "" where the grids show none
};

// ORDER_STATUS_UNKNOWN has no row here, so StatusText gives the unknown text for it.
const FlagText kStatus[] = {
    {ORDER_STATUS_ENTERED, "已经报入", ""},    {ORDER_STATUS_PART_CANCELLED, "部成部撤", ""},
    {ORDER_STATUS_ALL_TRADED, "全部成交", ""}, {ORDER_STATUS_CANCELLED, "全部撤销", ""},
    {ORDER_STATUS_ERROR, "错误委托", ""},      {ORDER_STATUS_CANCEL_PENDING, "等待撤销", ""},
    {ORDER_STATUS_ACCEPTED, "已经接受", ""},   {ORDER_STATUS_PART_TRADED, "部分成交", ""},
    {ORDER_STATUS_REJECTED, "报单拒绝", ""},   {ORDER_STATUS_SENT, "待报", ""},
};
const FlagText kBsFlag[] = {{BS_FLAG_BUY, "买入", "买"}, {BS_FLAG_SELL, "卖出", "卖"}};
const FlagText kEoFlag[] = {
    {EO_FLAG_OPEN, "开仓", "开"},        {EO_FLAG_CLOSE, "平仓", "平"},         {EO_FLAG_FORCE_CLOSE, "强平", ""},
    {EO_FLAG_CLOSE_TODAY, "平今", "今"}, {EO_FLAG_CLOSE_YESTERDAY, "平昨", ""},
};
const FlagText kShFlag[] = {{SH_FLAG_SPECULATION, "投机", ""}, {SH_FLAG_HEDGE, "保值", ""}};

template <size_t N>
std::string TextOf(const std::string& value, const FlagText (&table)[N]) {
  // An empty value gives an empty first, which equals no one-letter row value and so reads as the
  // unknown text.
  const std::string first = value.substr(0, 1);
  for (const FlagText& row : table)
    if (first == row.value) return row.text;
  return "未知";
}

template <size_t N>
std::string BriefOf(const std::string& value, const FlagText (&table)[N]) {
  // Whole-value match: "00" finds no brief although its full text would read as "0", and a row
  // whose brief is "" also yields empty.
  for (const FlagText& row : table)
    if (value == row.value) return row.brief;
  return std::string();
}

}  // namespace

std::string StatusText(const std::string& status) { return TextOf(status, kStatus); }
std::string BsFlagText(const std::string& bs_flag) { return TextOf(bs_flag, kBsFlag); }
std::string EoFlagText(const std::string& eo_flag) { return TextOf(eo_flag, kEoFlag); }
std::string ShFlagText(const std::string& sh_flag) { return TextOf(sh_flag, kShFlag); }

std::string BsFlagBrief(const std::string& bs_flag) { return BriefOf(bs_flag, kBsFlag); }
std::string EoFlagBrief(const std::string& eo_flag) { return BriefOf(eo_flag, kEoFlag); }

}  // namespace CST
