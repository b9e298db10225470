// Window message numbers of the terminal, and the entries of the messages
// that carry no type of a higher folder. All numbers lie in Qt's user event
// range (1000..65535), so the window side may carry them as Qt event types.
//
// Each message has one entry, WindowMessageTraits<WM_...> (WindowMessage.h),
// that gives its wParam and lParam: Value = a plain value, Owned = a heap
// object the reader takes over (the hub frees it when nobody does), Borrowed =
// an object the reader only reads (the sender's during a send on the GUI
// thread, else a copy the hub frees). A message whose payload is a folder's
// own type has its entry in that folder's messages header, so that no entry
// here names a type of a folder above (README.md lists them).
// Post, send and read only through the typed helpers of WindowMessage.h, with
// the entry's header included; without it the call does not compile.
#pragma once

#include <string>

#include "WinApi.h"
#include "WindowMessage.h"

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_USER = 0x0400;

// Main frame and windows (WM_USER + 3110 .. 3125).
constexpr UINT WM_STARTUP_LOGIN = 4134;
constexpr UINT WM_QUOTE_CONTRACT_CLICK = 4136;
constexpr UINT WM_EDIT_CONTRACT_GROUP = 4139;
constexpr UINT WM_RELOAD_CONTRACT_GROUP = 4140;
constexpr UINT WM_TOGGLE_RETURN_PANE = 4141;
// WM_TOGGLE_RETURN_PANE's value: the return view that asks for the whole width.
constexpr int RETURN_PANE_ORDERS = 1;
constexpr int RETURN_PANE_DEALS = 2;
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
constexpr UINT WM_CHANGE_PRICE_REFUSED = 10016;
constexpr UINT WM_CANCEL_REFUSED = 10017;
constexpr UINT WM_SENT_ORDER = 10018;

// Quote grids.
constexpr UINT WM_QOT_ROW_CLICK = 20003;
constexpr UINT WM_QOT_CONTRACT_ADD = 20005;
constexpr UINT WM_QOT_ROW_DBLCLK = 20008;
constexpr UINT WM_QOT_SET_CONTRACT_GROUP = 20017;

// clang-format off
// message                                              wParam                                       lParam
template <> struct WindowMessageTraits<WM_CLOSE>                 : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_STARTUP_LOGIN>         : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_RELOAD_CONTRACT_GROUP> : kwin::Carries<kwin::None,                         kwin::None> {};
// 1 the order pane, 2 the deal pane
template <> struct WindowMessageTraits<WM_TOGGLE_RETURN_PANE>    : kwin::Carries<kwin::Value<int>,                   kwin::None> {};
// the mouse keys (MK_*) and the position (y << 16 | x)
template <> struct WindowMessageTraits<WM_USER_ACTIVITY>         : kwin::Carries<kwin::Value<WPARAM>,                kwin::Value<LPARAM>> {};
// the error number, and the server's text (GBK) when it gave one
template <> struct WindowMessageTraits<WM_SVR_LOGIN_RESULT>      : kwin::Carries<kwin::Value<int>,                   kwin::Borrowed<std::string>> {};
template <> struct WindowMessageTraits<WM_REFRESH_ORDERS>        : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_HIDE_ORDER_POPUP>      : kwin::Carries<kwin::None,                         kwin::None> {};
// keep the pop-up on top
template <> struct WindowMessageTraits<WM_KEEP_ORDER_POPUP>      : kwin::Carries<kwin::Value<bool>,                  kwin::None> {};
template <> struct WindowMessageTraits<WM_QUERY_SET_FOCUS>       : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_ORDERS_PENDING>        : kwin::Carries<kwin::None,                         kwin::None> {};
template <> struct WindowMessageTraits<WM_DEALS_PENDING>         : kwin::Carries<kwin::None,                         kwin::None> {};
// the result code, and the server's text (GBK)
template <> struct WindowMessageTraits<WM_MODIFY_PASS_RESULT>    : kwin::Carries<kwin::Value<int>,                   kwin::Owned<std::string>> {};
// clang-format on
