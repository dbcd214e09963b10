// The link's per-user settings: QSettings("Velmora", "KrnT20"), group "Settings", twelve integer
// values, plus the mapping of port names to device paths in group "Ports".
//
// When each value takes effect:
//   Port, Baud, TXTimeout, RXTimeout, EnableWait   at the next opening of the link
//   CMDWait, RetryMax, ResendMax, Address          at the next request
//   JogSpeed1..3                                   when the inching dialog sends a jog
#pragma once

#include <QList>
#include <QString>

class QSettings;

namespace krn {

struct LinkSettings {
    static constexpr int kDefaultPort = 0;
    static constexpr int kDefaultBaud = 0;
    static constexpr int kDefaultTxTimeout = 1000;
    static constexpr int kDefaultRxTimeout = 1000;
    static constexpr int kDefaultCmdWait = 0;
    static constexpr int kDefaultRetryMax = 3;
    static constexpr int kDefaultResendMax = 10;
    static constexpr int kDefaultEnableWait = 150;
    static constexpr int kDefaultJogSpeed1 = 100;
    static constexpr int kDefaultJogSpeed2 = 10;
    static constexpr int kDefaultJogSpeed3 = 1;
    static constexpr int kDefaultAddress = 0;

    int port = kDefaultPort;              // "Port": index, the port name is COM<index + 1>
    int baud = kDefaultBaud;              // "Baud": 0 = 9600 bit/s, anything else = 38400 bit/s
    int txTimeout = kDefaultTxTimeout;    // "TXTimeout", ms: limit for handing a frame to the port
    int rxTimeout = kDefaultRxTimeout;    // "RXTimeout", ms: longest silence within a reply
    int cmdWait = kDefaultCmdWait;        // "CMDWait", ms: pause after every attempt
    int retryMax = kDefaultRetryMax;      // "RetryMax": further attempts after a failed one
    int resendMax = kDefaultResendMax;    // "ResendMax": further passes on a resend request
    int enableWait = kDefaultEnableWait;  // "EnableWait", ms: RTS stays up after a write
    int jogSpeed1 = kDefaultJogSpeed1;    // "JogSpeed1", 0.01 mm
    int jogSpeed2 = kDefaultJogSpeed2;    // "JogSpeed2", 0.01 mm
    int jogSpeed3 = kDefaultJogSpeed3;    // "JogSpeed3", 0.01 mm
    int address = kDefaultAddress;        // "Address": bus address 0..15

    // Group "Ports", key "KernelRS485": let the driver switch RTS in its RS-485 mode where it has
    // one, instead of the program switching it around each write. Off unless set.
    bool kernelRs485 = false;

    QString PortName() const;  // "COM%d" of port + 1
    int BaudRate() const;      // 9600 or 38400

    // Reads every value; a missing or unreadable value gives its default.
    static LinkSettings Load();
    // Writes the twelve values of group "Settings".
    void Save() const;
    // Writes one value of group "Settings" ("Address", "EnableWait", ...).
    static void SaveValue(const QString& key, int value);
};

// The application's per-user profile.
QString ProfileOrganization();  // string 133
inline constexpr char kProfileApplication[] = "KrnT20";

// The device behind a port name: "COM1".."COM9" (any COMn) through group "Ports" (for example
// COM1=/dev/ttyUSB0), else /dev/ttyS<n-1> (on Windows the COM name itself); any other name is a
// device path and used as it is.
QString DevicePathForPort(const QString& portName);
// A COM name and the network line it stands for in group "Ports" (COM3=tcp://10.0.0.5:4001).
struct MappedPort {
    QString name;    // "COM3"
    QString device;  // "tcp://10.0.0.5:4001"
};
// The COM names that group "Ports" maps to network lines, in number order.
QList<MappedPort> NetworkPorts();
// Makes `comName` stand for `device` in group "Ports"; an empty device removes the entry, and
// the name stands for its default device again.
void SavePortDevice(const QString& comName, const QString& device);

}  // namespace krn
