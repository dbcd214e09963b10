// Resource numbers of the program: dialogs, controls, menu commands, string table entries.
//
// The numbers are fixed and shared with the controller documentation and with other copies of the
// program, so they never change. Widgets carry their number as the dynamic property "krnId" (see
// kIdProperty) and as an object name "id<number>", so that tests and tools find a control the same
// way a technician's manual names it. Control numbers repeat between dialogs; a name is unique.
#pragma once

namespace krn::ids {

// Property that every widget created from one of these numbers carries.
inline constexpr char kIdProperty[] = "krnId";

// ---- Dialogs and other resources -----------------------------------------------------------
inline constexpr int IDD_ABOUTBOX = 100;       // version information
inline constexpr int IDR_MAINFRAME = 128;      // frame menu, tool bar, accelerators, icon
inline constexpr int IDR_KRNTYPE = 129;        // document menu and document strings
inline constexpr int IDI_POINTLIST = 130;      // small image of the point list
inline constexpr int IDR_PARAM_CONTEXT = 131;  // parameter list context menu
inline constexpr int IDR_POINT_CONTEXT = 132;  // point list context menu
inline constexpr int IDD_POINT_EDIT = 134;     // "位置設定"
inline constexpr int IDD_DLGBAR_CHILD = 140;   // tool dialog bar of a document window
inline constexpr int IDD_STATUS_BAR = 141;     // controller status bar
inline constexpr int IDD_IO_MONITOR = 142;     // "コントローラI/O"
inline constexpr int IDD_PARAM_PAGE1 = 143;    // "初期設定"
inline constexpr int IDD_PARAM_PAGE2 = 144;    // "動作関連"
inline constexpr int IDD_PARAM_PAGE3 = 145;    // "原点関連"
inline constexpr int IDD_PARAM_PAGE4 = 146;    // "その他"
inline constexpr int IDD_JOG = 147;            // "インチング"
inline constexpr int IDD_MOVE = 148;           // "連続動作"
inline constexpr int IDD_POINT_MOVE = 149;     // "ポイント指定動作"
inline constexpr int IDD_SYSTEM = 150;         // "システム"
inline constexpr int IDD_PORT_SETTINGS = 151;  // "通信ポート設定"
inline constexpr int IDD_TYPE_SELECT = 152;    // "アクチュエータタイプ選択"
inline constexpr int IDD_ALARM_HISTORY = 164;  // "アラーム履歴"
inline constexpr int IDD_PASSWORD = 165;       // "管理者認証"
inline constexpr int IDD_PROGRESS = 166;       // progress window, no caption
inline constexpr int IDD_COMM_TIMING = 167;    // "タイミング調整" (link timing values)
inline constexpr int IDD_SEEK = 171;           // "コントローラ検出"
inline constexpr int IDD_NEW_FILE = 173;       // start-up choice
inline constexpr int IDD_NO_RESPONSE = 174;    // no answer at the address
inline constexpr int IDD_TUNING = 175;  // "タイミング調整" (PC and controller together)

// ---- Common dialog buttons ----------------------------------------------------------------
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_TUNING_SOFT_ONLY = 3;  // "ソフト側のみ設定" of dialog 175

// ---- Tool dialog bar (140) ----------------------------------------------------------------
inline constexpr int IDC_BAR_INCHING = 1006;       // "インチング"
inline constexpr int IDC_BAR_IO_MONITOR = 1012;    // "I/O表示"
inline constexpr int IDC_BAR_PARAM_EDIT = 1016;    // "パラメータ"
inline constexpr int IDC_BAR_PARAM_READ = 1018;    // "読出"
inline constexpr int IDC_BAR_PARAM_VERIFY = 1019;  // "照合"
inline constexpr int IDC_BAR_PARAM_WRITE = 1020;   // "書込"
inline constexpr int IDC_BAR_POINT_EDIT = 1024;    // "ポイント"
inline constexpr int IDC_BAR_POINT_READ = 1026;    // "読出"
inline constexpr int IDC_BAR_POINT_MOVE = 1027;    // "ポイント指定"
inline constexpr int IDC_BAR_POINT_VERIFY = 1028;  // "照合"
inline constexpr int IDC_BAR_POINT_WRITE = 1029;   // "書込"
inline constexpr int IDC_BAR_CONTINUOUS = 1031;    // "連続"
inline constexpr int IDC_BAR_SYSTEM = 1032;        // "システム"
inline constexpr int IDC_BAR_DETECT = 1033;        // "接続"
inline constexpr int IDC_BAR_TUNING = 1034;        // "調整"
inline constexpr int IDC_ADDRESS = 1040;  // address list "00".."0F" (dialogs 140, 173, 174)

// ---- Start-up choice (173), no-response (174), detection window (171) -----------------------
inline constexpr int IDC_NEW_FILE = 1195;        // "ファイル新規作成" (173)
inline constexpr int IDC_CONNECT = 1196;         // "コントローラの接続" (173)
inline constexpr int IDC_ADDRESS_RESET = 1196;   // "アドレス再設定" (174)
inline constexpr int IDC_ADDRESS_SEARCH = 1197;  // "アドレス自動検出" (174)
inline constexpr int IDC_SEEK_TEXT = 1194;       // "コントローラチェック中...." (171)

// ---- Progress window (166) ----------------------------------------------------------------
inline constexpr int IDC_PROGRESS_TEXT = 1124;
inline constexpr int IDC_PROGRESS_BAR = 1110;

// ---- Controller status bar (141) ----------------------------------------------------------
inline constexpr int IDC_STAT_ALARM = 1144;       // "ｱﾗｰﾑ", status bit 6
inline constexpr int IDC_STAT_CMD_ERROR = 1145;   // "ｺﾏﾝﾄﾞｴﾗｰ", status bit 5
inline constexpr int IDC_STAT_COMM_ERROR = 1146;  // "通信ｴﾗｰ", status bit 7
inline constexpr int IDC_STAT_BUSY = 1147;        // "動作", status bit 0
inline constexpr int IDC_STAT_ALARM_LINE = 1148;  // alarm text line
inline constexpr int IDC_STAT_INPOS = 1149;       // "ｲﾝﾎﾟｼﾞｼｮﾝ", status bit 1
inline constexpr int IDC_STAT_ERROR_LINE = 1150;  // link error text line
inline constexpr int IDC_STAT_ONLINE = 1151;      // "ｵﾝﾗｲﾝ" / "ｵﾌﾗｲﾝ"
inline constexpr int IDC_STAT_SERVO = 1153;       // "ｻｰﾎﾞ状態", status bit 2

// ---- Port settings (151) and link timing (167) ---------------------------------------------
inline constexpr int IDC_PORT = 1042;         // "COMポート"
inline constexpr int IDC_BAUD = 1041;         // "通信速度"
inline constexpr int IDC_PORT_DEVICE = 1300;  // "デバイス": the device the COM name stands for
inline constexpr int IDC_TX_TIMEOUT = 1077;   // "送信タイムアウト"
inline constexpr int IDC_RX_TIMEOUT = 1073;   // "受信タイムアウト"
inline constexpr int IDC_CMD_WAIT = 1052;     // "コマンド送信ウェイト"
inline constexpr int IDC_RETRY_MAX = 1070;    // "エラーリトライ回数"
inline constexpr int IDC_RESEND_MAX = 1069;   // "再送要求最大回数"
inline constexpr int IDC_ENABLE_WAIT = 1053;  // "送信イネーブルウェイト"

// ---- Timing adjustment (175) --------------------------------------------------------------
inline constexpr int IDC_TUNING_PC = 1054;            // support software value
inline constexpr int IDC_TUNING_CONTROLLER = 1055;    // controller value
inline constexpr int IDC_TUNING_PC_RANGE = 1170;      // "mSec (%d～%d)"
inline constexpr int IDC_TUNING_CTRL_RANGE = 1171;    // "mSec (%d～%d)"
inline constexpr int IDC_TUNING_UNUSED = 1053;        // hidden edit, not used
inline constexpr int IDC_TUNING_UNUSED_RANGE = 1169;  // hidden range text, not used

// ---- System (150) -------------------------------------------------------------------------
inline constexpr int IDC_SYS_ADDRESS = 1143;        // bus address, "%02X"
inline constexpr int IDC_SYS_INIT_POINTS = 1025;    // "ポイントデータの初期化"
inline constexpr int IDC_SYS_INIT_PARAMS = 1017;    // "パラメータの初期化"
inline constexpr int IDC_SYS_ALARM_HISTORY = 1004;  // "アラーム履歴の表示"
inline constexpr int IDC_SYS_PORT = 1030;           // "通信ポート設定"
inline constexpr int IDC_SYS_TIMING = 1033;         // "タイミング調整"

// ---- I/O monitor (142) ----------------------------------------------------------------------
// Indicators of the input byte 0 (POSI0..INLCK), output byte 1 (POSO0..unused) and output byte 2
// (READY..LED ALM): the control number of bit b of byte n is the first of its byte plus b.
inline constexpr int IDC_MON_INPUT0 = 1084;    // "POSI0" .. 1091 "INLCK"
inline constexpr int IDC_MON_OUTPUT0 = 1092;   // "POSO0" .. 1098 "ZON", 1099 unused (hidden)
inline constexpr int IDC_MON_LED0 = 1100;      // "READY" .. 1107 "LED ALM"
inline constexpr int IDC_MON_ADDRESS = 1126;   // bus address beside "アドレス"
inline constexpr int IDC_MON_POSITION = 1131;  // position beside "現在位置"
inline constexpr int IDC_MON_HIDE = 1005;      // "隠す"
inline constexpr int IDC_MON_CLOSE = 1003;     // "閉じる"

// ---- Alarm history (164) and administrator check (165) -------------------------------------
inline constexpr int IDC_ALARM_LIST = 1002;            // the history, report style
inline constexpr int IDC_ALARM_CLEAR_HISTORY = 1001;   // "履歴クリア"
inline constexpr int IDC_ALARM_CLEAR_RUN_TIME = 1003;  // "積算時間クリア"
inline constexpr int IDC_ADMIN_PASSWORD = 1108;        // masked password edit

// ---- Type selection (152) -----------------------------------------------------------------
inline constexpr int IDC_TYPE_LIST = 1039;

// ---- About box (100) ----------------------------------------------------------------------
inline constexpr int IDC_ABOUT_PRODUCT = 1173;     // product name and version
inline constexpr int IDC_ABOUT_COPYRIGHT = 1174;   // legal notice
inline constexpr int IDC_ABOUT_CONTROLLER = 1156;  // controller version

// ---- Parameter sheet pages (143..146) ------------------------------------------------------
// Each page is its own template, so numbers repeat between pages; an edit's range static follows
// it in the same row.
// Page 1 "初期設定"
inline constexpr int IDC_P1_TYPE_NAME = 1123;       // actuator type name, on white
inline constexpr int IDC_P1_SOFTLIMIT_PLUS = 1067;  // "（＋）ソフトリミット"
inline constexpr int IDC_P1_SOFTLIMIT_PLUS_RANGE = 1161;
inline constexpr int IDC_P1_SOFTLIMIT_MINUS = 1059;  // "（－）ソフトリミット"
inline constexpr int IDC_P1_SOFTLIMIT_MINUS_RANGE = 1162;
inline constexpr int IDC_P1_STROKE = 1076;  // "ストローク"
inline constexpr int IDC_P1_STROKE_RANGE = 1163;
inline constexpr int IDC_P1_POSITION_ENDPULSE = 1055;  // "位置決め完了距離"
inline constexpr int IDC_P1_POSITION_ENDPULSE_RANGE = 1164;
inline constexpr int IDC_P1_COMMTIMING = 1056;  // "タイミング調整"
inline constexpr int IDC_P1_COMMTIMING_RANGE = 1169;
inline constexpr int IDC_P1_ACCELCHANGE = 1060;  // "動作ディレイ"
inline constexpr int IDC_P1_ACCELCHANGE_RANGE = 1170;
// Page 2 "動作関連"
inline constexpr int IDC_P2_ACCELERATION = 1050;  // "加速度"
inline constexpr int IDC_P2_ACCELERATION_RANGE = 1166;
inline constexpr int IDC_P2_PROGRAM_MAXSPEED = 1058;  // "プログラム最高速度"
inline constexpr int IDC_P2_PROGRAM_MAXSPEED_RANGE = 1162;
inline constexpr int IDC_P2_HOLDSPEED = 1056;  // "把持速度"
inline constexpr int IDC_P2_HOLDSPEED_RANGE = 1163;
inline constexpr int IDC_P2_CONSTDISTANT = 1053;  // "定速移動距離"
inline constexpr int IDC_P2_CONSTDISTANT_RANGE = 1164;
inline constexpr int IDC_P2_LIMITWIDTH = 1078;  // "リミット幅"
inline constexpr int IDC_P2_LIMITWIDTH_RANGE = 1165;
// Page 3 "原点関連"
inline constexpr int IDC_P3_ORGDIRECTION_OPEN = 1120;   // "OPEN"
inline constexpr int IDC_P3_ORGDIRECTION_CLOSE = 1121;  // "CLOSE"
inline constexpr int IDC_P3_ORGSPEED = 1071;            // "原点復帰速度"
inline constexpr int IDC_P3_ORGSPEED_RANGE = 1167;
inline constexpr int IDC_P3_ORGSHIFT = 1066;  // "原点シフト"
inline constexpr int IDC_P3_ORGSHIFT_RANGE = 1162;
inline constexpr int IDC_P3_ORGRETURN_END = 1118;    // "ストローク端"
inline constexpr int IDC_P3_ORGRETURN_END_Z = 1119;  // "ストローク端＋Z相検出"
// Page 4 "その他"
inline constexpr int IDC_P4_BAUD_9600 = 1111;      // "9600bps"
inline constexpr int IDC_P4_BAUD_38400 = 1112;     // "38400bps"
inline constexpr int IDC_P4_EXCITER_SHIFT = 1065;  // "移動中の励磁偏差"
inline constexpr int IDC_P4_EXCITER_SHIFT_RANGE = 1162;
inline constexpr int IDC_P4_MOTOR_MAXCURRENT = 1061;  // "モータ電流（通常）"
inline constexpr int IDC_P4_MOTOR_MAXCURRENT_RANGE = 1164;
inline constexpr int IDC_P4_MOTOR_DOWNCURRENT = 1060;  // "モータ電流（パワーダウン）"
inline constexpr int IDC_P4_MOTOR_DOWNCURRENT_RANGE = 1163;
inline constexpr int IDC_P4_STARTUP_FREQ = 1075;  // "自起動周波数"
inline constexpr int IDC_P4_STARTUP_FREQ_RANGE = 1171;
inline constexpr int IDC_P4_MOTOR_PULSE = 1062;  // "モータパルス幅"
inline constexpr int IDC_P4_MOTOR_PULSE_RANGE = 1165;
inline constexpr int IDC_P4_REVDISTANT = 1072;  // "モータ１回転当たりの移動距離"
inline constexpr int IDC_P4_REVDISTANT_RANGE = 1166;
inline constexpr int IDC_P4_ENCORDER_PULSE = 1054;  // "エンコーダパルス数"
inline constexpr int IDC_P4_ENCORDER_PULSE_RANGE = 1167;
inline constexpr int IDC_P4_ACTU_MAXSPEED = 1051;  // "アクチュエータ最高速度"
inline constexpr int IDC_P4_ACTU_MAXSPEED_RANGE = 1168;
inline constexpr int IDC_P4_MOTOR_CW = 1116;      // "CW"
inline constexpr int IDC_P4_MOTOR_CCW = 1117;     // "CCW"
inline constexpr int IDC_P4_ERROROUT_OFF = 1118;  // "無し"
inline constexpr int IDC_P4_ERROROUT_ON = 1119;   // "有り"
inline constexpr int IDC_P4_ACCELCOEFF = 1057;    // "加速度係数"
inline constexpr int IDC_P4_ACCELCOEFF_RANGE = 1174;
inline constexpr int IDC_P4_SPEEDLIMIT_OFF = 1120;  // "無し"
inline constexpr int IDC_P4_SPEEDLIMIT_ON = 1121;   // "有り"
inline constexpr int IDC_P4_HOLDREVDISTANT = 1058;  // "把持モード逆転距離"
inline constexpr int IDC_P4_HOLDREVDISTANT_RANGE = 1172;
inline constexpr int IDC_P4_HOLDREVSPEED = 1063;  // "把持モード逆転速度"
inline constexpr int IDC_P4_HOLDREVSPEED_RANGE = 1173;

// ---- Inching (147) -----------------------------------------------------------------------
inline constexpr int IDC_JOG_ADDRESS = 1128;    // bus address, "%02X"
inline constexpr int IDC_JOG_POINT = 1043;      // "ポイントNo."
inline constexpr int IDC_JOG_OPEN = 1008;       // "<<-　　開　　->>", held
inline constexpr int IDC_JOG_CLOSE = 1007;      // "->>　　閉　　<<-", held
inline constexpr int IDC_JOG_STOP = 1010;       // "STOP"
inline constexpr int IDC_JOG_ORIGIN = 1009;     // "ORG"
inline constexpr int IDC_JOG_DISTANCE1 = 1113;  // "距離1" (1114, 1115 follow)
inline constexpr int IDC_JOG_DISTANCE2 = 1114;  // "距離2"
inline constexpr int IDC_JOG_DISTANCE3 = 1115;  // "距離3"
inline constexpr int IDC_JOG_SPEED1 = 1157;     // step distance 1, mm (1158, 1159 follow)
inline constexpr int IDC_JOG_SPEED2 = 1158;
inline constexpr int IDC_JOG_SPEED3 = 1159;
inline constexpr int IDC_JOG_POSITION = 1129;      // "現在位置"
inline constexpr int IDC_JOG_SERVO_OFF = 1037;     // "サーボOFF"
inline constexpr int IDC_JOG_ORIGIN_STATE = 1130;  // "原点復帰状態"
inline constexpr int IDC_JOG_WRITE = 1011;         // "書き込み"

// ---- Point operation (149) ---------------------------------------------------------------
inline constexpr int IDC_PM_ADDRESS = 1138;       // bus address, "%02X"
inline constexpr int IDC_PM_POINT = 1046;         // "ポイントNo."
inline constexpr int IDC_PM_GO = 1021;            // "GO"
inline constexpr int IDC_PM_STOP = 1023;          // "STOP"
inline constexpr int IDC_PM_ORIGIN = 1022;        // "ORG"
inline constexpr int IDC_PM_SPEED = 1068;         // "速度", %
inline constexpr int IDC_PM_POSITION = 1139;      // "現在位置"
inline constexpr int IDC_PM_ORIGIN_STATE = 1140;  // "原点復帰状態"

// ---- Continuous operation (148) ----------------------------------------------------------
inline constexpr int IDC_MV_ADDRESS = 1135;       // bus address, "%02X"
inline constexpr int IDC_MV_REACHED = 1138;       // "現在ポイントNo.", the point reached last
inline constexpr int IDC_MV_START = 1045;         // "ポイントNo.", start point
inline constexpr int IDC_MV_END = 1044;           // end point
inline constexpr int IDC_MV_REPEAT = 1038;        // "連続"
inline constexpr int IDC_MV_GO = 1013;            // "GO"
inline constexpr int IDC_MV_STOP = 1015;          // "STOP"
inline constexpr int IDC_MV_ORIGIN = 1014;        // "ORG"
inline constexpr int IDC_MV_SPEED = 1063;         // "速度", %
inline constexpr int IDC_MV_TIMER = 1064;         // "タイマ", ms
inline constexpr int IDC_MV_POSITION = 1136;      // "現在位置"
inline constexpr int IDC_MV_ORIGIN_STATE = 1137;  // "原点復帰状態"

// ---- Point edit (134) ----------------------------------------------------------------------
inline constexpr int IDC_POINT_NUMBER = 1109;       // the point number, on white
inline constexpr int IDC_POINT_MODE = 1047;         // "動作モード"
inline constexpr int IDC_POINT_PICTURE = 1049;      // picture of the mode
inline constexpr int IDC_POINT_MOVE = 1079;         // "移動量"
inline constexpr int IDC_POINT_GRIP = 1080;         // "把持力"
inline constexpr int IDC_POINT_SPEED = 1081;        // "速度"
inline constexpr int IDC_POINT_ZON2 = 1082;         // "ZON範囲2"
inline constexpr int IDC_POINT_ZON1 = 1083;         // "ZON範囲1"
inline constexpr int IDC_POINT_SPEED_RANGE = 1172;  // "(%d～%d)" of the speed
inline constexpr int IDC_POINT_GRIP_RANGE = 1173;   // "(%d～%d)" of the grip force
inline constexpr int IDC_POINT_COMMENT = 1193;      // "コメント"

// ---- Menu commands ------------------------------------------------------------------------
inline constexpr int ID_HELP_SHOW = 32771;             // "ﾍﾙﾌﾟ表示"
inline constexpr int ID_EDIT_EDIT = 32772;             // "編集" (Edit menu)
inline constexpr int ID_POINT_COPY_ALL = 32773;        // "すべてコピー"
inline constexpr int ID_POINT_CLEAR = 32774;           // "クリア"
inline constexpr int ID_POINT_COPY = 32775;            // "コピー"
inline constexpr int ID_CONTEXT_EDIT = 32776;          // "編集" (context menus)
inline constexpr int ID_POINT_PASTE = 32777;           // "貼り付け"
inline constexpr int ID_CONTEXT_UNDO = 32778;          // "元に戻す"
inline constexpr int ID_SYSTEM_ALARM_HISTORY = 32779;  // "ｱﾗｰﾑ履歴表示"
inline constexpr int ID_SYSTEM_INIT_PARAMS = 32780;    // "ﾊﾟﾗﾒｰﾀ初期化"
inline constexpr int ID_SYSTEM_INIT_POINTS = 32781;    // "ﾎﾟｲﾝﾄﾃﾞｰﾀ初期化"
inline constexpr int ID_SYSTEM_PORT = 32782;           // "通信ﾎﾟｰﾄ設定"
inline constexpr int ID_SYSTEM_TIMING = 32785;         // "タイミング調整"
inline constexpr int ID_POINT_CUT = 32786;             // "切り取り"
inline constexpr int ID_POINT_INSERT = 32787;          // "挿入" (context menu)
inline constexpr int ID_EDIT_INSERT = 32788;           // "挿入(&I)\tCtrl+I"
inline constexpr int ID_MANUAL_RS485 = 32793;          // "HVG4_RS485通信ﾏﾆｭｱﾙ表示"
inline constexpr int ID_MANUAL_BODY = 32794;           // "HVG4_QX_本体ﾏﾆｭｱﾙ表示"
inline constexpr int ID_MANUAL_CONTROLLER = 32795;  // "HVG4_QX_ｺﾝﾄﾛｰﾗﾏﾆｭｱﾙ表示"
inline constexpr int ID_MANUAL_SOFTWARE = 32796;  // "HVG4_QX_ｻﾎﾟｰﾄｿﾌﾄﾏﾆｭｱﾙ表示"
inline constexpr int ID_VIEW_TRAFFIC_MONITOR = 32800;  // "通信ﾓﾆﾀ(&M)" (View menu)

// Framework commands (the desktop framework's standard numbers).
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_WINDOW_NEW = 57648;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// ---- String table -------------------------------------------------------------------------
inline constexpr int IDS_OLE_INIT_FAILED = 101;
inline constexpr int IDS_APP_DISPLAY_NAME = 128;  // "ＫＲＮ－Ｔ２０", caption of every message box
inline constexpr int IDS_DOC_STRINGS = 129;  // document type strings
inline constexpr int IDS_COMPANY = 133;      // "Velmora", the settings key
inline constexpr int IDS_MANUAL_RS485 = 134;
inline constexpr int IDS_MANUAL_BODY = 135;
inline constexpr int IDS_MANUAL_CONTROLLER = 136;
inline constexpr int IDS_MANUAL_SOFTWARE = 137;
inline constexpr int IDS_DATE_PANE = 10023;  // blanks that size the date pane
inline constexpr int IDS_MODE_A = 10024;     // first of the mode names 10024..10033
inline constexpr int IDS_MODE_C = 10025;
inline constexpr int IDS_MODE_G = 10026;
inline constexpr int IDS_MODE_H = 10027;
inline constexpr int IDS_MODE_I = 10028;
inline constexpr int IDS_MODE_J = 10029;
inline constexpr int IDS_MODE_K = 10030;
inline constexpr int IDS_MODE_L = 10031;
inline constexpr int IDS_MODE_M = 10032;
inline constexpr int IDS_MODE_O = 10033;
inline constexpr int IDS_TIME_PANE = 10034;   // blanks that size the time pane
inline constexpr int IDS_ALARM_BASE = 11000;  // alarm text of code c is 11000 + c
inline constexpr int IDS_APP_TITLE = 57344;   // "KrnT20": lock name and settings key

}  // namespace krn::ids
