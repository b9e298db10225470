// Dialog and control ids of the settings dialogs; a control's id is its Qt
// object name. Ids repeat between dialogs (1274, 1279), never inside one.
#pragma once

// Dialogs and pages.
constexpr int IDD_SYSTEM_PARAM_PAGE = 117;
constexpr int IDD_CUSTOM_RESET = 118;
constexpr int IDD_CONTRACT_DEFAULT_SET = 119;
// CShortCutSetDlg names itself "120" from this id. Every control it makes is named the same way
// from the IDC_HK_* values below, and it reaches the Save and Exit buttons with findChild and
// QString::number(id).
constexpr int IDD_SHORTCUT_SET = 120;
constexpr int IDD_CONTRACT_SHORTCUT_SET = 122;
constexpr int IDD_BATCH_ORDER_SET = 123;
constexpr int IDD_ADD_GROUP = 125;
constexpr int IDD_INTERFACE_PAGE = 134;
constexpr int IDD_ORDER_PARAM_PAGE = 135;

// Customer groups (123) and the name prompt (125).
constexpr int IDC_BOS_GROUP_GRID = 1164;
constexpr int IDC_BOS_MEMBER_LIST = 1172;
constexpr int IDC_BOS_ADD_GROUP = 1305;
constexpr int IDC_BOS_DELETE_GROUP = 1306;
constexpr int IDC_BOS_ACCOUNT = 1309;
constexpr int IDC_BOS_QUANTITY = 1310;
constexpr int IDC_BOS_MOVE_UP = 1308;
constexpr int IDC_BOS_MOVE_DOWN = 1042;
constexpr int IDC_BOS_MOVE_TOP = 1048;
constexpr int IDC_BOS_MOVE_BOTTOM = 1056;
constexpr int IDC_BOS_ADD_MEMBER = 1060;
constexpr int IDC_BOS_MODIFY_MEMBER = 1063;
constexpr int IDC_BOS_REMOVE_MEMBER = 1307;
constexpr int IDC_BOS_SAVE = 1066;
constexpr int IDC_BOS_EXIT = 1069;
constexpr int IDC_ADDGROUP_NAME = 1312;
constexpr int IDC_ADDGROUP_OK = 1147;
constexpr int IDC_ADDGROUP_CANCEL = 1151;

// Options window (118).
constexpr int IDC_CR_TAB = 1228;
constexpr int IDC_CR_SAVE = 1024;
constexpr int IDC_CR_APPLY = 1018;
constexpr int IDC_CR_EXIT = 1031;

// Interface page (134).
constexpr int IDC_IF_EMBEDDED = 1243;
constexpr int IDC_IF_POPUP = 1246;
constexpr int IDC_IF_CLEAR_CLIENT = 1249;
constexpr int IDC_IF_CLEAR_CONTRACT = 1192;
constexpr int IDC_IF_CLEAR_OC = 1252;
constexpr int IDC_IF_CLEAR_PRICE = 1208;
constexpr int IDC_IF_CLEAR_BS = 1200;
constexpr int IDC_IF_CLEAR_HANDS = 1204;
constexpr int IDC_IF_POS_AFTER_ORDER = 1255;
constexpr int IDC_IF_POS_AFTER_QUOTE = 1257;
constexpr int IDC_IF_FIELD_LIST = 1276;
constexpr int IDC_IF_FIELD_UP = 1277;
constexpr int IDC_IF_FIELD_DOWN = 1278;
constexpr int IDC_IF_CONTRACT_STAY = 1260;
constexpr int IDC_IF_SHOW_SH = 1263;
constexpr int IDC_IF_DEFAULT_SPECULATE = 1264;
constexpr int IDC_IF_GOTO_AFTER_CANCEL = 1224;
constexpr int IDC_IF_BUQI = 1229;
constexpr int IDC_IF_BUQI_DIGITS = 1266;
constexpr int IDC_IF_QUICK_STYLE = 1269;
constexpr int IDC_IF_SHORTCUT_CODES = 1265;
constexpr int IDC_SETTINGS_HINT = 1279;

// System page (117).
constexpr int IDC_SP_ALARM_NORMAL = 1291;
constexpr int IDC_SP_ALARM_WARN = 1292;
constexpr int IDC_SP_ALARM_DANGER = 1293;
constexpr int IDC_SP_ALARM_OTHER = 1184;
constexpr int IDC_SP_ERROR_NONE = 1294;
constexpr int IDC_SP_ERROR_MANUAL = 1295;
constexpr int IDC_SP_ERROR_AUTO = 1161;
constexpr int IDC_SP_DELAY = 1290;
constexpr int IDC_SP_LOCK_TIME = 1297;

// Order parameter page (135).
constexpr int IDC_OP_ZERO_SEND = 1280;
constexpr int IDC_OP_ZERO_LIMIT = 1281;
constexpr int IDC_OP_ZERO_OPPOSITE = 1282;
constexpr int IDC_OP_MAX_HANDS = 1283;
constexpr int IDC_OP_PRICE_LIMIT = 1284;
constexpr int IDC_OP_HANDS_SWEEP = 1212;
constexpr int IDC_OP_HANDS_DEFAULT = 1216;
constexpr int IDC_OP_START_SHORTCUT = 1285;
constexpr int IDC_OP_DBCLICK_CANCEL = 1286;
constexpr int IDC_OP_COMBO_KEYS = 1287;
constexpr int IDC_OP_OPEN_KEY = 1230;
constexpr int IDC_OP_CLOSE_KEY = 1288;
constexpr int IDC_OP_CLOSE_TODAY_KEY = 1225;
constexpr int IDC_OP_ASK_BID_PRICE = 1188;

// Hotkeys (120).
constexpr int IDC_HK_LIST = 1162;
// The hotkey edit. CShortCutSetDlg rewrites whatever is typed here to "Ctrl+Alt+" plus the last
// character in upper case. Selecting a list row copies that row's first column into it.
constexpr int IDC_HK_KEY = 1274;
// The three kind boxes act as one choice. ApplyKind checks only the chosen box and enables only
// the frame under it, so only one of the order, cancel and function groups can be edited at a
// time.
constexpr int IDC_HK_KIND_ORDER = 1171;
constexpr int IDC_HK_KIND_CANCEL = 1181;
constexpr int IDC_HK_KIND_FUNCTION = 1197;
// A combo that the constructor fills with the store's account numbers, in the order AccountNos
// returns them.
constexpr int IDC_HK_ACCOUNT = 1001;
// The rule combos list codes starting from 1: offset 1..4, price 1..6 (IDC_HK_PRICE) and volume
// rule 1..3 (IDC_HK_HANDS_RULE). Item index i shows the text of code i + 1.
constexpr int IDC_HK_OFFSET = 1017;
constexpr int IDC_HK_PRICE = 1022;
// The edit beside the "N=" label in the order group.
constexpr int IDC_HK_TICKS = 1029;
constexpr int IDC_HK_HANDS_RULE = 1034;
constexpr int IDC_HK_HANDS = 1059;
constexpr int IDC_HK_ORDER_NO_CONFIRM = 1178;
// These five cancel choices are radio buttons sharing one frame, so Qt lets only one of them be
// checked. IDC_HK_CANCEL_NO_CONFIRM is a separate checkbox in the same frame.
constexpr int IDC_HK_CANCEL_ALL = 1154;
constexpr int IDC_HK_CANCEL_SELECTED = 1157;
constexpr int IDC_HK_CANCEL_LAST = 1185;
constexpr int IDC_HK_CANCEL_BUYS = 1189;
constexpr int IDC_HK_CANCEL_SELLS = 1193;
constexpr int IDC_HK_CANCEL_NO_CONFIRM = 1195;
// The five function choices are radio buttons in a frame of their own. They exclude each other but
// are independent of the cancel choices.
constexpr int IDC_HK_FUNC_ORDER = 1202;
constexpr int IDC_HK_FUNC_CANCEL = 1205;
constexpr int IDC_HK_FUNC_BATCH = 1209;
constexpr int IDC_HK_FUNC_REPRICE = 1213;
constexpr int IDC_HK_FUNC_MULTI_CANCEL = 1217;
constexpr int IDC_HK_ADD = 1232;
constexpr int IDC_HK_MODIFY = 1244;
constexpr int IDC_HK_DELETE = 1247;
constexpr int IDC_HK_RESTORE = 1250;
// Save accepts the dialog and Exit rejects it. Both buttons are found by object name, so no other
// control in that dialog may carry 1253 or 1256.
constexpr int IDC_HK_SAVE = 1253;
constexpr int IDC_HK_EXIT = 1256;

// Contract shortcut codes (122).
constexpr int IDC_SC_KEY = 1274;
constexpr int IDC_SC_CODE = 1275;
constexpr int IDC_SC_ADD = 1267;
constexpr int IDC_SC_DELETE = 1270;
constexpr int IDC_SC_OK = 1271;
constexpr int IDC_SC_CANCEL = 1272;
constexpr int IDC_SC_LIST = 1273;

// Contract default quantities (119).
constexpr int IDC_CD_CONTRACT_LIST = 1298;
constexpr int IDC_CD_CONTRACT_CODE = 1299;
constexpr int IDC_CD_CONTRACT_HANDS = 1300;
constexpr int IDC_CD_CONTRACT_ADD = 1301;
constexpr int IDC_CD_CONTRACT_MODIFY = 1302;
constexpr int IDC_CD_CONTRACT_DELETE = 1303;
constexpr int IDC_CD_PRODUCT_LIST = 1170;
constexpr int IDC_CD_PRODUCT_CODE = 1010;
constexpr int IDC_CD_PRODUCT_HANDS = 1221;
constexpr int IDC_CD_PRODUCT_ADD = 1041;
constexpr int IDC_CD_PRODUCT_MODIFY = 1047;
constexpr int IDC_CD_PRODUCT_DELETE = 1055;
constexpr int IDC_CD_SAVE = 1304;
constexpr int IDC_CD_EXIT = 1236;
