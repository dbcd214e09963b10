// The help texts: the usage of the whole tool and of each command (what it does in one line, its
// own options with their defaults, the link options it takes and its exit statuses).
#include <QStringList>
#include <algorithm>
#include <array>
#include <string_view>

#include "commands.h"

namespace krncli {
namespace {

// One help entry per command, found by its exact name. The strings are pasted into the text
// unchanged, so each options and exits string must end its lines with a newline and keep the
// two-space indent.
struct CommandHelpText {
    const char* name;
    const char* summary;  // one line
    // An empty string (first character '\0') leaves the whole "options:" section out of
    // CommandHelp.
    const char* options;  // the command's own options, "  --opt  text\n" each; empty for none
    // Decides two things at once: the "[LINK OPTIONS]" in the usage line, and the appended
    // kLinkOptions block.
    bool link;            // takes the link options
    // This is the only field CommandHelp decodes as UTF-8. The summary and options are read as
    // Latin-1, so any non-ASCII text belongs here.
    const char* exits;    // "  N  when\n" each
};

// Used by the commands whose --json prints a general object. The verify commands carry their own
// --json line instead, naming the "krnt20-verify" format. The "krnt20-error" object is the one
// FailLink prints in commands.h.
constexpr char kJsonOption[] =
    "  --json            one JSON object on stdout instead of lines (default: lines); a link\n"
    "                    failure is then an object of format \"krnt20-error\" as well\n";

// Used only in the fallback exit list for a command that has no entry in kHelp.
constexpr char kBadArgs[] = "  2  bad arguments\n";
// The exit list of the one-request link queries (version, position, io, alarms). The numbers match
// kExitOk, kExitBadInput and kExitLinkError in commands.h.
constexpr char kLinkExits[] =
    "  0  done\n"
    "  2  bad arguments\n"
    "  3  the port did not open, the controller did not answer or refused the command\n";
// Shared by read, read-params and read-points, which RunRead saves only when its transfers end
// with kExitOk.
constexpr char kReadExits[] =
    "  0  both halves read and the file saved\n"
    "  2  bad arguments, no usable setting.ini, or the file not read or not saved\n"
    "  3  the port did not open or a read failed (no file is written)\n";
// Shared by the three write commands. Status 3 also covers a failure to keep, before the write,
// what the write replaces; --no-snapshot switches that keeping off.
constexpr char kWriteExits[] =
    "  0  written\n"
    "  2  bad arguments, or the file not read\n"
    "  3  the port did not open, a write failed, or what it replaces could not be read or kept\n"
    "     first (nothing is written then; --no-snapshot writes without keeping it)\n";
// Shared by the three verify commands; status 1 is kExitMismatch.
constexpr char kVerifyExits[] =
    "  0  everything matched\n"
    "  1  a difference (listed on stdout)\n"
    "  2  bad arguments, or the file not read\n"
    "  3  the port did not open or a read failed\n";

// clang-format off
constexpr CommandHelpText kHelp[] = {
    {"new", "Makes a document of an actuator type with the type's initial values from setting.ini.",
     "  --type CODE       the actuator type code (default 111)\n", false,
     "  0  written\n"
     "  2  bad arguments, an unknown type, no usable setting.ini, or the file not saved\n"},
    {"show", "Prints the parameter list and the point list of a document, tab-separated.",
     "  --full            also the parameters of the full-parameter mode (default: the usual ones)\n",
     false, "  0  done\n  2  bad arguments, or the file not read, or no usable setting.ini\n"},
    {"export", "Prints a document as JSON.", "", false,
     "  0  done\n  2  bad arguments, or the file not read\n"},
    {"import", "Makes a document from the JSON that export prints.", "", false,
     "  0  written\n  2  bad arguments, malformed JSON, or the file not saved\n"},
    {"diff", "Lists what differs between two documents, comments included.", kJsonOption, false,
     "  0  the documents are equal\n  1  they differ\n  2  bad arguments, or a file not read\n"},
    {"print", "Writes the two printed pages of a document as an A4 PDF (no display needed).",
     "  --full            also the parameters of the full-parameter mode (default: the usual ones)\n",
     false, "  0  written\n  2  bad arguments, a file not read or not written, or no usable setting.ini\n"},
    {"ports", "Lists the serial ports: device, stable name, \"rw\" when this user may open it, group.",
     kJsonOption, false, "  0  done (also when there is no port)\n  2  bad arguments\n"},
    {"version", "Prints the controller's version.", kJsonOption, true, kLinkExits},
    {"position", "Prints the controller's position in mm.", kJsonOption, true, kLinkExits},
    {"io", "Prints the controller's I/O lines, 1 or 0 each.", kJsonOption, true, kLinkExits},
    {"alarms", "Prints the controller's alarm history.", kJsonOption, true, kLinkExits},
    {"monitor", "Prints the position and the I/O lines as they change.",
     "  --seconds N       end after N seconds (default: run until Ctrl+C)\n", true,
     "  0  ended by Ctrl+C, TERM or after N seconds\n"
     "  2  bad arguments\n"
     "  3  the port did not open, or no poll was answered\n"},
    {"read", "Reads the controller's parameters and points into a new document.", "", true,
     kReadExits},
    {"write", "Writes a document's parameters, then its points, to the controller.", "", true,
     kWriteExits},
    {"verify", "Compares the controller's parameters and points with a document.",
     "  --json            one JSON object of format \"krnt20-verify\" (default: lines)\n", true,
     kVerifyExits},
    {"read-params", "Reads the controller's parameters; into OUT.krd when it exists, the points stay.",
     "", true, kReadExits},
    {"write-params", "Writes a document's parameters to the controller.", "", true, kWriteExits},
    {"verify-params", "Compares the controller's parameters with a document.",
     "  --json            one JSON object of format \"krnt20-verify\" (default: lines)\n", true,
     kVerifyExits},
    {"read-points", "Reads the controller's points; into OUT.krd when it exists, the parameters stay.",
     "", true, kReadExits},
    {"write-points", "Writes a document's points to the controller.", "", true, kWriteExits},
    {"verify-points", "Compares the controller's points with a document.",
     "  --json            one JSON object of format \"krnt20-verify\" (default: lines)\n", true,
     kVerifyExits},
    {"scan", "Asks the bus addresses 00 to 0F for their version and lists those that answer.",
     kJsonOption, true,
     "  0  at least one controller answered\n"
     "  2  bad arguments\n"
     "  3  the port did not open, or no controller answered\n"},
    {"backup", "Reads every controller on the bus into DIR/addr-XX.krd, one line an address.",
     kJsonOption, true,
     "  0  every controller that answered was saved\n"
     "  2  bad arguments, the folder not made, or a file not saved\n"
     "  3  the port did not open, no controller answered, or a read failed\n"},
    {"restore", "Writes each DIR/addr-XX.krd to its address and verifies it, one line an address.",
     kJsonOption, true,
     "  0  every file written and matched\n"
     "  1  a controller differs after the write (the differences follow its line)\n"
     "  2  bad arguments, no addr-XX.krd in DIR, or a file not read\n"
     "  3  the port did not open, or a write or read failed\n"},
    {"history", "Lists the write history, newest first: what each write replaced, kept before it.",
     "  --json            one JSON object of format \"krnt20-history\" (default: lines of id,\n"
     "                    time, port, address, kind, differences, document)\n"
     "  --address HEX     only the entries of this bus address (default: all)\n"
     "  --port PORT       only the entries of this port (default: all)\n",
     false, "  0  done (also when the history is empty)\n  2  bad arguments\n"},
    {"revert", "Writes snapshot ID back to the port and address it was taken from.", "", true,
     "  0  written back\n"
     "  2  bad arguments, no such snapshot, or the controller is of another actuator type\n"
     "  3  the port did not open, a write failed, or what it replaces could not be kept first\n"},
    {"snapshot", "Copies snapshot ID out as a document.", "", false,
     "  0  written\n  2  bad arguments, no such snapshot, or a file not read or not saved\n"},
};
// clang-format on

constexpr char kLinkOptions[] =
    "  -p, --port PORT          COM1..COM9 or a device path (default: the settings, else COM1)\n"
    "  -b, --baud 9600|38400    line speed (default: the settings, else 9600)\n"
    "  -a, --address HEX        bus address 0..F, as the bus shows it: 1, 0A, a or 0x0a\n"
    "                           (default: the settings, else 0)\n"
    "      --rx-timeout MS      longest silence within a reply (default: the settings, else 1000)\n"
    "      --retries N          repeats after a failed request (default: the settings, else 3)\n"
    "      --trace[=FILE]       every frame on the bus to stderr or FILE, one line each\n"
    "      --no-snapshot        write without first keeping what the write replaces\n"
    "                           (default: kept in the write history, see history)\n";

// A linear search over kHelp. It returns nullptr when a command from main()'s tables has no help
// entry, and CommandHelp then falls back to a bare text.
const CommandHelpText* FindHelp(std::string_view name) {
    // The string_view is compared with the entry's name by its whole contents, so "read" does not
    // match "read-params".
    const auto it = std::find_if(std::begin(kHelp), std::end(kHelp),
                                 [name](const CommandHelpText& h) { return name == h.name; });
    // The pointer stays valid after the call because kHelp has static storage.
    return it == std::end(kHelp) ? nullptr : &*it;
}

// "usage: krnt20ctl NAME ARGS" without a blank at the end when the command takes no arguments.
QString UsageLine(const Command& command, bool link) {
    // The template is chosen by `link`; the command name is then filled into %1.
    QString line = link ? QStringLiteral("usage: krnt20ctl [LINK OPTIONS] %1")
                        : QStringLiteral("usage: krnt20ctl %1");
    // The usage is appended after arg() rather than passed to it, so its text never goes through
    // placeholder substitution.
    line = line.arg(QLatin1String(command.name));
    // For scan, whose usage is "[--json]", this gives "usage: krnt20ctl [LINK OPTIONS] scan
    // [--json]". An empty usage adds nothing, so no blank is left at the end.
    if (*command.usage != '\0') {
        line += u' ' + QLatin1String(command.usage);
    }
    return line;
}

}  // namespace

// Lists the commands main() passes, in their order, not those of kHelp. A command without a help
// entry still shows, and a help entry whose command is not passed does not.
QString GeneralUsage(const std::vector<Command>& commands) {
    QString text = QStringLiteral(
        "usage: krnt20ctl [LINK OPTIONS] COMMAND [ARGS...]\n"
        "       krnt20ctl help [COMMAND] | COMMAND --help | --help | --version\n"
        "\n"
        "link options (before or after the command; --opt=VALUE works as well as --opt VALUE,\n"
        "and -- ends the options):\n");
    text += QLatin1String(kLinkOptions);
    text += QStringLiteral("\ncommands:\n");
    // One line per command, "  name usage", with no summary; the summaries appear only in
    // CommandHelp.
    for (const Command& c : commands) {
        QString line = QStringLiteral("  ") + QLatin1String(c.name);
        if (*c.usage != '\0') {
            line += u' ' + QLatin1String(c.usage);
        }
        text += line + u'\n';
    }
    // The exit statuses for the whole tool in brief; each command's exact list is in its help
    // entry.
    text += QStringLiteral(
        "\nexit status: 0 done, 1 a difference (verify, diff, restore), 2 bad arguments or a bad\n"
        "file, 3 the link failed. \"krnt20ctl help COMMAND\" tells more of one command.\n");
    return text;
}

// Builds the text as the usage line, then the summary, then options, link options and exit status.
// Each of the last three starts with "\n", so a blank line separates the sections.
QString CommandHelp(const Command& command) {
    const CommandHelpText* help = FindHelp(command.name);
    // A command without a help entry is treated as taking no link options, so its usage line has
    // no "[LINK OPTIONS]".
    const bool link = help != nullptr && help->link;
    QString text = UsageLine(command, link) + u'\n';
    // The fallback gives only the usage line and the exit statuses 0 and 2.
    if (help == nullptr) {
        return text + QStringLiteral("\nexit status:\n  0  done\n") + QLatin1String(kBadArgs);
    }
    text += QLatin1String(help->summary) + u'\n';
    // The section is left out when the entry's options are empty, as for read or export.
    if (*help->options != '\0') {
        text += QStringLiteral("\noptions:\n") + QLatin1String(help->options);
    }
    if (link) {
        text += QStringLiteral("\nlink options:\n") + QLatin1String(kLinkOptions);
    }
    // The exit list ends with its own newline, so the text ends with one as well.
    text += QStringLiteral("\nexit status:\n") + QString::fromUtf8(help->exits);
    return text;
}

}  // namespace krncli
