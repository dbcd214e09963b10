// krnt20-sim: virtual KRN-T20 controllers on a pseudo-terminal, for trying the tool without
// hardware. The first line on stdout is the serial port to open; with --listen the second is the
// network port (tcp://HOST:PORT); everything else goes to stderr.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controlchannel.h"
#include "krnconfig.h"
#include "simini.h"
#include "virtualbus.h"

namespace {

// Runs virtual controllers on a pseudo-terminal until SIGINT or SIGTERM arrives. ParseArguments
// fills Options, then main builds a VirtualBus with one controller per address and prints the
// serial port (and the TCP address) on stdout. It then makes the optional symbolic link and
// control socket, and the main thread only waits for a stop signal before stopping the control
// server and then the bus. ParseArguments reports help and version with -1, which main turns into
// exit code 0. Usage errors exit with 2, and failures while starting exit with 1.
constexpr const char* kUsage =
    "usage: krnt20-sim [options]\n"
    "  -a, --address HEX  a controller at bus address HEX, 0..F as the bus shows it: 1, 0A, a\n"
    "                     or 0x0a (repeatable; default 0)\n"
    "  -b, --baud 9600|38400\n"
    "                     line speed emulated with --realtime (default 9600)\n"
    "  --realtime         every byte takes its wire time, and each controller waits its\n"
    "                     COMMTIMING parameter before it answers\n"
    "  --type CODE        actuator type code the controllers start with (default 111)\n"
    "  --setting-ini PATH setting.ini to read (default: beside this program, else in the\n"
    "                     installed data folder)\n"
    "  --log[=FILE]       every frame both ways in hex with a time stamp (default stderr)\n"
    "  --link PATH        a symbolic link to the serial port, removed at exit\n"
    "  --listen HOST:PORT also serve the bus raw over TCP there, one client at a time, as a\n"
    "                     device server does (port 0 takes a free port; stdout's second\n"
    "                     line names it)\n"
    "  --control PATH     a Unix socket taking control lines such as 'fault silence 3',\n"
    "                     '@5 alarm 32' or 'help'\n"
    "  --version          the version, then end\n"
    "  -h, --help         this text, then end\n"
    "Options with a value take it as --opt VALUE or --opt=VALUE; -- ends the options.\n";

// An empty settingIni means the default path and an empty logFile means stderr. An empty link or
// control means none is made. An empty addresses list becomes {0} once parsing ends.
struct Options {
    std::vector<int> addresses;
    int baud = 9600;
    bool realtime = false;
    int type = 111;
    std::string settingIni;
    bool log = false;
    std::string logFile;
    std::string link;
    std::string control;
    std::string listen;
};

// Empty text is refused first because strtol on "" leaves end on the terminator and would pass. At
// most nine characters keeps every accepted number within int (999999999 < 2^31). The check on
// *end makes strtol consume the whole text, so "12x" fails.
bool ParseInt(const std::string& text, int* value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

// A bus address as the bus shows it: one or two hexadecimal digits, with or without "0x"
// ("1", "0A", "a", "0x0a"), 0..F; krnt20ctl reads its --address the same way.
bool ParseHexAddress(const std::string& text, int* address) {
    std::string digits = text;
    // The prefix is stripped only when something follows it, so "0x" alone keeps both characters
    // and then fails on 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 2) {
        return false;
    }
    int value = 0;
    for (const char c : digits) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0) {
            return false;
        }
        // Two digits can reach 0xFF, so the check below is what limits addresses: "10" gives 16
        // and is refused, while "0F" gives 15.
        value = value * 16 + digit;
    }
    if (value > 15) {
        return false;
    }
    *address = value;
    return true;
}

// Returns 0 to go on, or the exit code.
int ParseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // The program takes no positional arguments, so "--" must come last: "-- x" is an error,
        // and a trailing "--" just stops.
        if (arg == "--") {
            if (i + 1 < args.size()) {
                std::fprintf(stderr, "krnt20-sim: unexpected argument '%s'\n%s",
                             args[i + 1].c_str(), kUsage);
                return 2;
            }
            break;
        }
        // --opt=VALUE is --opt VALUE; -a and -b are --address and --baud.
        std::optional<std::string> inlineValue;
        // "--log=FILE" is excluded so it reaches its own branch below. Any other "--opt=VALUE"
        // splits, e.g. "--baud=38400" becomes arg "--baud" with inlineValue "38400". Short options
        // never split, so "-a=5" ends as an unknown option.
        if (const std::size_t equals = arg.find('=');
            arg.rfind("--", 0) == 0 && equals != std::string::npos && arg.rfind("--log=", 0) != 0) {
            inlineValue = arg.substr(equals + 1);
            arg.resize(equals);
        } else if (arg == "-a") {
            arg = "--address";
        } else if (arg == "-b") {
            arg = "--baud";
        }
        // Uses the inline value if there is one. Otherwise it consumes the next argument by
        // advancing i, so the loop does not see it again. A missing value prints a message and
        // makes the caller return 2.
        const auto value = [&](std::string* out) {
            if (inlineValue) {
                *out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "krnt20-sim: %s needs a value\n", arg.c_str());
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string text;
        // Checked before the dispatch below, which would otherwise ignore the given value.
        if (inlineValue && (arg == "--help" || arg == "--version" || arg == "--realtime")) {
            std::fprintf(stderr, "krnt20-sim: %s takes no value\n", arg.c_str());
            return 2;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // -1 makes main exit with 0 without starting anything.
            return -1;
        } else if (arg == "--version") {
            std::printf("krnt20-sim %s\n", krn::kVersion);
            return -1;
        } else if (arg == "--address") {
            int address = 0;
            if (!value(&text)) {
                return 2;
            }
            if (!ParseHexAddress(text, &address)) {
                std::fprintf(stderr, "krnt20-sim: bad address '%s' (hexadecimal 0..F)\n",
                             text.c_str());
                return 2;
            }
            options.addresses.push_back(address);
        } else if (arg == "--baud") {
            if (!value(&text)) {
                return 2;
            }
            if (text != "9600" && text != "38400") {
                std::fprintf(stderr, "krnt20-sim: --baud takes 9600 or 38400\n");
                return 2;
            }
            // atoi is enough here because text is one of the two literals checked above.
            options.baud = std::atoi(text.c_str());
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--type") {
            if (!value(&text)) {
                return 2;
            }
            // The range is that of a 16-bit parameter word, since the code becomes word 0 of every
            // controller's parameter block.
            if (!ParseInt(text, &options.type) || options.type < 0 || options.type > 0xFFFF) {
                std::fprintf(stderr, "krnt20-sim: bad type code '%s'\n", text.c_str());
                return 2;
            }
        } else if (arg == "--setting-ini") {
            if (!value(&options.settingIni)) {
                return 2;
            }
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg.rfind("--log=", 0) == 0) {
            options.log = true;
            options.logFile = arg.substr(6);
        } else if (arg == "--link") {
            if (!value(&options.link)) {
                return 2;
            }
        } else if (arg == "--listen") {
            if (!value(&options.listen)) {
                return 2;
            }
        } else if (arg == "--control") {
            if (!value(&options.control)) {
                return 2;
            }
        } else {
            std::fprintf(stderr, "krnt20-sim: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // Without -a there is one controller at address 0. Every given address, repeats included, is
    // later passed to AddController.
    if (options.addresses.empty()) {
        options.addresses.push_back(0);
    }
    return 0;
}

// A symbolic link that is removed again when it goes, if it still points where it was made to.
class LinkGuard {
public:
    // lstat looks at the link itself instead of following it. An existing symbolic link is
    // replaced even if it points elsewhere, while any other kind of file there makes Make fail and
    // is left untouched.
    bool Make(const std::string& link, const std::string& target) {
        struct stat info {};
        if (::lstat(link.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) {
                std::fprintf(stderr, "krnt20-sim: %s exists and is not a symbolic link\n",
                             link.c_str());
                return false;
            }
            ::unlink(link.c_str());
        }
        // On failure link_ stays empty, so the destructor leaves everything alone.
        if (::symlink(target.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "krnt20-sim: cannot make %s: %s\n", link.c_str(),
                         std::strerror(errno));
            return false;
        }
        link_ = link;
        target_ = target;
        return true;
    }
    // Removes the link only if it still names target_, so a link replaced meanwhile by something
    // else is kept. readlink adds no terminator, hence the string built from exactly n bytes.
    ~LinkGuard() {
        if (link_.empty()) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::readlink(link_.c_str(), buffer, sizeof buffer - 1);
        if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_) {
            ::unlink(link_.c_str());
        }
    }

private:
    std::string link_;
    std::string target_;
};

// unique_ptr calls this only for a non-null pointer, so a log file that never opened is not
// closed.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int code = ParseArguments(argc, argv, options); code != 0) {
        return code < 0 ? 0 : code;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started from here on inherits
    // the blocked mask, so none of them is interrupted by the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared before the bus so it is destroyed after it, and the FILE* handed to busOptions
    // stays open for the bus's whole life.
    std::unique_ptr<std::FILE, FileCloser> logFile;
    krnsim::BusOptions busOptions;
    busOptions.baud = options.baud;
    busOptions.realtime = options.realtime;
    busOptions.recordFrames = false;
    busOptions.listen = options.listen;
    if (options.log) {
        if (options.logFile.empty()) {
            busOptions.log = stderr;
        } else {
            // Append mode keeps what earlier runs wrote.
            logFile.reset(std::fopen(options.logFile.c_str(), "a"));
            if (!logFile) {
                std::fprintf(stderr, "krnt20-sim: cannot open %s: %s\n", options.logFile.c_str(),
                             std::strerror(errno));
                return 1;
            }
            busOptions.log = logFile.get();
        }
    }
    const std::string iniPath =
        options.settingIni.empty() ? krnsim::DefaultSettingIniPath() : options.settingIni;
    // Only a warning: SettingIni::Load then yields no values, GetInt falls back to 0, and every
    // word but the type code starts at 0.
    if (!std::ifstream(iniPath)) {
        std::fprintf(stderr, "krnt20-sim: cannot read %s; parameters start at 0\n",
                     iniPath.c_str());
    }
    busOptions.settingIni = iniPath;
    // Without a type name there is no ini section to read, so InitialParamBlock writes 0 to every
    // word except the type code.
    if (krnsim::ActuatorTypeName(options.type).empty()) {
        std::fprintf(stderr,
                     "krnt20-sim: type code %d has no actuator type; parameters start at 0\n",
                     options.type);
    }

    krnsim::VirtualBus bus(busOptions);
    for (const int address : options.addresses) {
        bus.AddController(address, options.type);
    }
    std::string error;
    if (!bus.Start(&error)) {
        std::fprintf(stderr, "krnt20-sim: %s\n", error.c_str());
        return 1;
    }
    // stdout is fully buffered when it is a pipe, so the flush below lets a parent process read
    // these lines at once.
    std::printf("%s\n", bus.SlavePath().c_str());
    if (!bus.ListenAddress().empty()) {
        std::printf("tcp://%s\n", bus.ListenAddress().c_str());
    }
    std::fflush(stdout);

    LinkGuard link;
    // Made only after Start, so SlavePath names the pseudo-terminal that now exists.
    if (!options.link.empty() && !link.Make(options.link, bus.SlavePath())) {
        return 1;
    }
    krnsim::ControlServer control(bus);
    if (!options.control.empty() && !control.Start(options.control, &error)) {
        std::fprintf(stderr, "krnt20-sim: %s\n", error.c_str());
        return 1;
    }

    std::string list;
    for (auto* controller : bus.Controllers()) {
        char text[8];
        // Each address becomes two hex digits, joined by ", ". Addresses 0 and 10 give "00, 0A",
        // and text[8] holds the longest piece ", 0A" with its terminator.
        std::snprintf(text, sizeof text, "%s%02X", list.empty() ? "" : ", ", controller->Address());
        list += text;
    }
    const std::string where = bus.ListenAddress().empty()
                                  ? bus.SlavePath()
                                  : bus.SlavePath() + " and tcp://" + bus.ListenAddress();
    std::fprintf(stderr, "krnt20-sim: controllers at %s (type %d \"%s\") on %s%s; Ctrl+C ends\n",
                 list.c_str(), options.type, krnsim::ActuatorTypeName(options.type).c_str(),
                 where.c_str(), options.realtime ? ", real time" : "");

    // sigwait returns 0 once a blocked SIGINT or SIGTERM is pending. On a nonzero return the loop
    // simply waits again.
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    // The control server stops first, so no control line is handled while the bus is stopping.
    control.Stop();
    bus.Stop();
    return 0;
}
