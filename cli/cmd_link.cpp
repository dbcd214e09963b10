// Link commands: version, position, io, alarms, monitor. Each opens the link with the per-user
// settings (and the global options on top, for this run only), talks to the controller at the bus
// address and closes the link again.
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "commands.h"
#include "link/commands.h"
#include "link/commlink.h"
#include "link/linksettings.h"
#include "linksession.h"
#include "platform/serialports.h"
#include "platform/wakeorstop.h"

namespace krncli {
namespace {

using krn::CCommLink;

constexpr char kJsonArgs[] = "[--json]";
constexpr char kMonitorUsage[] = "[--seconds N]";

int Usage(const char* name, const char* usage) {
    return Fail(
        kExitBadInput,
        QStringLiteral("usage: krnt20ctl %1 %2").arg(QLatin1String(name), QLatin1String(usage)));
}

// A controller that answers with the command-error bit, or still asks for a resend after the
// last one, sent no data: what the reply holds is no answer, and the run fails.
bool Refused(std::uint8_t status) {
    return (status & (krn::STATUS_COMMAND_ERROR | krn::STATUS_RESEND)) != 0;
}

int RefusalFailure(std::uint8_t status) {
    return FailLink(std::nullopt,
                    QStringLiteral("コントローラがコマンドを受け付けませんでした。 (status %1)")
                        .arg(QStringLiteral("%1").arg(status, 2, 16, QLatin1Char('0')).toUpper()));
}

QString PositionText(std::int32_t position) {
    return QString::number(position / 100.0, 'f', 2) + QStringLiteral(" mm");
}

// Messages of the link's thread, handed to the main thread through a queue; the main thread's
// wait wakes when one arrives.
class QueueSink : public krn::IMessageSink {
public:
    struct Entry {
        int message;
        std::intptr_t lParam;
    };

    explicit QueueSink(krn::platform::WakeOrStop& waiter) : waiter_(waiter) {}

    // Wakes the waiter only when it asked to be woken (Arm): a reader that takes its messages
    // in batches is not woken for each one.
    void Post(int message, std::intptr_t lParam) override {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            entries_.push_back({message, lParam});
            wake = std::exchange(armed_, false);
        }
        if (wake) {
            waiter_.Wake();
        }
    }
    std::deque<Entry> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }
    // True when messages are waiting; otherwise the next one wakes the waiter.
    bool Arm() {
        std::lock_guard lock(mutex_);
        armed_ = entries_.empty();
        return !armed_;
    }

private:
    krn::platform::WakeOrStop& waiter_;
    std::mutex mutex_;
    std::deque<Entry> entries_;
    bool armed_ = true;
};

using Session = LinkSession;

// The start of a JSON answer of the controller at the link's address.
QJsonObject AnswerJson(const char* format, const CCommLink& link) {
    return {{QStringLiteral("format"), QLatin1String(format)},
            {QStringLiteral("address"),
             QStringLiteral("%1").arg(link.Address(), 2, 16, QLatin1Char('0')).toUpper()}};
}

int RunVersion(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (!args.isEmpty()) {
        return Usage("version", kJsonArgs);
    }
    Session session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    QString version;
    if (const int r = session.Link().ReadVersion(&version); r != krn::kLinkOk) {
        return LinkFailure(session.Link(), r);
    }
    if (const std::uint8_t status = session.Link().LastStatus(); Refused(status)) {
        return RefusalFailure(status);
    }
    if (json) {
        QJsonObject answer = AnswerJson("krnt20-version", session.Link());
        answer.insert(QStringLiteral("version"), version);
        PrintJson(answer);
        return kExitOk;
    }
    Print(version + u'\n');
    return kExitOk;
}

int RunPosition(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (!args.isEmpty()) {
        return Usage("position", kJsonArgs);
    }
    Session session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    std::int32_t position = 0;
    std::uint8_t status = 0;
    if (const int r = session.Link().ReadPosition(&position, &status); r != krn::kLinkOk) {
        return LinkFailure(session.Link(), r);
    }
    if (Refused(status)) {
        return RefusalFailure(status);
    }
    if (json) {
        // The controller counts in 0.01 mm; "position" is in mm.
        QJsonObject answer = AnswerJson("krnt20-position", session.Link());
        answer.insert(QStringLiteral("position"), position / 100.0);
        answer.insert(QStringLiteral("unit"), QStringLiteral("mm"));
        PrintJson(answer);
        return kExitOk;
    }
    Print(PositionText(position) + u'\n');
    return kExitOk;
}

QString SignalName(const krn::IoSignal& s) {
    return QString::fromUtf8(s.name);
}

// The I/O lines in the order io prints them: {"format": "krnt20-io", "address": "02",
// "signals": [{"name": "POSI0", "value": 1}, ...]}.
void PrintIoJson(const CCommLink& link, const std::uint8_t* state) {
    QJsonArray signalList;
    for (const krn::IoSignal& s : krn::IoSignals()) {
        if (s.shown) {
            signalList.append(QJsonObject{{QStringLiteral("name"), SignalName(s)},
                                          {QStringLiteral("value"), (state[s.byte] >> s.bit) & 1}});
        }
    }
    QJsonObject answer = AnswerJson("krnt20-io", link);
    answer.insert(QStringLiteral("signals"), signalList);
    PrintJson(answer);
}

int RunIo(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (!args.isEmpty()) {
        return Usage("io", kJsonArgs);
    }
    Session session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    std::uint8_t reply[krn::kIoStateLength + krn::kFrameOverhead];
    const int r = session.Link().Request(krn::CMD_IO_STATE, nullptr, 0, reply, krn::kIoStateLength);
    if (r != krn::kLinkOk) {
        return LinkFailure(session.Link(), r);
    }
    if (Refused(reply[2])) {
        return RefusalFailure(reply[2]);
    }
    if (json) {
        PrintIoJson(session.Link(), reply + 3);
        return kExitOk;
    }
    QString text;
    for (const krn::IoSignal& s : krn::IoSignals()) {
        if (s.shown) {
            text += QStringLiteral("%1 %2\n")
                        .arg(SignalName(s), -8)
                        .arg((reply[3 + s.byte] >> s.bit) & 1);
        }
    }
    Print(text);
    return kExitOk;
}

// The alarm history without its empty records: {"format": "krnt20-alarms", "address": "02",
// "alarms": [{"hours": 300, "minutes": 59, "code": 32, "text": "..."}, ...]}.
void PrintAlarmsJson(const CCommLink& link, const std::uint8_t* history) {
    QJsonArray alarms;
    for (const krn::AlarmRecord& a :
         krn::DecodeAlarmHistory(std::span<const std::uint8_t, krn::kAlarmHistoryLength>(
             history, krn::kAlarmHistoryLength))) {
        if (a.code != 0) {
            alarms.append(QJsonObject{{QStringLiteral("hours"), static_cast<qint64>(a.hours)},
                                      {QStringLiteral("minutes"), static_cast<qint64>(a.minutes)},
                                      {QStringLiteral("code"), static_cast<qint64>(a.code)},
                                      {QStringLiteral("text"), krn::AlarmText(a.code)}});
        }
    }
    QJsonObject answer = AnswerJson("krnt20-alarms", link);
    answer.insert(QStringLiteral("alarms"), alarms);
    PrintJson(answer);
}

int RunAlarms(const GlobalOptions& options, const QStringList& argsIn) {
    QStringList args = argsIn;
    const bool json = TakeJson(args);
    if (!args.isEmpty()) {
        return Usage("alarms", kJsonArgs);
    }
    Session session(options, nullptr);
    if (!session.Open()) {
        return kExitLinkError;
    }
    std::uint8_t reply[krn::kAlarmHistoryLength + krn::kFrameOverhead];
    const int r =
        session.Link().Request(krn::CMD_ALARM_HISTORY, nullptr, 0, reply, krn::kAlarmHistoryLength);
    if (r != krn::kLinkOk) {
        return LinkFailure(session.Link(), r);
    }
    if (Refused(reply[2])) {
        return RefusalFailure(reply[2]);
    }
    if (json) {
        PrintAlarmsJson(session.Link(), reply + 3);
        return kExitOk;
    }
    // The columns of the alarm history list; empty records are left out.
    QString text = QStringLiteral("積算時間（時間）\t時間（分）\tアラーム番号\tメッセージ\n");
    const auto records =
        krn::DecodeAlarmHistory(std::span<const std::uint8_t, krn::kAlarmHistoryLength>(
            reply + 3, krn::kAlarmHistoryLength));
    for (const krn::AlarmRecord& a : records) {
        if (a.code != 0) {
            text += QStringLiteral("%1\t%2\t%3\t%4\n")
                        .arg(a.hours)
                        .arg(a.minutes)
                        .arg(a.code)
                        .arg(krn::AlarmText(a.code));
        }
    }
    Print(text);
    return kExitOk;
}

// What the monitor last printed, so that it prints changes only.
struct MonitorState {
    std::optional<std::intptr_t> io;
    std::optional<std::intptr_t> position;
    std::optional<std::intptr_t> status;
    std::optional<std::intptr_t> alarm;
    std::optional<std::intptr_t> error;  // 0 after a good poll
    bool anyGood = false;
    int lastError = 0;
    bool deviceGone = false;  // the port's device went away: the monitor ends
};

QString Hex2(unsigned value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString IoChange(std::optional<std::intptr_t> before, std::intptr_t now) {
    QString text = QStringLiteral("io %1 %2 %3")
                       .arg(Hex2(krn::IoStateByte(now, 0)), Hex2(krn::IoStateByte(now, 1)),
                            Hex2(krn::IoStateByte(now, 2)));
    for (const krn::IoSignal& s : krn::IoSignals()) {
        const int bit = (krn::IoStateByte(now, s.byte) >> s.bit) & 1;
        const int was = before ? (krn::IoStateByte(*before, s.byte) >> s.bit) & 1 : -1;
        if (s.shown && bit != was) {
            text += QStringLiteral(" %1=%2").arg(SignalName(s)).arg(bit);
        }
    }
    return text;
}

QString MonitorLine(MonitorState& state, const QueueSink::Entry& e) {
    auto changed = [](std::optional<std::intptr_t>& slot, std::intptr_t value) {
        const bool differs = !slot || *slot != value;
        slot = value;
        return differs;
    };
    switch (e.message) {
        case krn::UM_IO_STATUS: {
            const std::optional<std::intptr_t> before = state.io;
            state.anyGood = true;
            return changed(state.io, e.lParam) ? IoChange(before, e.lParam) : QString();
        }
        case krn::UM_POSITION:
            state.anyGood = true;
            changed(state.error, 0);
            return changed(state.position, e.lParam)
                       ? QStringLiteral("position ") +
                             PositionText(static_cast<std::int32_t>(e.lParam))
                       : QString();
        case krn::UM_STATUS:
            return changed(state.status, e.lParam)
                       ? QStringLiteral("status ") + Hex2(static_cast<unsigned>(e.lParam))
                       : QString();
        case krn::UM_ALARM:
            return changed(state.alarm, e.lParam)
                       ? QStringLiteral("alarm %1 %2")
                             .arg(e.lParam)
                             .arg(krn::AlarmText(static_cast<int>(e.lParam)))
                       : QString();
        case krn::UM_COMM_ERROR:
            if (e.lParam == krn::kLinkDeviceGone) {
                state.deviceGone = true;  // said once, as the monitor ends
                return {};
            }
            state.lastError = static_cast<int>(e.lParam);
            return changed(state.error, e.lParam)
                       ? QStringLiteral("error %1 (%2)")
                             .arg(CCommLink::ErrorText(static_cast<int>(e.lParam)))
                             .arg(e.lParam)
                       : QString();
        default:
            return {};
    }
}

int RunMonitor(const GlobalOptions& options, const QStringList& args) {
    std::optional<int> seconds;
    if (args.size() == 2 && args[0] == QLatin1String("--seconds")) {
        bool ok = false;
        seconds = args[1].toInt(&ok);
        if (!ok || *seconds < 0) {
            return Usage("monitor", kMonitorUsage);
        }
    } else if (!args.isEmpty()) {
        return Usage("monitor", kMonitorUsage);
    }

    // Ctrl+C and TERM end the monitor; set up before the link's threads start, so that the
    // stop reaches this thread only.
    krn::platform::WakeOrStop waiter;
    QueueSink sink(waiter);
    Session session(options, &sink);
    if (!waiter.Valid() || !session.Open(true)) {
        return kExitLinkError;
    }
    Print(
        QStringLiteral("monitor: address %1, port %2\n")
            .arg(Hex2(static_cast<unsigned>(session.Link().Address())), session.Link().PortName()));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto end =
        seconds ? Clock::now() + std::chrono::seconds(*seconds) : Clock::time_point::max();
    // The lines follow the controller at most this often: what the link said meanwhile comes
    // as one batch (every message, in order), so that polling wakes this thread seldom.
    constexpr int kPaceMs = 20;
    auto waitMs = [&](int most) {
        if (!seconds) {
            return most;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const int ms = static_cast<int>(std::max<long long>(left.count(), 0));
        return most < 0 ? ms : std::min(most, ms);
    };
    MonitorState state;
    for (;;) {
        if (seconds && Clock::now() >= end) {
            break;
        }
        // A stop is taken at once; otherwise wait for the pace, then for news if none came.
        if (waiter.Wait(waitMs(kPaceMs)) == krn::platform::WakeOrStop::Result::kStop) {
            break;
        }
        if (!sink.Arm() && waiter.Wait(waitMs(-1)) == krn::platform::WakeOrStop::Result::kStop) {
            break;
        }
        for (const QueueSink::Entry& e : sink.Take()) {
            const QString line = MonitorLine(state, e);
            if (!line.isEmpty()) {
                Print(line + u'\n');
            }
        }
        std::fflush(stdout);
        if (state.deviceGone) {
            break;
        }
    }
    session.Link().CloseLink();
    if (state.deviceGone) {
        return Fail(kExitLinkError, CCommLink::DeviceLostText(session.Link().PortName()));
    }
    if (!state.anyGood && state.lastError != 0) {
        return LinkFailure(session.Link(), state.lastError);
    }
    return kExitOk;
}

// The same as one object: {"format": "krnt20-ports", "ports": [{"device": "/dev/ttyUSB0",
// "byId": "/dev/serial/by-id/..." or null, "accessible": true, "group": "dialout"}, ...],
// "network": [{"device": "tcp://10.0.0.5:4001", "port": "COM3"}, ...]}.
int PrintPortsJson() {
    QJsonArray ports;
    for (const krn::platform::SerialPortInfo& port : krn::platform::ListSerialPorts()) {
        ports.append(QJsonObject{
            {QStringLiteral("device"), QString::fromStdString(port.path)},
            {QStringLiteral("byId"), port.byIdPath.empty()
                                         ? QJsonValue()
                                         : QJsonValue(QString::fromStdString(port.byIdPath))},
            {QStringLiteral("accessible"), port.accessible},
            {QStringLiteral("group"), QString::fromStdString(port.group)}});
    }
    QJsonArray network;
    for (const krn::MappedPort& port : krn::NetworkPorts()) {
        network.append(QJsonObject{{QStringLiteral("device"), port.device},
                                   {QStringLiteral("port"), port.name}});
    }
    PrintJson({{QStringLiteral("format"), QStringLiteral("krnt20-ports")},
               {QStringLiteral("ports"), ports},
               {QStringLiteral("network"), network}});
    return kExitOk;
}

// The serial devices of this machine, one a line: the device, the adapter's own name under
// /dev/serial/by-id ("-" without one), "rw" when this user may open it ("-" when not), and the
// group whose members may. Then the network lines that [Ports] maps COM names to: the line, the
// COM name, "net" and "-".
int RunPorts(const GlobalOptions& options, const QStringList& argsIn) {
    Q_UNUSED(options);
    QStringList args = argsIn;
    if (TakeJson(args) && args.isEmpty()) {
        return PrintPortsJson();
    }
    if (!args.isEmpty()) {
        return Usage("ports", kJsonArgs);
    }
    QString text;
    for (const krn::platform::SerialPortInfo& port : krn::platform::ListSerialPorts()) {
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(QString::fromStdString(port.path),
                         port.byIdPath.empty() ? QStringLiteral("-")
                                               : QString::fromStdString(port.byIdPath),
                         port.accessible ? QStringLiteral("rw") : QStringLiteral("-"),
                         QString::fromStdString(port.group));
    }
    for (const krn::MappedPort& port : krn::NetworkPorts()) {
        text += QStringLiteral("%1\t%2\tnet\t-\n").arg(port.device, port.name);
    }
    Print(text);
    return kExitOk;
}

constexpr Command kLinkCommands[] = {
    {"ports", kJsonArgs, RunPorts},       {"version", kJsonArgs, RunVersion},
    {"position", kJsonArgs, RunPosition}, {"io", kJsonArgs, RunIo},
    {"alarms", kJsonArgs, RunAlarms},     {"monitor", kMonitorUsage, RunMonitor},
};

}  // namespace

std::span<const Command> LinkCommands() {
    return kLinkCommands;
}

}  // namespace krncli
