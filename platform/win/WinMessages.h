// Window message numbers of the terminal. All lie in Qt's user event range
// (1000..65535), so the window side may carry them as Qt event types.
#pragma once

#include "WinApi.h"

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
