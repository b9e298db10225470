// Resource and command numbers shared by the windows: icons, menu commands,
// status panes and the dialogs the frame opens.
#pragma once

// Icons.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDI_LINK_UP = 141;
constexpr int IDI_LINK_DOWN = 142;

// Dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Menu commands of the main frame.
constexpr int ID_MENU_ORDER = 32784;
constexpr int ID_MENU_CLIENT_LOGIN = 32786;
constexpr int ID_MENU_QUERY_DEALS = 32787;
constexpr int ID_MENU_QUERY_ORDERS = 32788;
constexpr int ID_MENU_QUERY_POSITIONS = 32789;
constexpr int ID_MENU_QUERY_FUNDS = 32790;
constexpr int ID_MENU_QUERY_REJECTED = 32792;
constexpr int ID_MENU_QUERY_CONTRACTS = 32793;
constexpr int ID_MENU_LOCK = 32795;
constexpr int ID_MENU_EXIT = 32796;
constexpr int ID_MENU_OPTIONS = 32799;
constexpr int ID_MENU_HOTKEYS = 32800;
constexpr int ID_MENU_CONTRACT_DEFAULTS = 32801;
constexpr int ID_MENU_BATCH_GROUPS = 32802;
constexpr int ID_MENU_BATCH_CANCEL = 32803;
constexpr int ID_MENU_CANCEL_ORDER = 32804;
constexpr int ID_MENU_HELP = 32805;
constexpr int ID_MENU_MODIFY_PASSWORD = 32807;

// Status bar panes (command ids of a clicked pane).
constexpr int ID_PANE_LINK_ICON = 10002;
constexpr int ID_PANE_SHFE_CLOCK = 10003;
constexpr int ID_PANE_CZCE_CLOCK = 10004;
constexpr int ID_PANE_DCE_CLOCK = 10005;
constexpr int ID_PANE_CFFEX_CLOCK = 10006;
constexpr int ID_PANE_NOTICE = 10007;

// Frame timers.
constexpr int ID_TIMER_CLOCK = 1;
constexpr int ID_TIMER_CLOCK2 = 1000;
