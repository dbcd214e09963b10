// The traffic monitor window on a link to the virtual controller: a read of the parameters and
// points with a bad checksum, a silent controller and resend requests shows every try frame by
// frame and counts it; polling frames can be left out of the table and are still counted; pause,
// the address filter, clearing and saving; the table keeps the newest 10,000 frames and follows
// the newest unless scrolled up.
//
// With KRN_TRAFFIC_SCREENSHOT set to a file name, picture() saves the window there during such a
// read (run it under a real X server for the picture of the README).
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "link/commands.h"
#include "link/commlink.h"
#include "operation/trafficmodel.h"
#include "operation/trafficmonitordlg.h"
#include "virtualbus.h"

using namespace krn;
using Dlg = CTrafficMonitorDlg;

namespace {

constexpr int kAddress = 1;
constexpr int kOtherAddress = 2;

QString Cell(const QAbstractItemModel* model, int row, int column) {
    return model->index(row, column).data().toString();
}

// A request and its reply as the link reports them.
std::vector<FrameEvent> Exchange(std::uint8_t command, bool poll) {
    FrameEvent sent;
    sent.timeUs = FrameClockMicros();
    sent.address = kAddress;
    sent.command = command;
    sent.poll = poll;
    sent.length = 4;
    sent.bytes = {0x02, kAddress, command, 0x00};
    FrameEvent received = sent;
    received.direction = FrameDirection::Received;
    return {sent, received};
}

std::vector<FrameEvent> Exchanges(std::initializer_list<std::pair<std::uint8_t, bool>> list) {
    std::vector<FrameEvent> out;
    for (const auto& [command, poll] : list) {
        const std::vector<FrameEvent> pair = Exchange(command, poll);
        out.insert(out.end(), pair.begin(), pair.end());
    }
    return out;
}

}  // namespace

class TestTrafficMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void transferWithFaultsFrameByFrame();
    void pollingCountedNotListed();
    void untickingHidesListedAndWaitingPolls();
    void pauseFilterClearAndSave();
    void keepsTheNewestAndFollowsThem();
    void picture();

private:
    void OpenLink(int address = kAddress);
    int Read(std::uint8_t command, std::uint8_t first, int dataLength);

    std::unique_ptr<krnsim::VirtualBus> bus_;
    std::unique_ptr<CCommLink> link_;
    QPointer<Dlg> dlg_;
};

void TestTrafficMonitor::init() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    bus_->AddController(kAddress);
    bus_->AddController(kOtherAddress);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    link_ = std::make_unique<CCommLink>(nullptr);
    dlg_ = new Dlg(*link_);
    dlg_->show();
}

void TestTrafficMonitor::cleanup() {
    delete dlg_.data();
    link_.reset();
    bus_.reset();
}

void TestTrafficMonitor::OpenLink(int address) {
    LinkSettings s;
    s.rxTimeout = 100;
    s.enableWait = 0;
    s.cmdWait = 0;
    s.address = address;
    link_->SetSettings(s);
    link_->SetPortName(QString::fromStdString(bus_->SlavePath()));
    link_->SetPolling(false);
    QVERIFY(link_->OpenLink());
}

int TestTrafficMonitor::Read(std::uint8_t command, std::uint8_t first, int dataLength) {
    std::uint8_t reply[kMaxFrameLength] = {};
    return link_->Request(command, &first, command == CMD_READ_POINTS ? 1 : 0, reply, dataLength);
}

// The frames of a read of the parameters and the points (what the document's read sends), with
// a bad checksum on the first reply, two silent tries and two resend requests.
void TestTrafficMonitor::transferWithFaultsFrameByFrame() {
    OpenLink();
    krnsim::VirtualController* c = bus_->At(kAddress);
    c->SetFault(krnsim::Fault::BadChecksum);
    QCOMPARE(Read(CMD_READ_PARAMS, 0, kParamBlockLength), kLinkOk);
    c->SetFault(krnsim::Fault::Silence, 2);
    QCOMPARE(Read(CMD_READ_POINTS, 1, kPointsPerFrame * kPointRecordSize), kLinkOk);
    c->SetFault(krnsim::Fault::Resend, 2);
    QCOMPARE(Read(CMD_READ_POINTS, 16, kPointsPerFrame * kPointRecordSize), kLinkOk);
    QCOMPARE(Read(CMD_READ_POINTS, 31, kPointsPerFrame * kPointRecordSize), kLinkOk);
    QTRY_COMPARE(dlg_->Model()->rowCount(), 4 + 6 + 6 + 2);

    const CTrafficModel* m = dlg_->Model();
    using M = CTrafficModel;
    struct Expected {
        const char16_t* direction;
        const char16_t* command;
        const char16_t* status;
        const char16_t* remark;  // the remark starts with it
    };
    const Expected rows[] = {
        {u"送信", u"CMD_READ_PARAMS", u"", u""},
        {u"受信", u"CMD_READ_PARAMS", u"00", u""},  // + the checksum, below
        {u"送信", u"CMD_READ_PARAMS", u"", u"リトライ 1"},
        {u"受信", u"CMD_READ_PARAMS", u"00", u"リトライ 1, "},
        {u"送信", u"CMD_READ_POINTS", u"", u"ポイント 1 から"},
        {u"受信", u"CMD_READ_POINTS", u"", u"応答なし"},
        {u"送信", u"CMD_READ_POINTS", u"", u"リトライ 1, ポイント 1 から"},
        {u"受信", u"CMD_READ_POINTS", u"", u"リトライ 1, "},
        {u"送信", u"CMD_READ_POINTS", u"", u"リトライ 2, ポイント 1 から"},
        {u"受信", u"CMD_READ_POINTS", u"00", u"リトライ 2, "},
        {u"送信", u"CMD_READ_POINTS", u"", u"ポイント 16 から"},
        {u"受信", u"CMD_READ_POINTS", u"10 再送要求", u""},
        {u"送信", u"CMD_READ_POINTS", u"", u"再送 1, ポイント 16 から"},
        {u"受信", u"CMD_READ_POINTS", u"10 再送要求", u"再送 1, "},
        {u"送信", u"CMD_READ_POINTS", u"", u"再送 2, ポイント 16 から"},
        {u"受信", u"CMD_READ_POINTS", u"00", u"再送 2, "},
    };
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        const Expected& e = rows[row];
        QCOMPARE(Cell(m, row, M::kDirection), QString::fromUtf16(e.direction));
        QCOMPARE(Cell(m, row, M::kAddress), QStringLiteral("01"));
        QCOMPARE(Cell(m, row, M::kCommand), QString::fromUtf16(e.command));
        QCOMPARE(Cell(m, row, M::kStatus), QString::fromUtf16(e.status));
        const QString remark = QString::fromUtf16(e.remark);
        QVERIFY2(remark.isEmpty() || Cell(m, row, M::kRemark).startsWith(remark),
                 qPrintable(QStringLiteral("row %1: %2").arg(row).arg(Cell(m, row, M::kRemark))));
    }
    QVERIFY(Cell(m, 1, M::kRemark).contains(QStringLiteral("チェックサム")));
    QVERIFY(Cell(m, 3, M::kRemark).contains(QStringLiteral("パラメータ 32 語, 種別コード 111")));
    QVERIFY(Cell(m, 5, M::kRemark).startsWith(QStringLiteral("応答なし (受信タイムアウト)")));
    QCOMPARE(Cell(m, 5, M::kBytes), QString());
    QVERIFY(Cell(m, 9, M::kRemark).contains(QStringLiteral("ポイント 1～15 (15 件)")));
    QCOMPARE(Cell(m, 0, M::kBytes), QStringLiteral("04 01 51 56"));
    // The bad reply and the tries it caused stand out.
    QVERIFY(m->index(1, M::kRemark).data(Qt::ForegroundRole).isValid());
    QVERIFY(m->index(2, M::kRemark).data(Qt::ForegroundRole).isValid());
    QVERIFY(!m->index(0, M::kRemark).data(Qt::ForegroundRole).isValid());

    QCOMPARE(dlg_->FigureText(Dlg::kRequests), QStringLiteral("4"));
    QCOMPARE(dlg_->FigureText(Dlg::kRetries), QStringLiteral("3"));
    QCOMPARE(dlg_->FigureText(Dlg::kResendRequests), QStringLiteral("2"));
    QCOMPARE(dlg_->FigureText(Dlg::kTimeouts), QStringLiteral("2"));
    QCOMPARE(dlg_->FigureText(Dlg::kChecksumErrors), QStringLiteral("1"));
    QCOMPARE(dlg_->FigureText(Dlg::kAlarmQueries), QStringLiteral("0"));
    QCOMPARE(dlg_->FigureText(Dlg::kDropped), QStringLiteral("0"));
    QTableWidget* times = dlg_->ReplyTimes();
    QCOMPARE(times->rowCount(), 1);
    QCOMPARE(times->item(0, 0)->text(), QStringLiteral("01"));
    QCOMPARE(times->item(0, 1)->text(), QStringLiteral("6"));  // every complete reply
}

// The picture of the README: the window in the program's font while the I/O monitor polls (its
// frames counted, not listed) and a read of the parameters and points meets the three faults.
void TestTrafficMonitor::picture() {
    const QString shot = qEnvironmentVariable("KRN_TRAFFIC_SCREENSHOT");
    if (shot.isEmpty()) {
        QSKIP("KRN_TRAFFIC_SCREENSHOT names no file");
    }
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QApplication::setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    delete dlg_.data();
    dlg_ = new Dlg(*link_);
    dlg_->show();
    dlg_->SetShowPolling(false);
    OpenLink();
    link_->SetPolling(true);
    QTRY_VERIFY(dlg_->Statistics().Totals().polls >= 40);
    link_->SetPolling(false);
    krnsim::VirtualController* c = bus_->At(kAddress);
    c->SetFault(krnsim::Fault::BadChecksum);
    QCOMPARE(Read(CMD_READ_PARAMS, 0, kParamBlockLength), kLinkOk);
    c->SetFault(krnsim::Fault::Silence, 2);
    QCOMPARE(Read(CMD_READ_POINTS, 1, kPointsPerFrame * kPointRecordSize), kLinkOk);
    c->SetFault(krnsim::Fault::Resend, 2);
    QCOMPARE(Read(CMD_READ_POINTS, 16, kPointsPerFrame * kPointRecordSize), kLinkOk);
    QCOMPARE(Read(CMD_READ_POINTS, 31, kPointsPerFrame * kPointRecordSize), kLinkOk);
    link_->SetPolling(true);
    QTRY_COMPARE(dlg_->Model()->rowCount(), 18);
    QTest::qWait(300);
    QVERIFY(dlg_->grab().save(shot));
}

void TestTrafficMonitor::pollingCountedNotListed() {
    OpenLink();
    dlg_->SetShowPolling(false);
    link_->SetPolling(true);
    QTRY_VERIFY(dlg_->Statistics().Totals().polls >= 5);
    QCOMPARE(Read(CMD_VERSION, 0, kVersionLength), kLinkOk);
    link_->SetPolling(false);
    QTRY_VERIFY(dlg_->Model()->rowCount() >= 2);
    // Only the request is listed; every polling frame is counted.
    QCOMPARE(dlg_->Model()->rowCount(), 2);
    QCOMPARE(Cell(dlg_->Model(), 0, CTrafficModel::kCommand), QStringLiteral("CMD_VERSION"));
    const CLinkStatistics::Counts& c = dlg_->Statistics().Totals();
    QCOMPARE(c.requests, c.polls + 1);
    QCOMPARE(dlg_->HiddenPolls(), c.frames - 2);
    QVERIFY(
        dlg_->findChild<QLabel*>(QStringLiteral("footer"))
            ->text()
            .contains(QStringLiteral("非表示のポーリング %1 フレーム").arg(dlg_->HiddenPolls())));
}

// Unticking "ポーリングを表示" also hides the polls already in the table and drops those
// waiting while paused, so that resuming lists what the user paused for; ticking it again
// brings the listed ones back.
void TestTrafficMonitor::untickingHidesListedAndWaitingPolls() {
    dlg_->Accept(Exchanges({{CMD_VERSION, false}, {CMD_IO_STATE, true}}));
    QCOMPARE(dlg_->Listed()->rowCount(), 4);
    dlg_->SetPaused(true);
    dlg_->Accept(Exchanges({{CMD_IO_STATE, true}, {CMD_READ_PARAMS, false}, {CMD_IO_STATE, true}}));
    QCOMPARE(dlg_->WaitingWhilePaused(), 6);

    dlg_->SetShowPolling(false);
    QCOMPARE(dlg_->Listed()->rowCount(), 2);
    QCOMPARE(Cell(dlg_->Listed(), 0, CTrafficModel::kCommand), QStringLiteral("CMD_VERSION"));
    QCOMPARE(dlg_->WaitingWhilePaused(), 2);
    QCOMPARE(dlg_->HiddenPolls(), 4);
    dlg_->SetPaused(false);
    QCOMPARE(dlg_->Listed()->rowCount(), 4);
    QCOMPARE(Cell(dlg_->Listed(), 3, CTrafficModel::kCommand), QStringLiteral("CMD_READ_PARAMS"));
    // A save writes what is listed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    QString error;
    QVERIFY2(dlg_->SaveTo(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromUtf8(file.readAll()).contains(QStringLiteral("CMD_IO_STATE")));

    dlg_->SetShowPolling(true);
    QCOMPARE(dlg_->Listed()->rowCount(), 6);
    QCOMPARE(Cell(dlg_->Listed(), 2, CTrafficModel::kCommand), QStringLiteral("CMD_IO_STATE"));
}

void TestTrafficMonitor::pauseFilterClearAndSave() {
    OpenLink();
    dlg_->SetPaused(true);
    QCOMPARE(Read(CMD_VERSION, 0, kVersionLength), kLinkOk);
    QTRY_COMPARE(dlg_->WaitingWhilePaused(), 2);
    QCOMPARE(dlg_->Model()->rowCount(), 0);
    QCOMPARE(dlg_->FigureText(Dlg::kRequests), QStringLiteral("1"));  // counted meanwhile
    dlg_->SetPaused(false);
    QCOMPARE(dlg_->Model()->rowCount(), 2);
    QCOMPARE(dlg_->WaitingWhilePaused(), 0);

    link_->SetAddress(kOtherAddress);
    QCOMPARE(Read(CMD_VERSION, 0, kVersionLength), kLinkOk);
    QTRY_COMPARE(dlg_->Model()->rowCount(), 4);
    dlg_->SetAddressFilter(kOtherAddress);
    QCOMPARE(dlg_->Listed()->rowCount(), 2);
    QCOMPARE(Cell(dlg_->Listed(), 1, CTrafficModel::kAddress), QStringLiteral("02"));

    // Saved: the listed frames as trace lines, then the statistics.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    QString error;
    QVERIFY2(dlg_->SaveTo(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines[0], dlg_->Model()->TraceLineAt(2));
    QCOMPARE(lines[1], dlg_->Model()->TraceLineAt(3));
    QVERIFY(lines[1].contains(QStringLiteral(" 受信 ")));
    QVERIFY(lines[1].contains(QStringLiteral("| 02 CMD_VERSION 状態 00")));
    QVERIFY(lines.contains(QStringLiteral("# 要求 2")));
    QVERIFY(!dlg_->SaveTo(dir.filePath(QStringLiteral("no/such/folder/t.txt")), &error));
    QCOMPARE(error,
             QStringLiteral("ファイルに書き込めませんでした。保存先のフォルダが見つかりません。"));

    // Clearing empties the table, not the statistics.
    dlg_->SetAddressFilter(Dlg::kAllAddresses);
    QCOMPARE(dlg_->Listed()->rowCount(), 4);
    dlg_->ClearFrames();
    QCOMPARE(dlg_->Model()->rowCount(), 0);
    QCOMPARE(dlg_->FigureText(Dlg::kRequests), QStringLiteral("2"));
}

void TestTrafficMonitor::keepsTheNewestAndFollowsThem() {
    dlg_->resize(900, 400);
    auto batch = [n = dlg_->OriginUs()](int count) mutable {
        std::vector<FrameEvent> frames(static_cast<std::size_t>(count));
        for (FrameEvent& f : frames) {
            f.address = 3;
            f.command = CMD_POSITION;
            f.timeUs = ++n;
            f.length = 4;
            f.bytes = {4, 3, CMD_POSITION, 4 + 3 + CMD_POSITION};
        }
        return frames;
    };
    dlg_->Accept(batch(CTrafficModel::kMaxRows - 5));
    dlg_->Accept(batch(50));
    QCOMPARE(dlg_->Model()->rowCount(), CTrafficModel::kMaxRows);
    // The 45 oldest went; the first row is now frame 46.
    QCOMPARE(Cell(dlg_->Model(), 0, CTrafficModel::kTime).right(6), QStringLiteral("000046"));
    QCOMPARE(dlg_->FigureText(Dlg::kRequests), QString::number(CTrafficModel::kMaxRows + 45));

    QScrollBar* scroll = dlg_->Table()->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
    // Scrolled up, the view stays where the user put it.
    scroll->setValue(scroll->maximum() / 2);
    const int where = scroll->value();
    dlg_->Accept(batch(10));
    QCOMPARE(scroll->value(), where);
    // Back at the end, it follows again.
    scroll->setValue(scroll->maximum());
    dlg_->Accept(batch(10));
    QCOMPARE(scroll->value(), scroll->maximum());
    QCOMPARE(Cell(dlg_->Model(), CTrafficModel::kMaxRows - 1, CTrafficModel::kTime).right(6),
             QString::number(CTrafficModel::kMaxRows + 65).rightJustified(6, QLatin1Char('0')));
}

QTEST_MAIN(TestTrafficMonitor)
#include "tst_trafficmonitor.moc"
