// The entries of the window messages that the quote views, order entry and
// return views pass among themselves and to the main frame (WinMessages.h has
// the numbers and the mechanism's notes). Include this header wherever one of
// them is posted, sent or read.
#pragma once

#include "WinMessages.h"

class QString;
struct Close_Position_Item_tag;
struct QuoteToOrder;

// clang-format off
// message                                              wParam                                       lParam
// the contract picked in a quote grid
template <> struct WindowMessageTraits<WM_QUOTE_CONTRACT_CLICK>  : kwin::Carries<kwin::Borrowed<QString>,            kwin::None> {};
// the tab's group name
template <> struct WindowMessageTraits<WM_EDIT_CONTRACT_GROUP>   : kwin::Carries<kwin::Owned<QString>,               kwin::None> {};
// the deal's contract
template <> struct WindowMessageTraits<WM_DEAL_TO_ORDER>         : kwin::Carries<kwin::Borrowed<QString>,            kwin::None> {};
template <> struct WindowMessageTraits<WM_POSITION_TO_ORDER>     : kwin::Carries<kwin::Borrowed<Close_Position_Item_tag>, kwin::None> {};
// the clicked row's contract, the picked price and the side (QuoteViewLogic.h)
template <> struct WindowMessageTraits<WM_QUOTE_PRICE_TO_ORDER>  : kwin::Carries<kwin::Borrowed<QuoteToOrder>,       kwin::None> {};
// the row's contract code
template <> struct WindowMessageTraits<WM_QOT_ROW_CLICK>         : kwin::Carries<kwin::Owned<QString>,               kwin::None> {};
// the code, and the picker that sent it
template <> struct WindowMessageTraits<WM_QOT_CONTRACT_ADD>      : kwin::Carries<kwin::Owned<QString>,               kwin::Value<HWND>> {};
template <> struct WindowMessageTraits<WM_QOT_ROW_DBLCLK>        : kwin::Carries<kwin::Owned<QString>,               kwin::None> {};
// the grid's group name
template <> struct WindowMessageTraits<WM_QOT_SET_CONTRACT_GROUP> : kwin::Carries<kwin::Owned<QString>,              kwin::None> {};
// clang-format on
