// Switching faults and alarms from outside (the control language, in-process and over its Unix
// socket) and the krnt20-sim program as a technician runs it.
#include <sys/socket.h>
#include <sys/un.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "controlchannel.h"
#include "rawline.h"
#include "virtualbus.h"

using namespace simtest;
using krnsim::Fault;

// Lets Fault serve as a QTest data column in faultLines_data.
Q_DECLARE_METATYPE(krnsim::Fault)

namespace {

// A client of the control socket.
class ControlClient {
public:
    // Copies at most 100 bytes of the path into the zero-filled address, so the zero fill
    // terminates any path up to that length; whether socket and connect both succeeded is kept in
    // connected_.
    explicit ControlClient(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), std::min<std::size_t>(bytes.size(), 100));
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ControlClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE, which
    // would end the test; the result is not checked.
    void Send(const QByteArray& text) { ::send(fd_, text.constData(), text.size(), MSG_NOSIGNAL); }
    // The next answer line, without its newline; empty after the timeout.
    QByteArray Line(milliseconds timeout = kReplyTimeout) {
        // Polls in 50 ms steps until a newline is buffered, the deadline passes or the peer
        // closes. Bytes after the first newline stay in buffer_, so several answers from one recv
        // are handed out one per call.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!buffer_.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char chunk[256];
                const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                buffer_.append(chunk, static_cast<int>(n));
            }
        }
        const int newline = buffer_.indexOf('\n');
        // Empty when no whole line arrived, whether from timeout or a closed peer.
        if (newline < 0) {
            return {};
        }
        const QByteArray line = buffer_.left(newline);
        buffer_.remove(0, newline + 1);
        return line;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    QByteArray buffer_;
};

}  // namespace

// Each test builds its own bus or process; only dir_ is shared across them.
class SimControlTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests: holds setting.ini, the socket paths and the link, and is removed with
    // the test object.
    QTemporaryDir dir_;

    // Expects the krnt20-sim program next to the test executable.
    QString Program() const { return QCoreApplication::applicationDirPath() + "/krnt20-sim"; }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QFile ini(dir_.filePath("setting.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // STROKE_INIT=200 is the value programRunsTwoControllers later finds in the 0x51 reply.
        ini.write("[A20-L3]\nSTROKE_INIT=200\n");
    }

    void faultLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<krnsim::Fault>("fault");
        QTest::addColumn<int>("remaining1");  // at address 1
        QTest::addColumn<int>("remaining5");  // at address 5
        QTest::addColumn<int>("arg");
        // A remaining count of -1 stands for 'always'. Where the number is the count (silence,
        // resend) arg stays 0; for cut, delay and length the first number is arg and the count
        // defaults to 1, as 'delay 200 2' shows. Error rows expect nothing set at either address.
        QTest::newRow("silence") << "fault silence 3"
                                 << "ok" << Fault::Silence << 3 << 3 << 0;
        QTest::newRow("silence once") << "fault silence"
                                      << "ok" << Fault::Silence << 1 << 1 << 0;
        QTest::newRow("cut at one address") << "@5 fault cut 5"
                                            << "ok" << Fault::CutReply << 0 << 1 << 5;
        QTest::newRow("hex address") << "@0x05 fault resend 1"
                                     << "ok" << Fault::Resend << 0 << 1 << 0;
        QTest::newRow("delay") << "fault delay 200"
                               << "ok" << Fault::Delay << 1 << 1 << 200;
        QTest::newRow("delay twice") << "@1 fault delay 200 2"
                                     << "ok" << Fault::Delay << 2 << 0 << 200;
        QTest::newRow("checksum") << "fault checksum"
                                  << "ok" << Fault::BadChecksum << 1 << 1 << 0;
        QTest::newRow("length") << "fault length 200"
                                << "ok" << Fault::OversizedLength << 1 << 1 << 200;
        QTest::newRow("length 255") << "fault length"
                                    << "ok" << Fault::OversizedLength << 1 << 1 << 0;
        QTest::newRow("resend") << "fault resend 2"
                                << "ok" << Fault::Resend << 2 << 2 << 0;
        QTest::newRow("command error always") << "  fault   cmderror always "
                                              << "ok" << Fault::CommandError << -1 << -1 << 0;
        // Cut needs its number, unlike length, whose missing number leaves arg 0.
        QTest::newRow("cut without bytes")
            << "fault cut"
            << "error: fault cut needs a number" << Fault::CutReply << 0 << 0 << 0;
        QTest::newRow("unknown fault")
            << "fault noise"
            << "error: unknown fault 'noise'" << Fault::Silence << 0 << 0 << 0;
        QTest::newRow("bad count") << "fault silence x"
                                   << "error: bad count 'x'" << Fault::Silence << 0 << 0 << 0;
        QTest::newRow("negative delay") << "fault delay -5"
                                        << "error: bad number '-5'" << Fault::Delay << 0 << 0 << 0;
        QTest::newRow("too many words") << "fault silence 1 2"
                                        << "error: too many words" << Fault::Silence << 0 << 0 << 0;
        // Address 3 parses but has no controller on the test bus, which holds only 1 and 5.
        QTest::newRow("nobody there")
            << "@3 fault silence"
            << "error: no controller at address 03" << Fault::Silence << 0 << 0 << 0;
        QTest::newRow("address 16") << "@16 fault silence"
                                    << "error: bad address '@16'" << Fault::Silence << 0 << 0 << 0;
        QTest::newRow("empty") << ""
                               << "error: empty line" << Fault::Silence << 0 << 0 << 0;
        QTest::newRow("unknown command")
            << "dance"
            << "error: unknown command 'dance'" << Fault::Silence << 0 << 0 << 0;
    }
    void faultLines() {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        QFETCH(krnsim::Fault, fault);
        QFETCH(int, remaining1);
        QFETCH(int, remaining5);
        QFETCH(int, arg);
        // Each row gets a fresh bus with controllers 1 and 5, so rows cannot leak faults into each
        // other.
        krnsim::VirtualBus bus;
        auto& one = bus.AddController(1);
        auto& five = bus.AddController(5);
        QCOMPARE(QString::fromStdString(krnsim::RunControlCommand(bus, line.toStdString())),
                 answer);
        QCOMPARE(one.FaultRemaining(fault), remaining1);
        QCOMPARE(five.FaultRemaining(fault), remaining5);
        // arg is read where the fault landed, controller 1 first; rows that set nothing skip it.
        if (remaining1 != 0 || remaining5 != 0) {
            QCOMPARE((remaining1 != 0 ? one : five).FaultArg(fault), arg);
        }
        QCOMPARE(krnsim::RunControlCommand(bus, "fault clear"), std::string("ok"));
        // The OR is zero only if both counts are zero, so a leftover -1 from 'always' fails too.
        QCOMPARE(one.FaultRemaining(fault) | five.FaultRemaining(fault), 0);
    }

    void alarmLines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("lastAnswer");
        QTest::addColumn<int>("alarm1");
        QTest::addColumn<int>("alarm5");
        // Without an @ prefix a line reaches every controller, as the expected codes in this row
        // show.
        QTest::newRow("both") << QStringList{"alarm 32"} << "ok" << 32 << 32;
        QTest::newRow("one") << QStringList{"@5 alarm 7"} << "ok" << 0 << 7;
        QTest::newRow("cleared at one")
            << QStringList{"alarm 4", "@1 alarm clear"} << "ok" << 0 << 4;
        QTest::newRow("code 0") << QStringList{"alarm 0"} << "error: alarm code must be 1..255" << 0
                                << 0;
        QTest::newRow("code 256") << QStringList{"alarm 256"} << "error: alarm code must be 1..255"
                                  << 0 << 0;
        QTest::newRow("no code") << QStringList{"alarm"} << "error: alarm needs a code or 'clear'"
                                 << 0 << 0;
    }
    void alarmLines() {
        QFETCH(QStringList, lines);
        QFETCH(QString, lastAnswer);
        QFETCH(int, alarm1);
        QFETCH(int, alarm5);
        krnsim::VirtualBus bus;
        auto& one = bus.AddController(1);
        auto& five = bus.AddController(5);
        // Only the answer to the last line is compared; earlier lines show only through the alarm
        // codes.
        std::string answer;
        for (const QString& line : lines) {
            answer = krnsim::RunControlCommand(bus, line.toStdString());
        }
        QCOMPARE(QString::fromStdString(answer), lastAnswer);
        QCOMPARE(int(one.AlarmCode()), alarm1);
        QCOMPARE(int(five.AlarmCode()), alarm5);
    }

    // param and point lines change what a controller holds, as if someone had written it there.
    void dataLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("address");  // where the change shows, -1 at both
        QTest::addColumn<int>("point");    // 0: the parameter block
        QTest::addColumn<int>("offset");   // in the block or the point record
        QTest::addColumn<QByteArray>("bytes");
        // Parameter n sits at offset 2n, lowest byte first: parameter 3 at 6 with 1400 = 0x0578
        // giving 78 05, parameter 2 at 4 with -10 giving f6 ff.
        QTest::newRow("a parameter at one address")
            << "@5 param 3 1400"
            << "ok" << 5 << 0 << 6 << QByteArray("\x78\x05", 2);
        QTest::newRow("a negative parameter at both")
            << "param 2 -10"
            << "ok" << -1 << 0 << 4 << QByteArray("\xf6\xff", 2);
        QTest::newRow("speed") << "@1 point 2 speed 77"
                               << "ok" << 1 << 2 << 6 << QByteArray("M");
        QTest::newRow("mode by its letter") << "@1 point 2 mode K"
                                            << "ok" << 1 << 2 << 1 << QByteArray("K");
        // zon2 is a four-byte field at offset 12: -150 is 0xffffff6a, stored 6a ff ff ff; above,
        // speed 77 is the single byte 'M'.
        QTest::newRow("zone off, negative")
            << "@1 point 31 zon2 -150"
            << "ok" << 1 << 31 << 12 << QByteArray("\x6a\xff\xff\xff", 4);
        QTest::newRow("move") << "@5 point 1 move 1234"
                              << "ok" << 5 << 1 << 2 << QByteArray("\xd2\x04\x00\x00", 4);
        // Error rows use address 0, which matches neither controller, so both expected images stay
        // as they were.
        const QByteArray none;
        QTest::newRow("parameter 32")
            << "param 32 1"
            << "error: parameter number must be 0..31" << 0 << 0 << 0 << none;
        QTest::newRow("value beyond the word")
            << "param 3 65536"
            << "error: parameter value must be -32768..65535" << 0 << 0 << 0 << none;
        QTest::newRow("parameter without value")
            << "param 3"
            << "error: param needs a number and a value" << 0 << 0 << 0 << none;
        QTest::newRow("point 0") << "point 0 speed 1"
                                 << "error: point number must be 1..31" << 0 << 0 << 0 << none;
        QTest::newRow("unknown field")
            << "point 2 force 1"
            << "error: unknown point field 'force' (mode, move, speed, grip, zon1, zon2)" << 0 << 0
            << 0 << none;
        QTest::newRow("speed beyond a byte") << "point 2 speed 256"
                                             << "error: bad value '256'" << 0 << 0 << 0 << none;
    }
    void dataLines() {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        QFETCH(int, address);
        QFETCH(int, point);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        krnsim::VirtualBus bus;
        krnsim::VirtualController* controllers[] = {&bus.AddController(1), &bus.AddController(5)};
        // Flattens the 64-byte parameter block and the 31 point records of 16 bytes into one
        // 560-byte image.
        auto state = [&](krnsim::VirtualController* c) {
            QByteArray out;
            const auto block = c->ParamBlock();
            out.append(reinterpret_cast<const char*>(block.data()), 64);
            for (int n = 1; n <= 31; ++n) {
                const auto record = c->PointRecord(n);
                out.append(reinterpret_cast<const char*>(record.data()), 16);
            }
            return out;
        };
        // Snapshots are taken before the command and patched where the line should write;
        // comparing whole images then also catches a write anywhere else, at either controller.
        QByteArray expected[2] = {state(controllers[0]), state(controllers[1])};
        for (int i = 0; i < 2; ++i) {
            if (address == -1 || address == controllers[i]->Address()) {
                // Point p's record starts at 64 + 16(p - 1); point 31 with offset 12 gives 556,
                // the last four bytes of the image.
                const int at = point == 0 ? offset : 64 + 16 * (point - 1) + offset;
                expected[i].replace(at, bytes.size(), bytes);
            }
        }
        QCOMPARE(QString::fromStdString(krnsim::RunControlCommand(bus, line.toStdString())),
                 answer);
        // Compared as hex so a mismatch prints readable bytes.
        QCOMPARE(state(controllers[0]).toHex(), expected[0].toHex());
        QCOMPARE(state(controllers[1]).toHex(), expected[1].toHex());
    }

    void socketChannel() {
        krnsim::VirtualBus bus;
        auto& one = bus.AddController(1);
        const QString path = dir_.filePath("control.sock");
        // A bus with only controller 1, so the untargeted lines below act on it alone.
        krnsim::ControlServer server(bus);
        std::string error;
        QVERIFY2(server.Start(path.toStdString(), &error), error.c_str());
        {
            ControlClient client(path);
            QVERIFY(client.Connected());
            // Lines arrive in pieces and several at once; each gets one answer, in order.
            client.Send("fault silence 2\nala");
            // The server must join 'ala' and 'rm 9\r' into one alarm line and accept the CR; the
            // state line then reports alarm=9.
            client.Send("rm 9\r\nstate\nbogus\n");
            QCOMPARE(client.Line(), QByteArray("ok"));
            QCOMPARE(client.Line(), QByteArray("ok"));
            QCOMPARE(client.Line(), QByteArray("ok @01 position=0 status=48 alarm=9 origin=0 "
                                               "servo=1 busy=0"));
            QCOMPARE(client.Line(), QByteArray("error: unknown command 'bogus'"));
            // Silence count 2 shows that the first line took effect.
            QCOMPARE(one.FaultRemaining(Fault::Silence), 2);
            // A line without end that grows too long ends the connection.
            client.Send(QByteArray(2000, 'x'));
            QCOMPARE(client.Line(), QByteArray("error: line too long"));
        }
        // The scope above closed the first client, so this checks that the server keeps accepting
        // after dropping a connection.
        ControlClient second(path);
        QVERIFY(second.Connected());
        second.Send("fault clear\n");
        QCOMPARE(second.Line(), QByteArray("ok"));
        // Stop must also remove the socket file it created.
        server.Stop();
        QVERIFY(!QFileInfo::exists(path));
    }

    // Start must fail with a message when the path holds a regular file, and leave its contents
    // untouched.
    void socketRefusesToReplaceAFile() {
        const QString path = dir_.filePath("not-a-socket");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        krnsim::VirtualBus bus;
        krnsim::ControlServer server(bus);
        std::string error;
        QVERIFY(!server.Start(path.toStdString(), &error));
        QVERIFY(!error.empty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    void programRunsTwoControllers() {
        const QString link = dir_.filePath("ttyKRN");
        const QString control = dir_.filePath("sim.sock");
        // Starts the simulator as a technician would, with a link name and a control socket in the
        // temporary directory.
        QProcess sim;
        sim.setProgram(Program());
        // Addresses go as decimal 1 and hex 0x5, in long and short form; a trailing -- with
        // nothing after it is accepted, unlike the bad-argument row.
        sim.setArguments({"--address", "1", "-a", "0x5",
                          "--setting-ini=" + dir_.filePath("setting.ini"), "--link", link,
                          "--control=" + control, "--"});
        sim.start();
        QVERIFY2(sim.waitForStarted(5000), qPrintable(sim.errorString()));
        // The first output line is the slave's path, and the link must point at it.
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
        const QString slave = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY(slave.startsWith("/dev/pts/"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), slave);

        {
            RawLine line(link.toStdString());
            QVERIFY(line.IsOpen());
            for (const int address : {1, 5}) {
                const Bytes reply = line.Exchange(Frame(address, 0x51));
                // 68 bytes: three header bytes, a 64-byte payload and the checksum.
                QCOMPARE(reply.size(), std::size_t(68));
                QCOMPARE(int(reply[1]), address);
                QCOMPARE(int(reply[3 + 6]), 200);  // STROKE from the given setting.ini
                // The last byte must equal the wrapped sum of all bytes before it.
                QCOMPARE(int(reply.back()), int(Sum(reply, reply.size() - 1)));
            }
            // Address 0 has no controller: its request goes unanswered.
            line.Send(Frame(0, 0x40));
            // Exchange does not purge, so a stray reply to address 0 would be read here; getting
            // address 1 back shows none came.
            QCOMPARE(int(line.Exchange(Frame(1, 0x45)).at(1)), 1);

            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(control), 5000);
            ControlClient client(control);
            QVERIFY(client.Connected());
            client.Send("@5 fault cmderror\n");
            QCOMPARE(client.Line(), QByteArray("ok"));
            // With cmderror at 5 the reply is a four-byte frame: length 4, address 5, 0x20 and
            // checksum 4 + 5 + 0x20 = 0x29.
            QCOMPARE(Hex(line.Exchange(Frame(5, 0x40))), Hex({4, 5, 0x20, 0x29}));
            // The fault was set without a count, so it applies once and the next request gets the
            // normal 10-byte reply.
            QCOMPARE(line.Exchange(Frame(5, 0x40)).size(), std::size_t(10));
        }

        // terminate sends SIGTERM; the program must exit normally with code 0 and remove both the
        // link and the socket.
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(control));
    }

    void programRefusesBadArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("address 16") << QStringList{"--address", "16"};
        // Hexadecimal as krnt20ctl reads it: 10 is past F, not ten.
        QTest::newRow("address 10") << QStringList{"-a", "10"};
        QTest::newRow("address of three digits") << QStringList{"--address=00A"};
        // 19200 is refused both after = and as a separate word.
        QTest::newRow("baud 19200 after =") << QStringList{"--baud=19200"};
        QTest::newRow("a flag with a value") << QStringList{"--realtime=1"};
        QTest::newRow("an argument after --") << QStringList{"--", "--address", "1"};
        // 0x10 is 16, one past the highest address F.
        QTest::newRow("address 0x10") << QStringList{"--address", "0x10"};
        QTest::newRow("address text") << QStringList{"--address", "one"};
        QTest::newRow("address missing") << QStringList{"--address"};
        QTest::newRow("baud 19200") << QStringList{"--baud", "19200"};
        QTest::newRow("type text") << QStringList{"--type", "A20"};
        QTest::newRow("unknown option") << QStringList{"--fast"};
    }
    void programRefusesBadArguments() {
        QFETCH(QStringList, arguments);
        QProcess sim;
        sim.start(Program(), arguments);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardOutput().isEmpty());  // no port was offered
    }
};

// A QCoreApplication without GUI, which Program needs for applicationDirPath.
QTEST_GUILESS_MAIN(SimControlTest)
#include "tst_simcontrol.moc"
