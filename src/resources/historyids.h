// The numbers of the write history's command, window and controls, which came after the design's
// own (ids.h) and keep clear of its ranges.
#pragma once

namespace krn::ids {

inline constexpr int ID_SYSTEM_WRITE_HISTORY = 32810;  // "書込履歴" (System menu)
inline constexpr int IDD_WRITE_HISTORY = 180;          // "書込履歴"
inline constexpr int IDC_SYS_WRITE_HISTORY = 1400;     // "書込履歴" (system dialog)
inline constexpr int IDC_HIST_LIST = 1401;             // the entries, newest first
inline constexpr int IDC_HIST_ADDRESS = 1402;          // "アドレス" filter
inline constexpr int IDC_HIST_PORT = 1403;             // "ポート" filter
inline constexpr int IDC_HIST_DIFFERENCES = 1404;      // the selected entry's differences
inline constexpr int IDC_HIST_OPEN = 1405;             // "開く"
inline constexpr int IDC_HIST_REVERT = 1406;           // "元に戻す"
inline constexpr int IDC_HIST_KEEP = 1407;             // keep snapshots for the current port

}  // namespace krn::ids
