// Window message numbers of the terminal, and what each one carries. All lie
// in Qt's user event range (1000..65535), so the window side may carry them
// as Qt event types.
//
// The table below gives each message its wParam and lParam (WindowMessage.h):
// Value = a plain value, Owned = a heap object the reader takes over (the hub
// frees it when nobody does), Borrowed = an object the reader only reads (the
// sender's during a send on the GUI thread, else a copy the hub frees).
// Post, send and read only through the typed helpers of WindowMessage.h.
#pragma once

#include <string>

#include "WinApi.h"
#include "WindowMessage.h"

class QString;
namespace CST {
class OrderData;
class DealData;
class FundData;
class PositionData;
class ContractData;
}  // namespace CST
struct AccountState;
struct Close_Position_Item_tag;
struct SpeedTestJob;
struct SpeedTestJobRelease;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_USER = 0x0400;

// Main frame and windows (WM_USER + 3110 .. 3125).
constexpr UINT WM_STARTUP_LOGIN = 4134;
constexpr UINT WM_QUOTE_CONTRACT_CLICK = 4136;
constexpr UINT WM_EDIT_CONTRACT_GROUP = 4139;
constexpr UINT WM_RELOAD_CONTRACT_GROUP = 4140;
constexpr UINT WM_TOGGLE_RETURN_PANE = 4141;
constexpr UINT WM_DEAL_TO_ORDER = 4142;
constexpr UINT WM_POSITION_TO_ORDER = 4143;
constexpr UINT WM_QUOTE_PRICE_TO_ORDER = 4144;
constexpr UINT WM_USER_ACTIVITY = 4147;
constexpr UINT WM_SVR_LOGIN_RESULT = 4148;
constexpr UINT WM_REFRESH_ORDERS = 4149;

// From the trading store, the engines and the back-office link.
constexpr UINT WM_QUOTE_LOGIN_STATE = 10001;
constexpr UINT WM_CLIENT_LOGIN_RESULT = 10002;
constexpr UINT WM_CONTRACT_UPDATE = 10003;
constexpr UINT WM_FUND_UPDATE = 10005;
constexpr UINT WM_ORDER_RETURN = 10006;
constexpr UINT WM_DEAL_RETURN = 10007;
constexpr UINT WM_POSITION_UPDATE = 10008;
constexpr UINT WM_HIDE_ORDER_POPUP = 10009;
constexpr UINT WM_KEEP_ORDER_POPUP = 10010;
constexpr UINT WM_QUERY_SET_FOCUS = 10011;
constexpr UINT WM_ORDERS_PENDING = 10012;
constexpr UINT WM_DEALS_PENDING = 10013;
constexpr UINT WM_SPEED_TEST_DONE = 10014;
constexpr UINT WM_MODIFY_PASS_RESULT = 10015;

// Quote grids.
constexpr UINT WM_QOT_ROW_CLICK = 20003;
constexpr UINT WM_QOT_CONTRACT_ADD = 20005;
constexpr UINT WM_QOT_ROW_DBLCLK = 20008;
constexpr UINT WM_QOT_SET_CONTRACT_GROUP = 20017;

namespace kwin {
template <class W, class L>
struct Carries {
  using WParam = W;
  using LParam = L;
};
}  // namespace kwin

// clang-format off
// message                                              wParam                                       lParam
template <> struct WindowMessageTraits<WM_CLOSE>                 : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_STARTUP_LOGIN>         : kwin::Carries<kwin::None,                         kwin::None> {};
// the contract picked in a quote grid
template <> struct WindowMessageTraits<WM_QUOTE_CONTRACT_CLICK>  : kwin::Carries<kwin::Borrowed<QString>,            kwin::None> {};
// the tab's group name
template <> struct WindowMessageTraits<WM_EDIT_CONTRACT_GROUP>   : kwin::Carries<kwin::Owned<QString>,               kwin::None> {};
template <> struct WindowMessageTraits<WM_RELOAD_CONTRACT_GROUP> : kwin::Carries<kwin::None,                         kwin::None> {};
// 1 the order pane, 2 the deal pane
template <> struct WindowMessageTraits<WM_TOGGLE_RETURN_PANE>    : kwin::Carries<kwin::Value<int>,                   kwin::None> {};
// the deal's contract
template <> struct WindowMessageTraits<WM_DEAL_TO_ORDER>         : kwin::Carries<kwin::Borrowed<QString>,            kwin::None> {};
template <> struct WindowMessageTraits<WM_POSITION_TO_ORDER>     : kwin::Carries<kwin::Borrowed<Close_Position_Item_tag>, kwin::None> {};
// the contract, and the clicked cell's price text
template <> struct WindowMessageTraits<WM_QUOTE_PRICE_TO_ORDER>  : kwin::Carries<kwin::Borrowed<QString>,            kwin::Borrowed<QString>> {};
// the mouse keys (MK_*) and the position (y << 16 | x)
template <> struct WindowMessageTraits<WM_USER_ACTIVITY>         : kwin::Carries<kwin::Value<WPARAM>,                kwin::Value<LPARAM>> {};
// the error number, and the server's text (GBK) when it gave one
template <> struct WindowMessageTraits<WM_SVR_LOGIN_RESULT>      : kwin::Carries<kwin::Value<int>,                   kwin::Borrowed<std::string>> {};
template <> struct WindowMessageTraits<WM_REFRESH_ORDERS>        : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_QUOTE_LOGIN_STATE>     : kwin::Carries<kwin::None,                         kwin::Borrowed<AccountState>> {};
template <> struct WindowMessageTraits<WM_CLIENT_LOGIN_RESULT>   : kwin::Carries<kwin::None,                         kwin::Borrowed<AccountState>> {};
template <> struct WindowMessageTraits<WM_CONTRACT_UPDATE>       : kwin::Carries<kwin::None,                         kwin::Borrowed<CST::ContractData>> {};
template <> struct WindowMessageTraits<WM_FUND_UPDATE>           : kwin::Carries<kwin::None,                         kwin::Borrowed<CST::FundData>> {};
// the order's text (GBK), and the order
template <> struct WindowMessageTraits<WM_ORDER_RETURN>          : kwin::Carries<kwin::Owned<std::string>,           kwin::Owned<CST::OrderData>> {};
template <> struct WindowMessageTraits<WM_DEAL_RETURN>           : kwin::Carries<kwin::None,                         kwin::Owned<CST::DealData>> {};
// whether it is the answer's last, and the position
template <> struct WindowMessageTraits<WM_POSITION_UPDATE>       : kwin::Carries<kwin::Value<bool>,                  kwin::Borrowed<CST::PositionData>> {};
template <> struct WindowMessageTraits<WM_HIDE_ORDER_POPUP>      : kwin::Carries<kwin::None,                         kwin::None> {};
// keep the pop-up on top
template <> struct WindowMessageTraits<WM_KEEP_ORDER_POPUP>      : kwin::Carries<kwin::Value<bool>,                  kwin::None> {};
template <> struct WindowMessageTraits<WM_QUERY_SET_FOCUS>       : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_ORDERS_PENDING>        : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_DEALS_PENDING>         : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_SPEED_TEST_DONE>       : kwin::Carries<kwin::Owned<SpeedTestJob, SpeedTestJobRelease>, kwin::None> {};
// the result code, and the server's text (GBK)
template <> struct WindowMessageTraits<WM_MODIFY_PASS_RESULT>    : kwin::Carries<kwin::Value<int>,                   kwin::Owned<std::string>> {};
// the row's contract code
template <> struct WindowMessageTraits<WM_QOT_ROW_CLICK>         : kwin::Carries<kwin::Owned<QString>,               kwin::None> {};
// the code, and the picker that sent it
template <> struct WindowMessageTraits<WM_QOT_CONTRACT_ADD>      : kwin::Carries<kwin::Owned<QString>,               kwin::Value<HWND>> {};
template <> struct WindowMessageTraits<WM_QOT_ROW_DBLCLK>        : kwin::Carries<kwin::Owned<QString>,               kwin::None> {};
// the grid's group name
template <> struct WindowMessageTraits<WM_QOT_SET_CONTRACT_GROUP> : kwin::Carries<kwin::Owned<QString>,              kwin::None> {};
// clang-format on
