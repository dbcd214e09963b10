#include <QCoreApplication>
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

int FailDocument(const QString& reason, const QString& detail) {
    Fail(kExitBadInput, reason);
    return Fail(kExitBadInput, detail);
}

void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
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
    for (auto table : {krncli::DocumentCommands(), krncli::LinkCommands(),
                       krncli::TransferCommands(), krncli::BusCommands()}) {
        all.insert(all.end(), table.begin(), table.end());
    }
#ifdef KRN_CLI_PRINT
    const auto print = krncli::PrintCommands();
    all.insert(all.end(), print.begin(), print.end());
#endif
    return all;
}

void PrintUsage(const std::vector<Command>& commands) {
    QString text = QStringLiteral(
        "usage: krnt20ctl [--port COM1|PATH] [--baud 9600|38400] [--address HEX]\n"
        "                 [--rx-timeout MS] [--retries N] [--trace[=FILE]] COMMAND [ARGS...]\n"
        "       krnt20ctl --help | --version\n"
        "(the options in brackets may also follow the command; --trace writes every frame on\n"
        "the bus to stderr or FILE, one line each)\n\ncommands:\n");
    for (const Command& c : commands) {
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.usage));
    }
    std::fputs(text.toUtf8().constData(), stderr);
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

#ifdef KRN_CLI_PRINT
// True when the command named on the line is "print": the only one that lays out text, which
// needs the font machinery of a GUI application (run without a display).
bool NeedsFonts(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--port" || arg == "--baud" || arg == "--address" || arg == "--rx-timeout" ||
            arg == "--retries") {
            ++i;
        } else if (!arg.starts_with("--")) {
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
    // "--retries 0 scan"); every other argument is left, in order, to the command.
    GlobalOptions options;
    std::optional<QString> tracePath;
    QStringList rest;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("--help")) {
            PrintUsage(commands);
            return krncli::kExitOk;
        }
        if (opt == QLatin1String("--version")) {
            krncli::Print(QStringLiteral("krnt20ctl %1\n").arg(QLatin1String(krn::kVersion)));
            return krncli::kExitOk;
        }
        if (opt == QLatin1String("--trace")) {
            tracePath = QString();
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
        const bool global = opt == QLatin1String("--port") || opt == QLatin1String("--baud") ||
                            opt == QLatin1String("--address") ||
                            opt == QLatin1String("--rx-timeout") ||
                            opt == QLatin1String("--retries");
        if (!global) {
            if (rest.isEmpty() && opt.startsWith(QLatin1String("--"))) {
                return krncli::Fail(krncli::kExitBadInput,
                                    QStringLiteral("unknown option %1").arg(opt));
            }
            rest.append(opt);
            continue;
        }
        if (args.isEmpty()) {
            return krncli::Fail(krncli::kExitBadInput, QStringLiteral("%1 needs a value").arg(opt));
        }
        const QString value = args.takeFirst();
        int number = 0;
        if (opt == QLatin1String("--port")) {
            options.port = value;
        } else if (opt == QLatin1String("--baud")) {
            if (value != QLatin1String("9600") && value != QLatin1String("38400")) {
                return krncli::Fail(
                    krncli::kExitBadInput,
                    QStringLiteral("--baud must be 9600 or 38400, not %1").arg(value));
            }
            options.baud = value.toInt();
        } else if (opt == QLatin1String("--address")) {
            bool ok = false;
            const int address = value.toInt(&ok, 16);
            if (!ok || address < 0 || address > 15) {
                return krncli::Fail(krncli::kExitBadInput,
                                    QStringLiteral("--address must be 0..F, not %1").arg(value));
            }
            options.address = address;
        } else if (opt == QLatin1String("--rx-timeout")) {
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
    }
    args = rest;

    if (args.isEmpty()) {
        PrintUsage(commands);
        return krncli::kExitBadInput;
    }
    const QString name = args.takeFirst();
    for (const Command& c : commands) {
        if (name == QLatin1String(c.name)) {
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
