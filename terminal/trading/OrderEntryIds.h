// Dialog and control ids of the order entry windows; a control's id is its
// Qt object name.
#pragma once

// Dialogs and forms.
constexpr int IDD_TRADE_FORM = 104;
// The order dialog's id, the same 106 as CMainOrderDlg's IDD.
constexpr int IDD_MAIN_ORDER = 106;
constexpr int IDD_SMALL_ORDER = 109;
constexpr int IDD_TAVI_ORDER_PANEL = 140;

// The order dialog (106).
constexpr int IDC_ORDER_CONTRACT = 1006;
constexpr int IDC_ORDER_BUYSELL = 1013;
constexpr int IDC_ORDER_OPENCLOSE = 1026;
constexpr int IDC_ORDER_PRICE_SPIN = 1032;
constexpr int IDC_ORDER_REFRESH = 1037;
constexpr int IDC_ORDER_PRICE = 1053;
constexpr int IDC_ORDER_VOLUME = 1059;
constexpr int IDC_ORDER_VOLUME_SPIN = 1064;
constexpr int IDC_ORDER_HEDGE = 1065;
// Labels of the fields, looked up by these ids.
constexpr int IDC_LABEL_ACCOUNT = 1067;
constexpr int IDC_LABEL_CONTRACT = 1068;
constexpr int IDC_LABEL_BUYSELL = 1070;
constexpr int IDC_LABEL_PRICE = 1071;
constexpr int IDC_LABEL_VOLUME = 1072;
constexpr int IDC_LABEL_OPENCLOSE = 1073;
constexpr int IDC_LABEL_HEDGE = 1074;
// The four figures, in the order of CMainOrderDlg's Figure enum: available fund, can open, can
// close, can close today.
constexpr int IDC_FIGURE_FUND = 1075;
constexpr int IDC_FIGURE_OPEN = 1076;
constexpr int IDC_FIGURE_CLOSE = 1077;
constexpr int IDC_FIGURE_CLOSE_TODAY = 1078;
constexpr int IDC_ORDER_ACCOUNT = 1079;
constexpr int IDC_ORDER_CONFIRM = 1080;
constexpr int IDC_ORDER_EXIT = 1082;
constexpr int IDC_ORDER_KEEP_WINDOW = 1168;

// The compact order panel (140); 1006, 1032, 1064, 1065 and the labels 1068
// to 1073 as above.
constexpr int IDC_PANEL_ACCOUNT = 1004;
constexpr int IDC_PANEL_PRICE = 1023;
constexpr int IDC_PANEL_REFRESH = 1151;
constexpr int IDC_PANEL_BUY = 1155;
constexpr int IDC_PANEL_SELL = 1158;
constexpr int IDC_PANEL_OPEN = 1167;
constexpr int IDC_PANEL_CLOSE = 1176;
constexpr int IDC_PANEL_VOLUME = 1326;
constexpr int IDC_PANEL_ASK_PRICE = 1328;
constexpr int IDC_PANEL_BID_PRICE = 1329;
constexpr int IDC_PANEL_ASK_VOLUME = 1331;
constexpr int IDC_PANEL_BID_VOLUME = 1332;
constexpr int IDC_PANEL_SEND = 1333;
constexpr int IDC_PANEL_LABEL_ACCOUNT = 1334;
constexpr int IDC_PANEL_UPPER_LIMIT = 1338;
constexpr int IDC_PANEL_LOWER_LIMIT = 1339;
constexpr int IDC_PANEL_FIGURE = 1340;
