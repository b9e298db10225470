// Dialog and control numbers of the query window and its pages. Controls
// carry their number as Qt objectName.
#pragma once

// Each page puts its number into its objectName. The page numbers 111 to 116 are the tab index
// plus 111, in tab order, and 110 is the window itself.
constexpr int IDD_QUERY_INFO = 110;
constexpr int IDD_QUERY_ORDER = 111;
constexpr int IDD_QUERY_DEAL = 112;
constexpr int IDD_QUERY_POSITION = 113;
constexpr int IDD_QUERY_FUND = 114;
constexpr int IDD_QUERY_CONTRACT = 115;
constexpr int IDD_QUERY_ERROR_ORDER = 116;

// The window.
constexpr int IDC_QUERY_TAB = 1335;
// The three buttons under the tab control, which act on the current page.
constexpr int IDC_QUERY_BUTTON = 1095;
constexpr int IDC_QUERY_RESET = 1097;
constexpr int IDC_QUERY_EXIT = 1039;

// Order page.
constexpr int IDC_QORDER_ACCOUNT = 1079;
constexpr int IDC_QORDER_EXCHANGE = 1007;
constexpr int IDC_QORDER_CONTRACT = 1019;
// The five-row status table whose check marks filter the order page.
constexpr int IDC_QORDER_STATUS_LIST = 1163;
constexpr int IDC_QORDER_ALL = 1098;
constexpr int IDC_QORDER_GRID = 1101;
constexpr int IDC_QORDER_TITLE = 1133;

// Deal page.
constexpr int IDC_QDEAL_ACCOUNT = 1103;
constexpr int IDC_QDEAL_EXCHANGE = 1104;
constexpr int IDC_QDEAL_CONTRACT = 1105;
// Check boxes of the deal page.
constexpr int IDC_QDEAL_SAME_PRICE = 1102;
constexpr int IDC_QDEAL_SAME_ORDER = 1099;
constexpr int IDC_QDEAL_ALL = 1100;
constexpr int IDC_QDEAL_GRID = 1108;
constexpr int IDC_QDEAL_TITLE = 1135;

// Position page.
constexpr int IDC_QPOS_ACCOUNT = 1118;
constexpr int IDC_QPOS_EXCHANGE = 1120;
constexpr int IDC_QPOS_CONTRACT = 1121;
constexpr int IDC_QPOS_GRID = 1109;
constexpr int IDC_QPOS_TITLE = 1136;

// Fund page.
constexpr int IDC_QFUND_ACCOUNT = 1123;
constexpr int IDC_QFUND_GRID = 1110;
constexpr int IDC_QFUND_TITLE = 1134;

// Contract page.
constexpr int IDC_QCONTRACT_EXCHANGE = 1125;
constexpr int IDC_QCONTRACT_GRID = 1111;
constexpr int IDC_QCONTRACT_TITLE = 1131;
constexpr int IDC_QCONTRACT_LABEL = 1132;

// Rejected-order page.
constexpr int IDC_QERR_ACCOUNT = 1126;
constexpr int IDC_QERR_GRID = 1112;
constexpr int IDC_QERR_TITLE = 1129;
// The heading "错误委托" above the grid. 1130 is the "客户号" label and 1129 is the page title. Labels
// added with number 0 get no objectName, so only the numbered ones here can be found by name.
constexpr int IDC_QERR_STATIC = 1127;
constexpr int IDC_QERR_LABEL = 1130;
