/*
 * Reads and writes the link settings and the port-to-device map in the per-user QSettings profile
 * named by ProfileOrganization and kProfileApplication. Load and Save walk kFields, so each
 * integer key sits in one place with its LinkSettings member and default. The Ports group serves
 * three readers: Load for its KernelRS485 flag, and NetworkPorts and DevicePathForPort, which
 * match COM names in it. Each function opens its own QSettings, so nothing is kept between calls.
 */
#include "link/linksettings.h"

#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <cstdint>

#include "platform/netline.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace krn {
namespace {

constexpr char kGroupSettings[] = "Settings";
constexpr char kGroupPorts[] = "Ports";
constexpr char kKeyKernelRs485[] = "KernelRS485";
constexpr int kBaudLow = 9600;
constexpr int kBaudHigh = 38400;

// The values are 32-bit words: a stored 4294967295 reads as -1, as it would from a DWORD.
int ReadInt(const QSettings& s, const char* key, int fallback) {
    // The stored text is trimmed and parsed as decimal. A missing value, a non-number, or anything
    // outside INT32_MIN..UINT32_MAX gives the fallback; values above INT32_MAX wrap through
    // uint32, so 3000000000 reads as -1294967296.
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid()) {
        return fallback;
    }
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok, 10);
    if (!ok || n < INT32_MIN || n > UINT32_MAX) {
        return fallback;
    }
    return static_cast<int>(static_cast<std::uint32_t>(n));
}

struct Field {
    const char* key;
    // A pointer to member, so one loop can read or write every setting by its key.
    int LinkSettings::*member;
    int fallback;
};

// A setting added here is handled by both Load and Save; the order has no effect.
constexpr Field kFields[] = {
    {"Port", &LinkSettings::port, LinkSettings::kDefaultPort},
    {"Baud", &LinkSettings::baud, LinkSettings::kDefaultBaud},
    {"TXTimeout", &LinkSettings::txTimeout, LinkSettings::kDefaultTxTimeout},
    {"RXTimeout", &LinkSettings::rxTimeout, LinkSettings::kDefaultRxTimeout},
    {"CMDWait", &LinkSettings::cmdWait, LinkSettings::kDefaultCmdWait},
    {"RetryMax", &LinkSettings::retryMax, LinkSettings::kDefaultRetryMax},
    {"ResendMax", &LinkSettings::resendMax, LinkSettings::kDefaultResendMax},
    {"EnableWait", &LinkSettings::enableWait, LinkSettings::kDefaultEnableWait},
    {"JogSpeed1", &LinkSettings::jogSpeed1, LinkSettings::kDefaultJogSpeed1},
    {"JogSpeed2", &LinkSettings::jogSpeed2, LinkSettings::kDefaultJogSpeed2},
    {"JogSpeed3", &LinkSettings::jogSpeed3, LinkSettings::kDefaultJogSpeed3},
    {"Address", &LinkSettings::address, LinkSettings::kDefaultAddress},
};

}  // namespace

QString ProfileOrganization() {
    return LoadString(ids::IDS_COMPANY);
}

QString LinkSettings::PortName() const {
    // port is widened before adding 1 so even INT_MAX cannot overflow; 0 gives "COM1".
    return QStringLiteral("COM%1").arg(static_cast<qlonglong>(port) + 1);
}

int LinkSettings::BaudRate() const {
    // Any nonzero value, including a negative one, selects the high rate.
    return baud == 0 ? kBaudLow : kBaudHigh;
}

LinkSettings LinkSettings::Load() {
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    LinkSettings out;
    s.beginGroup(QLatin1String(kGroupSettings));
    for (const Field& f : kFields) {
        out.*f.member = ReadInt(s, f.key, f.fallback);
    }
    s.endGroup();
    s.beginGroup(QLatin1String(kGroupPorts));
    // Set when the value reads as a nonzero number or as the text "true"; anything else, or a
    // missing key, leaves it off.
    out.kernelRs485 = ReadInt(s, kKeyKernelRs485, 0) != 0 ||
                      s.value(QLatin1String(kKeyKernelRs485)).toString() == QLatin1String("true");
    s.endGroup();
    return out;
}

// Writes only group "Settings"; kernelRs485 and the port map are left as they are.
void LinkSettings::Save() const {
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kGroupSettings));
    for (const Field& f : kFields) {
        s.setValue(QLatin1String(f.key), this->*f.member);
    }
    s.endGroup();
}

void LinkSettings::SaveValue(const QString& key, int value) {
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kGroupSettings));
    s.setValue(key, value);
    s.endGroup();
}

void SavePortDevice(const QString& comName, const QString& device) {
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kGroupPorts));
    // Uppercased so "com3" and "COM3" name one key; the device is stored trimmed, and a blank one
    // removes the key.
    const QString key = comName.toUpper();
    if (device.trimmed().isEmpty()) {
        s.remove(key);
    } else {
        s.setValue(key, device.trimmed());
    }
    s.endGroup();
}

QList<MappedPort> NetworkPorts() {
    static const QRegularExpression kComName(QStringLiteral("^COM([0-9]{1,3})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kGroupPorts));
    QList<MappedPort> ports;
    // Keeps only COMn keys whose trimmed value is a network line path. The name is rebuilt from
    // the number, so key "com03" is listed as "COM3".
    for (const QString& key : s.childKeys()) {
        const QRegularExpressionMatch m = kComName.match(key);
        const QString device = s.value(key).toString().trimmed();
        if (m.hasMatch() && platform::IsNetworkLinePath(device.toStdString())) {
            ports.append({QStringLiteral("COM%1").arg(m.captured(1).toInt()), device});
        }
    }
    // Sorted by number rather than text, so COM10 follows COM9 instead of COM1; mid(3) skips the
    // "COM" prefix.
    std::sort(ports.begin(), ports.end(), [](const MappedPort& a, const MappedPort& b) {
        return a.name.mid(3).toInt() < b.name.mid(3).toInt();
    });
    return ports;
}

QString DevicePathForPort(const QString& portName) {
    static const QRegularExpression kComName(QStringLiteral("^COM([0-9]{1,3})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kComName.match(portName);
    // A name that is not COMn is already a device path and is returned unchanged.
    if (!m.hasMatch()) {
        return portName;
    }
    const int number = m.captured(1).toInt();
    // Rebuilding the key from the number makes "com01" look up "COM1".
    const QString key = QStringLiteral("COM%1").arg(number);
    QSettings s(ProfileOrganization(), QLatin1String(kProfileApplication));
    s.beginGroup(QLatin1String(kGroupPorts));
    // A mapping in group "Ports" takes precedence over the platform default.
    const QString mapped = s.value(key).toString().trimmed();
    if (!mapped.isEmpty()) {
        return mapped;
    }
#ifdef _WIN32
    return key;  // on Windows a COM name is the device itself
#else
    // The number is shifted down by one: COM1 becomes /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

}  // namespace krn
