// krnt20ctl's write history against the virtual controller: a write keeps what it replaces with
// the differences, history lists it, revert brings the controller back (after checking its
// actuator type) and snapshot copies it out; a write whose read before it fails, or whose snapshot
// cannot be stored on a full disk, writes nothing.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../fullfilesystem.h"
#include "controlchannel.h"
#include "ctlrun.h"
#include "virtualbus.h"

namespace {

using krn::test::Ctl;
using Run = krn::test::CtlRun;

constexpr int kAddress = 1;

}  // namespace

class TestCtlHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void writeListRevert();
    void revertRefusesAnotherControllerOrPlace();
    void failedReadStopsTheWrite();
    void fullStoreStopsTheWrite();

private:
    void Control(const char* line) {
        const std::string answer = krnsim::RunControlCommand(*bus_, line);
        QVERIFY2(answer == "ok", answer.c_str());
    }
    QStringList At() const {
        return {QStringLiteral("--port"), port_, QStringLiteral("--address"),
                QString::number(kAddress)};
    }
    QString File(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QString Folder() const { return data_.filePath(QStringLiteral("krnt20/snapshots")); }
    // The history as JSON, newest first.
    QJsonArray History(const QStringList& filter = {}) {
        const Run r = Ctl(QStringList{"history", "--json"} + filter);
        if (r.exitCode != 0) {
            qWarning("history: %s", qPrintable(r.err));
            return {};
        }
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        return o["format"].toString() == QLatin1String("krnt20-history") ? o["entries"].toArray()
                                                                         : QJsonArray{};
    }
    // The writes the controller saw since the frames were last cleared.
    int Writes() const {
        int writes = 0;
        for (const krnsim::FrameRecord& f : bus_->Frames()) {
            writes += !f.fromController && f.bytes.size() > 2 &&
                              (f.bytes[2] == 0x60 || f.bytes[2] == 0x61)
                          ? 1
                          : 0;
        }
        return writes;
    }
    // a.krd: what the controller holds at the start; b.krd: the same with the stroke and the
    // speed of point 2 changed.
    void MakeDocuments();

    std::unique_ptr<krnsim::VirtualBus> bus_;
    krnsim::VirtualController* controller_ = nullptr;
    std::array<std::uint8_t, 64> initialParams_{};
    std::array<std::array<std::uint8_t, 16>, 31> initialPoints_{};
    QString port_;
    QTemporaryDir dir_;
    QTemporaryDir data_;  // XDG_DATA_HOME of every krnt20ctl run
};

void TestCtlHistory::initTestCase() {
    QVERIFY(data_.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
    bus_ = std::make_unique<krnsim::VirtualBus>();
    controller_ = &bus_->AddController(kAddress, 111);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    port_ = QString::fromStdString(bus_->SlavePath());
    initialParams_ = controller_->ParamBlock();
    for (int n = 1; n <= 31; ++n) {
        initialPoints_[static_cast<size_t>(n - 1)] = controller_->PointRecord(n);
    }
}

void TestCtlHistory::cleanupTestCase() {
    bus_.reset();
}

void TestCtlHistory::init() {
    controller_->ClearFaults();
    controller_->SetParamBlock(initialParams_);
    for (int n = 1; n <= 31; ++n) {
        controller_->SetPointRecord(n, initialPoints_[static_cast<size_t>(n - 1)]);
    }
    QVERIFY(QDir(Folder()).removeRecursively());
    bus_->ClearFrames();
}

void TestCtlHistory::MakeDocuments() {
    QCOMPARE(Ctl(At() + QStringList{"read", File("a.krd")}).exitCode, 0);
    Run r = Ctl({"export", File("a.krd")});
    QCOMPARE(r.exitCode, 0);
    QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QJsonObject params = doc["parameters"].toObject();
    params["STROKE"] = 1400;
    doc["parameters"] = params;
    QJsonArray points = doc["points"].toArray();
    QJsonObject point2 = points[1].toObject();
    point2["mode"] = 65;
    point2["speed"] = 77;
    points[1] = point2;
    doc["points"] = points;
    QFile json(File("b.json"));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(doc).toJson());
    json.close();
    QCOMPARE(Ctl({"import", File("b.json"), File("b.krd")}).exitCode, 0);
    bus_->ClearFrames();
}

void TestCtlHistory::writeListRevert() {
    MakeDocuments();
    Run r = Ctl(At() + QStringList{"write", File("b.krd")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    // One entry for the write of both halves, with what it replaced and what it wrote.
    QJsonArray entries = History();
    QCOMPARE(entries.size(), 1);
    const QJsonObject write = entries[0].toObject();
    const int id = write["id"].toInt();
    QCOMPARE(write["kind"].toString(), QStringLiteral("both"));
    QCOMPARE(write["port"].toString(), port_);
    QCOMPARE(write["address"].toString(), QStringLiteral("01"));
    QCOMPARE(write["actuator"].toInt(), 111);
    QVERIFY(write["parameters"].toBool() && write["points"].toBool());
    QCOMPARE(write["path"].toString(), File("b.krd"));
    QVERIFY(QFile::exists(write["file"].toString()));
    const QJsonArray differences = write["differences"].toArray();
    const QJsonObject stroke{{QStringLiteral("what"), QStringLiteral("ストローク")},
                             {QStringLiteral("before"), QStringLiteral("145.0 mm")},
                             {QStringLiteral("after"), QStringLiteral("140.0 mm")}};
    QVERIFY2(differences.contains(QJsonValue(stroke)),
             QJsonDocument(differences).toJson().constData());
    bool speed = false;
    for (const QJsonValue& d : differences) {
        speed = speed || (d["what"].toString() == QStringLiteral("ポイント 02 速度(%)") &&
                          d["after"].toString() == QStringLiteral("77"));
    }
    QVERIFY(speed);
    QCOMPARE(Ctl(At() + QStringList{"verify", File("a.krd")}).exitCode, 1);

    // Back to what the controller held before the write.
    r = Ctl({"revert", QString::number(id)});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = Ctl(At() + QStringList{"verify", File("a.krd")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));

    // The revert kept what it replaced too: the newest entry, and it holds b's data.
    entries = History();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].toObject()["kind"].toString(), QStringLiteral("revert"));
    QCOMPARE(entries[1].toObject()["id"].toInt(), id);
    QCOMPARE(Ctl({"snapshot", QString::number(entries[0].toObject()["id"].toInt()), File("c.krd")})
                 .exitCode,
             0);
    QCOMPARE(Ctl(At() + QStringList{"verify-params", File("c.krd")}).exitCode, 1);
    QCOMPARE(Ctl({"snapshot", QString::number(id), File("c.krd")}).exitCode, 0);
    QCOMPARE(Ctl(At() + QStringList{"verify", File("c.krd")}).exitCode, 0);

    // Filters and the plain listing.
    QCOMPARE(History({"--address", "5"}).size(), 0);
    QCOMPARE(History({"--address", "1", "--port", port_}).size(), 2);
    r = Ctl({"history"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QString::number(id) + u'\t'), qPrintable(lines[1]));
    QCOMPARE(Ctl({"snapshot", "999", File("d.krd")}).exitCode, 2);
}

void TestCtlHistory::revertRefusesAnotherControllerOrPlace() {
    MakeDocuments();
    QCOMPARE(Ctl(At() + QStringList{"write-params", File("b.krd")}).exitCode, 0);
    const QJsonArray entries = History();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].toObject()["kind"].toString(), QStringLiteral("parameters"));
    QVERIFY(!entries[0].toObject()["points"].toBool());
    const QString id = QString::number(entries[0].toObject()["id"].toInt());

    // Another address than the snapshot's is refused before anything is sent.
    bus_->ClearFrames();
    Run r = Ctl({"--address", "5", "revert", id});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(bus_->Frames().empty());

    // A controller of another actuator type there now: nothing is written.
    Control("@1 param 0 110");
    bus_->ClearFrames();
    r = Ctl({"revert", id});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("actuator type 110")), qPrintable(r.err));
    QCOMPARE(Writes(), 0);
    QCOMPARE(History().size(), 1);
}

void TestCtlHistory::failedReadStopsTheWrite() {
    MakeDocuments();
    const auto before = controller_->ParamBlock();
    // The controller refuses the first request: the read before the write.
    Control("@1 fault cmderror 1");
    Run r = Ctl(At() + QStringList{"write", File("b.krd")});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("書込前の読出しに失敗しました。")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("--no-snapshot")), qPrintable(r.err));
    QCOMPARE(Writes(), 0);
    QCOMPARE(controller_->ParamBlock(), before);
    QCOMPARE(History().size(), 0);

    // Single halves and restore stop the same way.
    Control("@1 fault cmderror 1");
    r = Ctl(At() + QStringList{"write-points", File("b.krd")});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(Writes(), 0);

    // Told to, it writes without a snapshot.
    Control("@1 fault cmderror 1");
    r = Ctl(At() + QStringList{"--no-snapshot", "write-params", File("b.krd")});
    QCOMPARE(r.exitCode, 3);  // --no-snapshot: the refused request is the write itself
    r = Ctl(At() + QStringList{"write", "--no-snapshot", File("b.krd")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(controller_->ParamBlock() != before);
    QCOMPARE(History().size(), 0);
}

void TestCtlHistory::fullStoreStopsTheWrite() {
    krn::test::SmallFileSystem fs;
    if (!fs.Mounted()) {
        QSKIP(qPrintable(fs.Why()));
    }
    MakeDocuments();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), fs.Path());
    QCOMPARE(Ctl(At() + QStringList{"write-params", File("b.krd")}, env).exitCode, 0);
    const QString index = fs.FilePath(QStringLiteral("krnt20/snapshots/history.jsonl"));
    QFile file(index);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray oldIndex = file.readAll();
    file.close();
    QVERIFY(fs.Fill());

    bus_->ClearFrames();
    const auto before = controller_->ParamBlock();
    const Run r = Ctl(At() + QStringList{"write", File("a.krd")}, env);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("書込前のデータを書込履歴に保存できませんでした。\n"
                                           "ディスクの空き容量が足りません。")),
             qPrintable(r.err));
    QCOMPARE(Writes(), 0);
    QCOMPARE(controller_->ParamBlock(), before);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), oldIndex);
    // Nothing half-written is left in the store.
    QCOMPARE(QDir(fs.FilePath(QStringLiteral("krnt20/snapshots")))
                 .entryList({QStringLiteral("*.krd")}, QDir::Files)
                 .size(),
             1);
}

QTEST_GUILESS_MAIN(TestCtlHistory)
#include "tst_ctlhistory.moc"
