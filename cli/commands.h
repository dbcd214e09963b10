// krnt20ctl: the scripting face of the set-up tool. Each group of commands lives in its own file
// and hands main() a table; main() parses the global options and dispatches.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace krncli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitMismatch = 1;  // verify found a difference
inline constexpr int kExitBadInput = 2;  // bad arguments, unreadable or malformed file
inline constexpr int kExitLinkError =
    3;  // the controller could not be reached or a transfer failed

// Options given before the command name. Unset options fall back to the per-user settings.
struct GlobalOptions {
    std::optional<QString> port;     // --port COM1..COM9 or a device path
    std::optional<int> baud;         // --baud 9600|38400
    std::optional<int> address;      // --address HEX (0..F)
    std::optional<int> rxTimeoutMs;  // --rx-timeout MS
    std::optional<int> retries;      // --retries N
};

struct Command {
    const char* name;
    const char* usage;  // arguments after the name, for the usage text
    int (*run)(const GlobalOptions& options, const QStringList& args);
};

std::span<const Command> DocumentCommands();  // cmd_document.cpp: new, show, export, import
std::span<const Command> LinkCommands();  // cmd_link.cpp: version, position, io, alarms, monitor
std::span<const Command> TransferCommands();
// cmd_print.cpp: print; built only with QtGui (KRN_CLI_PRINT), which the command needs for fonts.
std::span<const Command> PrintCommands();  // cmd_transfer.cpp: read, write, verify, scan, ...

// Writes one line to stderr (UTF-8) and returns `status`, for the error paths of the commands.
int Fail(int status, const QString& message);

// Writes text to stdout as UTF-8.
void Print(const QString& text);

// For the commands that make documents or show limits: true when setting.ini serves; otherwise
// its problem is on stderr and the command ends with kExitBadInput.
bool SettingIniUsable();

}  // namespace krncli
