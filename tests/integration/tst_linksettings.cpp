// The link's per-user settings, the port names and the command set's tables and layouts.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "link/commands.h"
#include "link/commlink.h"
#include "link/linksettings.h"
#include "platform/serialports.h"

using namespace krn;

// Checks with Qt Test how LinkSettings reads and writes the per-user profile, and how port names,
// baud rates, serial port lists, alarm and error texts, record encodings and the I/O signal table
// come out. Every test uses one QSettings profile, and init empties it before each test, so each
// one starts from the defaults. Each data function feeds rows to the test of the same name, which
// stores a value, calls the code under test and compares the result. Off Windows, the serial port
// test builds a device tree of its own in a temporary directory.
class TestLinkSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaults();
    void storedValues_data();
    void storedValues();
    void saveAndLoad();
    void devicePath_data();
    void devicePath();
    void serialPorts();
    void alarmText_data();
    void alarmText();
    void errorText_data();
    void errorText();
    void recordLayouts();
    void ioSignalNames();

private:
    // Each call returns a new QSettings on the profile that Load reads back, as storedValues
    // relies on. A value set through it is written when that temporary object is destroyed.
    static QSettings Profile() {
        return QSettings(ProfileOrganization(), QLatin1String(kProfileApplication));
    }
};

// Runs before every test function. Clearing the profile removes what the previous test saved, so
// defaults and each stored-value row see only their own key.
void TestLinkSettings::init() {
    Profile().clear();
}

// With an empty profile, Load gives these fallbacks. Port index 0 and baud index 0 come out as
// COM1 and 9600.
void TestLinkSettings::defaults() {
    const LinkSettings s = LinkSettings::Load();
    QCOMPARE(s.port, 0);
    QCOMPARE(s.baud, 0);
    QCOMPARE(s.txTimeout, 1000);
    QCOMPARE(s.rxTimeout, 1000);
    QCOMPARE(s.cmdWait, 0);
    QCOMPARE(s.retryMax, 3);
    QCOMPARE(s.resendMax, 10);
    QCOMPARE(s.enableWait, 150);
    QCOMPARE(s.jogSpeed1, 100);
    QCOMPARE(s.jogSpeed2, 10);
    QCOMPARE(s.jogSpeed3, 1);
    QCOMPARE(s.address, 0);
    QCOMPARE(s.kernelRs485, false);
    QCOMPARE(s.PortName(), QStringLiteral("COM1"));
    QCOMPARE(s.BaudRate(), 9600);
    QCOMPARE(ProfileOrganization(), QStringLiteral("Velmora"));
}

// Each row stores one string under Settings/<key> and gives the port name, baud rate, retry count
// and receive timeout that Load must then return. Port index n names COM(n+1) with no range check,
// so 12 gives COM13. Baud indexes 1 and 5 both give 38400. A stored 4294967295 reads as the 32-bit
// word -1. Text that is not a number, or a value beyond 32 bits, falls back to the default of
// 1000.
void TestLinkSettings::storedValues_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("retryMax");
    QTest::addColumn<int>("rxTimeout");

    QTest::newRow("Baud 1") << "Baud"
                            << "1"
                            << "COM1" << 38400 << 3 << 1000;
    QTest::newRow("Baud 5 is 38400 too") << "Baud"
                                         << "5"
                                         << "COM1" << 38400 << 3 << 1000;
    QTest::newRow("Port 8") << "Port"
                            << "8"
                            << "COM9" << 9600 << 3 << 1000;
    QTest::newRow("Port outside 0..8 still names a port") << "Port"
                                                          << "12"
                                                          << "COM13" << 9600 << 3 << 1000;
    QTest::newRow("RetryMax -1 kept") << "RetryMax"
                                      << "-1"
                                      << "COM1" << 9600 << -1 << 1000;
    QTest::newRow("32-bit word 4294967295 is -1") << "RetryMax"
                                                  << "4294967295"
                                                  << "COM1" << 9600 << -1 << 1000;
    QTest::newRow("RXTimeout 0") << "RXTimeout"
                                 << "0"
                                 << "COM1" << 9600 << 3 << 0;
    QTest::newRow("not a number gives the default") << "RXTimeout"
                                                    << "fast"
                                                    << "COM1" << 9600 << 3 << 1000;
    QTest::newRow("beyond 32 bits gives the default") << "RXTimeout"
                                                      << "99999999999"
                                                      << "COM1" << 9600 << 3 << 1000;
}

// Only one key is set per row and every other value stays at its default, which is why the
// unchanged columns hold COM1, 9600, 3 and 1000.
void TestLinkSettings::storedValues() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, portName);
    QFETCH(int, baudRate);
    QFETCH(int, retryMax);
    QFETCH(int, rxTimeout);
    Profile().setValue(QStringLiteral("Settings/") + key, stored);
    const LinkSettings s = LinkSettings::Load();
    QCOMPARE(s.PortName(), portName);
    QCOMPARE(s.BaudRate(), baudRate);
    QCOMPARE(s.retryMax, retryMax);
    QCOMPARE(s.rxTimeout, rxTimeout);
}

// Save writes all twelve fields, then SaveValue overwrites the address before the load. Reading
// back 5 rather than 15 shows that SaveValue writes the same key that Save does and Load reads.
void TestLinkSettings::saveAndLoad() {
    LinkSettings s;
    s.port = 2;
    s.baud = 1;
    s.txTimeout = 11;
    s.rxTimeout = 22;
    s.cmdWait = 33;
    s.retryMax = 0;
    s.resendMax = 0;
    s.enableWait = 44;
    s.jogSpeed1 = 55;
    s.jogSpeed2 = 66;
    s.jogSpeed3 = 77;
    s.address = 15;
    s.Save();
    LinkSettings::SaveValue(QStringLiteral("Address"), 5);
    const LinkSettings back = LinkSettings::Load();
    QCOMPARE(back.port, 2);
    QCOMPARE(back.baud, 1);
    QCOMPARE(back.txTimeout, 11);
    QCOMPARE(back.rxTimeout, 22);
    QCOMPARE(back.cmdWait, 33);
    QCOMPARE(back.retryMax, 0);
    QCOMPARE(back.resendMax, 0);
    QCOMPARE(back.enableWait, 44);
    QCOMPARE(back.jogSpeed1, 55);
    QCOMPARE(back.jogSpeed2, 66);
    QCOMPARE(back.jogSpeed3, 77);
    QCOMPARE(back.address, 5);
    // Exactly the twelve values of the group, nothing else.
    QSettings profile = Profile();
    profile.beginGroup(QStringLiteral("Settings"));
    QCOMPARE(profile.childKeys().size(), 12);

    // The link takes them: port name and baud rate derived from the indexes.
    CCommLink link(nullptr);
    // The indexes turn into real values here: port index 2 gives COM3 and baud index 1 gives
    // 38400, matching the storedValues rows.
    link.SetSettings(back);
    QCOMPARE(link.PortName(), QStringLiteral("COM3"));
    QCOMPARE(link.BaudRate(), 38400);
    QCOMPARE(link.Address(), 5);
}

// The rows after the #ifdef hold on every platform. A mapped COM name gives its stored path
// whatever its case, and a name that is already a path comes back unchanged even while another
// name is mapped. Off Windows, an unmapped COMn falls back to /dev/ttyS(n-1), so COM9 gives
// /dev/ttyS8; on Windows it falls back to the name itself.
void TestLinkSettings::devicePath_data() {
    QTest::addColumn<QString>("mapping");  // "COMn=path" stored in group Ports, or empty
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
#ifdef _WIN32
    // On Windows a COM name is the device itself.
    QTest::newRow("COM1 by default") << ""
                                     << "COM1"
                                     << "COM1";
    QTest::newRow("COM12 by default") << ""
                                      << "COM12"
                                      << "COM12";
    QTest::newRow("another name mapped") << "COM3=/dev/ttyUSB0"
                                         << "COM2"
                                         << "COM2";
#else
    QTest::newRow("COM1 by default") << ""
                                     << "COM1"
                                     << "/dev/ttyS0";
    QTest::newRow("COM9 by default") << ""
                                     << "COM9"
                                     << "/dev/ttyS8";
    QTest::newRow("another name mapped") << "COM3=/dev/ttyUSB0"
                                         << "COM2"
                                         << "/dev/ttyS1";
#endif
    QTest::newRow("mapped") << "COM3=/dev/ttyUSB0"
                            << "COM3"
                            << "/dev/ttyUSB0";
    QTest::newRow("lower case name") << "COM2=/dev/ttyACM1"
                                     << "com2"
                                     << "/dev/ttyACM1";
    QTest::newRow("device path as it is") << "COM1=/dev/ttyUSB0"
                                          << "/dev/pts/7"
                                          << "/dev/pts/7";
}

void TestLinkSettings::devicePath() {
    QFETCH(QString, mapping);
    QFETCH(QString, name);
    QFETCH(QString, path);
    // A mapping must hold exactly one '=', so that kv[0] is the key under Ports and kv[1] its
    // device path.
    if (!mapping.isEmpty()) {
        const QStringList kv = mapping.split(QLatin1Char('='));
        Profile().setValue(QStringLiteral("Ports/") + kv[0], kv[1]);
    }
    QCOMPARE(DevicePathForPort(name), path);
}

// On Windows this lists the real system ports. Elsewhere it passes a root directory to
// ListSerialPorts, and the returned paths begin with that root.
void TestLinkSettings::serialPorts() {
#ifdef _WIN32
    // The COM ports the system has, each a name the device opens by, in number order (COM2
    // before COM10), and each with a name to show.
    int previous = 0;
    for (const platform::SerialPortInfo& p : platform::ListSerialPorts()) {
        const QString path = QString::fromStdString(p.path);
        QVERIFY2(path.startsWith(QLatin1String("COM")), qPrintable(path));
        bool ok = false;
        // The text after COM must be a number larger than the one before, so the order is numeric:
        // COM2 comes before COM10, not after it as in text order.
        const int number = path.mid(3).toInt(&ok);
        QVERIFY2(ok && number > previous, qPrintable(path));
        previous = number;
        QVERIFY(!p.description.empty());
        QVERIFY(p.accessible);
    }
#else
    // A machine of our own: two USB adapters (one with a stable name), an ACM device, two
    // built-in ports of which only one has a UART behind it, and what is no serial port. The
    // nodes are plain files here; the window tests link one to a terminal device.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    // ttyS0 and ttyS1 get sysfs folders so each can carry a type file; the USB and ACM nodes need
    // none.
    for (const char* folder : {"dev/serial/by-id", "sys/class/tty/ttyS0", "sys/class/tty/ttyS1"}) {
        QVERIFY(dir.mkpath(QLatin1String(folder)));
    }
    auto write = [&dir](const char* path, const QByteArray& text) {
        QFile file(dir.filePath(QLatin1String(path)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // tty0 and ttyUSBx are created too, and the expected list below leaves them out.
    for (const char* node : {"dev/ttyUSB10", "dev/ttyUSB9", "dev/ttyACM0", "dev/ttyS0", "dev/ttyS1",
                             "dev/tty0", "dev/ttyUSBx"}) {
        write(node, QByteArray());
    }
    // ttyS0 gets type 4 and ttyS1 gets type 0. Only ttyS0 is expected in the list.
    write("sys/class/tty/ttyS0/type", "4\n");
    write("sys/class/tty/ttyS1/type", "0\n");
    // A relative link from by-id to ttyUSB10 gives that port its byIdPath. After sorting, ttyUSB10
    // is ports[1], while ports[0] (ttyUSB9) has no such link.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB10"),
                        dir.filePath(QStringLiteral("dev/serial/by-id/usb-Maker_Adapter-port0"))));
    const std::vector<platform::SerialPortInfo> ports =
        platform::ListSerialPorts(root.path().toStdString());
    QStringList paths;
    for (const platform::SerialPortInfo& p : ports) {
        // Cutting the root's length off each path leaves /dev/..., so the comparison does not
        // depend on where the temporary directory is.
        paths << QString::fromStdString(p.path).mid(root.path().size());
    }
    // USB adapters in number order (9 before 10), then ACM, then the port with a UART.
    QCOMPARE(paths, (QStringList{QStringLiteral("/dev/ttyUSB9"), QStringLiteral("/dev/ttyUSB10"),
                                 QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyS0")}));
    QCOMPARE(QString::fromStdString(ports[1].byIdPath),
             dir.filePath(QStringLiteral("dev/serial/by-id/usb-Maker_Adapter-port0")));
    QVERIFY(ports[0].byIdPath.empty());
    QVERIFY(ports[0].accessible);
#endif
    // The saved choice of a COM name, and taking it back.
    SavePortDevice(QStringLiteral("com4"), QStringLiteral(" /dev/ttyUSB9 "));
    QCOMPARE(DevicePathForPort(QStringLiteral("COM4")), QStringLiteral("/dev/ttyUSB9"));
    SavePortDevice(QStringLiteral("COM4"), QString());
#ifdef _WIN32
    QCOMPARE(DevicePathForPort(QStringLiteral("COM4")), QStringLiteral("COM4"));
#else
    QCOMPARE(DevicePathForPort(QStringLiteral("COM4")), QStringLiteral("/dev/ttyS3"));
#endif
}

// A code may be written in decimal or hex (0x20 is 32). Code 0 and codes with no entry give an
// empty string.
void TestLinkSettings::alarmText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << QStringLiteral("オーバーロード");
    QTest::newRow("0x20") << 0x20 << QStringLiteral("ソフトリミットオーバー");
    QTest::newRow("51") << 51 << QStringLiteral("アクチュエータコードなし");
    QTest::newRow("15 has none") << 15 << QString();
    QTest::newRow("0 is no alarm") << 0 << QString();
    QTest::newRow("255 has none") << 255 << QString();
}

void TestLinkSettings::alarmText() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(AlarmText(code), text);
}

// Known negative codes give their own message. -5 and -7 have none and fall back to ERROR followed
// by the code.
void TestLinkSettings::errorText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("-1") << -1 << QStringLiteral("送信タイムアウトエラーが発生しました。");
    QTest::newRow("-2") << -2 << QStringLiteral("受信タイムアウトエラーが発生しました。");
    QTest::newRow("-3") << -3 << QStringLiteral("受信データ長エラーが発生しました。");
    QTest::newRow("-4") << -4 << QStringLiteral("チェックサムエラーが発生しました。");
    QTest::newRow("-7") << -7 << QStringLiteral("ERROR -7");
    QTest::newRow("-8") << -8 << QStringLiteral("スレッドタイムアウトが発生しました。");
    QTest::newRow("-5") << -5 << QStringLiteral("ERROR -5");
}

void TestLinkSettings::errorText() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CCommLink::ErrorText(code), text);
}

void TestLinkSettings::recordLayouts() {
    // Position -1.00 mm on the wire.
    const std::uint8_t position[4] = {0x9C, 0xFF, 0xFF, 0xFF};
    QCOMPARE(GetLe32(position), -100);

    // Point 7: mode 'G', -12.34 mm, 50 %, 30 %, ZON 1.00 mm .. 2.55 mm.
    const QByteArray pointBytes = QByteArray::fromHex("0747 2efbffff 32 1e 64000000 ff000000");
    std::span<const std::uint8_t, kPointRecordSize> view(
        reinterpret_cast<const std::uint8_t*>(pointBytes.constData()), kPointRecordSize);
    const PointRecord p = DecodePointRecord(view);
    QCOMPARE(p.number, std::uint8_t{7});
    QCOMPARE(p.mode, std::uint8_t{'G'});
    QCOMPARE(p.moveAmount, -1234);
    QCOMPARE(p.speed, std::uint8_t{50});
    QCOMPARE(p.gripForce, std::uint8_t{30});
    QCOMPARE(p.zonRange1, 100);
    QCOMPARE(p.zonRange2, 255);
    const auto encoded = EncodePointRecord(p);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(encoded.data()), kPointRecordSize),
             pointBytes);

    // Alarm history: 300 h 59 min alarm 32, then an empty record, in the order sent.
    std::array<std::uint8_t, kAlarmHistoryLength> history{};
    const std::uint8_t first[4] = {0x2C, 0x01, 59, 32};
    std::copy(std::begin(first), std::end(first), history.begin());
    history[8 + 3] = 4;
    const auto records = DecodeAlarmHistory(history);
    QCOMPARE(records[0].hours, std::uint16_t{300});
    QCOMPARE(records[0].minutes, std::uint8_t{59});
    QCOMPARE(records[0].code, std::uint8_t{32});
    QCOMPARE(records[1].code, std::uint8_t{0});
    QCOMPARE(records[2].code, std::uint8_t{4});
}

// Entry i of the table must describe byte i/8, bit i%8 of the I/O state; for example, entry 13 is
// byte 1, bit 5. 23 entries are shown and entry 15 is not.
void TestLinkSettings::ioSignalNames() {
    const auto signalTable = IoSignals();
    QCOMPARE(QLatin1String(signalTable[0].name), QLatin1String("POSI0"));
    QCOMPARE(QLatin1String(signalTable[7].name), QLatin1String("INLCK"));
    QCOMPARE(QLatin1String(signalTable[13].name), QLatin1String("RORG"));
    QCOMPARE(QLatin1String(signalTable[16].name), QLatin1String("READY"));
    QCOMPARE(QLatin1String(signalTable[23].name), QLatin1String("LED ALM"));
    QVERIFY(!signalTable[15].shown);  // byte 1 bit 7 is not used
    int shown = 0;
    for (const IoSignal& s : signalTable) {
        QCOMPARE(s.byte * 8 + s.bit, static_cast<int>(&s - signalTable.data()));
        shown += s.shown ? 1 : 0;
    }
    QCOMPARE(shown, 23);
    // PackIoState puts byte 0 in the low 8 bits, byte 1 next and byte 2 above them, so {21, 80,
    // 09} becomes 0x098021, and IoStateByte(packed, 1) takes 0x80 back out.
    const std::uint8_t io[3] = {0x21, 0x80, 0x09};
    const std::intptr_t packed = PackIoState(io);
    QCOMPARE(packed, std::intptr_t{0x098021});
    QCOMPARE(IoStateByte(packed, 1), std::uint8_t{0x80});
}

QTEST_GUILESS_MAIN(TestLinkSettings)
#include "tst_linksettings.moc"
