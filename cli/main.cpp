#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <memory>
#include <optional>
#include <string_view>
#ifdef KRN_CLI_PRINT
#include <QGuiApplication>
#endif
#include <cstdio>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "commands.h"
#include "data/actuatortype.h"
#include "frametrace.h"
#include "krnconfig.h"

namespace krncli {
namespace {

// The trace of this run, if any: its frames go out before an error of the tool's own.
FrameTrace* activeTrace = nullptr;

}  // namespace

int Fail(int status, const QString& message) {
    if (activeTrace != nullptr) {
        activeTrace->Flush();
    }
    std::fprintf(stderr, "krnt20ctl: %s\n", message.toUtf8().constData());
    return status;
}

namespace {
bool jsonFailures = false;
}  // namespace

void SetJsonFailures(bool on) {
    jsonFailures = on;
}

int FailLink(std::optional<int> code, const QString& text) {
    if (jsonFailures) {
        const QJsonObject failure{{QStringLiteral("format"), QStringLiteral("krnt20-error")},
                                  {QStringLiteral("exit"), kExitLinkError},
                                  {QStringLiteral("code"), code ? QJsonValue(*code) : QJsonValue()},
                                  {QStringLiteral("text"), text}};
        PrintJson(failure);
    }
    return Fail(kExitLinkError, text);
}

bool ParseAddress(const QString& text, int* address) {
    QStringView digits(text);
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    if (digits.isEmpty() || digits.size() > 2) {
        return false;
    }
    int value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const int digit = (u >= u'0' && u <= u'9')   ? u - u'0'
                          : (u >= u'a' && u <= u'f') ? u - u'a' + 10
                          : (u >= u'A' && u <= u'F') ? u - u'A' + 10
                                                     : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + digit;
    }
    if (value > 15) {
        return false;
    }
    *address = value;
    return true;
}

int FailDocument(const QString& reason, const QString& detail) {
    Fail(kExitBadInput, reason);
    return Fail(kExitBadInput, detail);
}

void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void PrintJson(const QJsonObject& object) {
    // Every object says what it is ("format") and which version of that layout it follows: a
    // reader can refuse a layout it does not know instead of misreading it.
    QJsonObject out = object;
    if (out.contains(QStringLiteral("format")) && !out.contains(QStringLiteral("formatVersion"))) {
        out.insert(QStringLiteral("formatVersion"), kJsonFormatVersion);
    }
    Print(QString::fromUtf8(QJsonDocument(out).toJson()));
    std::fflush(stdout);
}

bool TakeJson(QStringList& args) {
    return args.removeAll(QStringLiteral("--json")) > 0;
}

bool SettingIniUsable() {
    const QString problem = krn::SettingIniProblem();
    if (problem.isEmpty()) {
        return true;
    }
    Fail(kExitBadInput, problem);
    return false;
}

}  // namespace krncli

namespace {

using krncli::Command;
using krncli::GlobalOptions;

std::vector<Command> AllCommands() {
    std::vector<Command> all;
    for (auto table :
         {krncli::DocumentCommands(), krncli::LinkCommands(), krncli::TransferCommands(),
          krncli::BusCommands(), krncli::HistoryCommands()}) {
        all.insert(all.end(), table.begin(), table.end());
    }
#ifdef KRN_CLI_PRINT
    const auto print = krncli::PrintCommands();
    all.insert(all.end(), print.begin(), print.end());
#endif
    return all;
}

void PrintUsage(const std::vector<Command>& commands) {
    std::fputs(krncli::GeneralUsage(commands).toUtf8().constData(), stderr);
}

// Parses a non-negative decimal number; false on anything else.
bool ParseCount(const QString& text, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < 0) {
        return false;
    }
    *out = v;
    return true;
}

// The long name of a short link option ("-p" is "--port"), else empty.
QString LongName(const QString& opt) {
    if (opt == QLatin1String("-p")) {
        return QStringLiteral("--port");
    }
    if (opt == QLatin1String("-b")) {
        return QStringLiteral("--baud");
    }
    if (opt == QLatin1String("-a")) {
        return QStringLiteral("--address");
    }
    return {};
}

bool IsLinkOption(const QString& name) {
    return name == QLatin1String("--port") || name == QLatin1String("--baud") ||
           name == QLatin1String("--address") || name == QLatin1String("--rx-timeout") ||
           name == QLatin1String("--retries");
}

// Takes the value of a link option into `options`; kExitOk, or the status after the error line.
int ApplyLinkOption(const QString& name, const QString& value, GlobalOptions& options) {
    int number = 0;
    if (name == QLatin1String("--port")) {
        if (value.isEmpty()) {
            return krncli::Fail(krncli::kExitBadInput, QStringLiteral("--port needs a value"));
        }
        options.port = value;
    } else if (name == QLatin1String("--baud")) {
        if (value != QLatin1String("9600") && value != QLatin1String("38400")) {
            return krncli::Fail(krncli::kExitBadInput,
                                QStringLiteral("--baud must be 9600 or 38400, not %1").arg(value));
        }
        options.baud = value.toInt();
    } else if (name == QLatin1String("--address")) {
        int address = 0;
        if (!krncli::ParseAddress(value, &address)) {
            return krncli::Fail(
                krncli::kExitBadInput,
                QStringLiteral("--address must be 0..F (hexadecimal, as 0A, a or 0x0a), not %1")
                    .arg(value));
        }
        options.address = address;
    } else if (name == QLatin1String("--rx-timeout")) {
        if (!ParseCount(value, &number)) {
            return krncli::Fail(
                krncli::kExitBadInput,
                QStringLiteral("--rx-timeout must be a number of ms, not %1").arg(value));
        }
        options.rxTimeoutMs = number;
    } else {
        if (!ParseCount(value, &number)) {
            return krncli::Fail(krncli::kExitBadInput,
                                QStringLiteral("--retries must be a count, not %1").arg(value));
        }
        options.retries = number;
    }
    return krncli::kExitOk;
}

// "help" alone is the usage of the tool, "help COMMAND" that of one command; both on stdout.
int Help(const std::vector<Command>& commands, const QStringList& args) {
    if (args.isEmpty()) {
        krncli::Print(krncli::GeneralUsage(commands));
        return krncli::kExitOk;
    }
    if (args.size() == 1) {
        for (const Command& c : commands) {
            if (args.front() == QLatin1String(c.name)) {
                krncli::Print(krncli::CommandHelp(c));
                return krncli::kExitOk;
            }
        }
        return krncli::Fail(krncli::kExitBadInput,
                            QStringLiteral("unknown command %1").arg(args.front()));
    }
    return krncli::Fail(krncli::kExitBadInput, QStringLiteral("usage: krnt20ctl help [COMMAND]"));
}

#ifdef KRN_CLI_PRINT
// True when the command named on the line is "print": the only one that lays out text, which
// needs the font machinery of a GUI application (run without a display).
bool NeedsFonts(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--port" || arg == "--baud" || arg == "--address" || arg == "--rx-timeout" ||
            arg == "--retries" || arg == "-p" || arg == "-b" || arg == "-a") {
            ++i;
        } else if (arg == "--") {
            return i + 1 < argc && std::string_view(argv[i + 1]) == "print";
        } else if (!arg.starts_with("-")) {
            return arg == "print";
        }
    }
    return false;
}
#endif

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
#ifdef KRN_CLI_PRINT
    if (NeedsFonts(argc, argv)) {
#ifndef _WIN32
        // Windows' own platform has the system's fonts and needs no display; the offscreen one
        // there would find no fonts at all.
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        // stderr carries the tool's own one-line errors; the GUI layer's notes about the
        // runtime directory or the platform do not belong there.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            }
        });
        return std::make_unique<QGuiApplication>(argc, argv);
    }
#endif
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The output is UTF-8 with bare line feeds, byte for byte what the tool writes on Linux: the
    // console is told so, and no text mode adds carriage returns.
    ::SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);
    QStringList args = app->arguments().mid(1);
    const std::vector<Command> commands = AllCommands();

    // The link options may stand before or after the command name ("scan --retries 0" as well as
    // "--retries 0 scan"), as --opt VALUE, --opt=VALUE or -p VALUE; "--" ends them. Every other
    // argument is left, in order, to the command.
    GlobalOptions options;
    std::optional<QString> tracePath;
    QStringList rest;
    bool optionsEnded = false;
    bool commandHelp = false;
    bool json = false;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (optionsEnded) {
            rest.append(opt);
            continue;
        }
        if (opt == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (opt == QLatin1String("--help") || opt == QLatin1String("-h")) {
            if (rest.isEmpty()) {
                krncli::Print(krncli::GeneralUsage(commands));
                return krncli::kExitOk;
            }
            commandHelp = true;
            continue;
        }
        if (opt == QLatin1String("--version")) {
            krncli::Print(QStringLiteral("krnt20ctl %1\n").arg(QLatin1String(krn::kVersion)));
            return krncli::kExitOk;
        }
        if (opt == QLatin1String("--trace")) {
            tracePath = QString();
            continue;
        }
        if (opt == QLatin1String("--no-snapshot")) {
            options.noSnapshot = true;
            continue;
        }
        if (opt.startsWith(QLatin1String("--trace="))) {
            tracePath = opt.mid(8);
            if (tracePath->isEmpty()) {
                return krncli::Fail(krncli::kExitBadInput,
                                    QStringLiteral("--trace= needs a file name"));
            }
            continue;
        }
        QString name = opt;
        std::optional<QString> inlineValue;
        if (const qsizetype equals = opt.indexOf(u'=');
            opt.startsWith(QLatin1String("--")) && equals > 2) {
            name = opt.left(equals);
            inlineValue = opt.mid(equals + 1);
        } else if (const QString longName = LongName(opt); !longName.isEmpty()) {
            name = longName;
        }
        if (!IsLinkOption(name)) {
            if (rest.isEmpty() && opt == QLatin1String("--json")) {
                json = true;  // handed to the command after its name
                continue;
            }
            if (rest.isEmpty() && opt.startsWith(u'-') && opt.size() > 1) {
                return krncli::Fail(krncli::kExitBadInput,
                                    QStringLiteral("unknown option %1").arg(opt));
            }
            json = json || opt == QLatin1String("--json");
            if (inlineValue) {
                // A command's own option in the --opt=VALUE form: the command reads two words.
                rest << name << *inlineValue;
            } else {
                rest.append(opt);
            }
            continue;
        }
        if (!inlineValue && args.isEmpty()) {
            return krncli::Fail(krncli::kExitBadInput, QStringLiteral("%1 needs a value").arg(opt));
        }
        const QString value = inlineValue ? *inlineValue : args.takeFirst();
        if (const int status = ApplyLinkOption(name, value, options); status != krncli::kExitOk) {
            return status;
        }
    }
    if (json && !rest.isEmpty() && !rest.contains(QStringLiteral("--json"))) {
        rest.insert(1, QStringLiteral("--json"));
    }
    args = rest;

    if (args.isEmpty()) {
        PrintUsage(commands);
        return krncli::kExitBadInput;
    }
    if (args.front() == QLatin1String("help")) {
        return Help(commands, args.mid(1));
    }
    const QString name = args.takeFirst();
    for (const Command& c : commands) {
        if (name == QLatin1String(c.name)) {
            if (commandHelp) {
                krncli::Print(krncli::CommandHelp(c));
                return krncli::kExitOk;
            }
            krncli::SetJsonFailures(json);
            // The trace outlives every link of the command, so it sees their last frames.
            std::unique_ptr<krncli::FrameTrace> trace;
            if (tracePath) {
                QString error;
                trace = krncli::FrameTrace::Start(*tracePath, &error);
                if (!trace) {
                    return krncli::Fail(krncli::kExitBadInput, error);
                }
                options.trace = trace->Observer();
                krncli::activeTrace = trace.get();
            }
            const int status = c.run(options, args);
            krncli::activeTrace = nullptr;
            return status;
        }
    }
    PrintUsage(commands);
    return krncli::Fail(krncli::kExitBadInput, QStringLiteral("unknown command %1").arg(name));
}
