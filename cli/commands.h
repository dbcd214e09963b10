// krnt20ctl: the scripting face of the set-up tool. Each group of commands lives in its own file
// and hands main() a table; main() parses the global options and dispatches.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace krn {
class IFrameObserver;
}

namespace krncli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitMismatch = 1;  // verify or diff found a difference
inline constexpr int kExitBadInput = 2;  // bad arguments, unreadable or malformed file
inline constexpr int kExitLinkError =
    3;  // the controller could not be reached or a transfer failed

// Options given before the command name. Unset options fall back to the per-user settings.
struct GlobalOptions {
    std::optional<QString> port;     // --port COM1..COM9 or a device path
    std::optional<int> baud;         // --baud 9600|38400
    std::optional<int> address;      // --address HEX (0..F, see ParseAddress)
    std::optional<int> rxTimeoutMs;  // --rx-timeout MS
    std::optional<int> retries;      // --retries N
    // --trace[=FILE]: the observer every link of the run hands its frames to (not owned).
    krn::IFrameObserver* trace = nullptr;
    // --no-snapshot: writes do not keep what they replace first.
    bool noSnapshot = false;
};

struct Command {
    const char* name;
    const char* usage;  // arguments after the name, for the usage text
    int (*run)(const GlobalOptions& options, const QStringList& args);
};

// cmd_document.cpp: new, show, export, import, diff
std::span<const Command> DocumentCommands();
// cmd_link.cpp: ports, version, position, io, alarms, monitor
std::span<const Command> LinkCommands();
std::span<const Command> TransferCommands();  // cmd_transfer.cpp: read, write, verify, scan, ...
std::span<const Command> BusCommands();       // cmd_bus.cpp: backup, restore
std::span<const Command> HistoryCommands();   // cmd_history.cpp: history, revert, snapshot
// cmd_print.cpp: print; built only with QtGui (KRN_CLI_PRINT), which the command needs for fonts.
std::span<const Command> PrintCommands();

// Writes one line to stderr (UTF-8) and returns `status`, for the error paths of the commands.
int Fail(int status, const QString& message);

// A link failure: the text on stderr as Fail gives it and kExitLinkError. When the command was
// given --json, stdout gets one object as well:
//   {"format": "krnt20-error", "exit": 3, "code": -2, "text": "..."}
// with `code` the link error code, or null when the failure has none (the port did not open, the
// controller refused the command).
int FailLink(std::optional<int> code, const QString& text);
// Set by main() when the command's arguments hold --json.
void SetJsonFailures(bool on);

// A bus address as the bus shows it: one or two hexadecimal digits, with or without "0x"
// ("1", "0A", "a", "0x0a"), 0..F. False on anything else.
bool ParseAddress(const QString& text, int* address);

// The usage of the whole tool, and of one command (with its options, defaults and exit statuses).
QString GeneralUsage(const std::vector<Command>& commands);
QString CommandHelp(const Command& command);

// A document that did not load or save: the reason in Japanese, as the desktop program gives it,
// then the English detail (file, what and where), one line each; returns kExitBadInput.
int FailDocument(const QString& reason, const QString& detail);

// Writes text to stdout as UTF-8.
void Print(const QString& text);
// Writes one indented JSON object to stdout, for the commands' --json output. Every object has a
// "format" naming what it holds ("krnt20-scan", ...).
// The version of the layouts of the JSON objects krnt20ctl prints (its "formatVersion"): raised
// when a field changes meaning or goes; new fields do not raise it.
inline constexpr int kJsonFormatVersion = 1;
void PrintJson(const QJsonObject& object);
// Removes --json from `args`; true when it was there.
bool TakeJson(QStringList& args);

// For the commands that make documents or show limits: true when setting.ini serves; otherwise
// its problem is on stderr and the command ends with kExitBadInput.
bool SettingIniUsable();

}  // namespace krncli
