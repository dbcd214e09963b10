// The document's transfers against the virtual controller over a pseudo-terminal, through the real
// communication thread and the headless main window: round trips, the frames on the wire, verify
// mismatches, short replies from a scripted far end, a table of faults, the tool-bar commands with
// their boxes and flags, the start-up read and the warnings about unwritten edits.
#include <QtTest>
#include <algorithm>
#include <memory>

#include "data/krnt20doc.h"
#include "data/prompts.h"
#include "link/commandcodes.h"
#include "link/commlink.h"
#include "messagequeue.h"
#include "ptypeer.h"
#include "session/headlessframe.h"
#include "virtualbus.h"

using namespace krn;
using namespace std::chrono_literals;
using Transfer = CKrnT20Doc::Transfer;
using Outcome = CKrnT20Doc::TransferOutcome;

namespace {

// Two hex digits in the tool-bar questions: the rows of toolBarCommands_data expect the question
// text to name the controller as 0A.
constexpr int kAddress = 0x0A;

// Message boxes as the test answers and records them.
class ScriptedPrompts : public IPrompts {
public:
    // One recorded box; the defaulted equality compares kind, text and details together, so
    // QCOMPARE and QList::contains match whole boxes.
    struct Box {
        Box(QString k, QString t, QString d = {})
            : kind(std::move(k)), text(std::move(t)), details(std::move(d)) {}
        QString kind;  // "question", "warning question", "information", "warning"
        QString text;
        QString details;  // a warning's details
        bool operator==(const Box&) const = default;
    };

    // Returned by Question; declinedCommandSendsNothing sets it to false so that every transfer
    // command is declined at its first question.
    bool answer = true;         // to every question
    // Returned by WarningQuestion only; writeAsksAboutAShortControllerTiming sets it per row to
    // accept or refuse the write.
    bool warningAnswer = true;  // to every question with the warning icon
    // In the order shown: a tool-bar command adds its question first and its result box second,
    // which is why the tests read boxes[1] and boxes[3].
    QList<Box> boxes;

    // Records the box before answering, so a declined question still counts in boxes.
    bool Question(const QString& text) override {
        boxes.append({QStringLiteral("question"), text});
        return answer;
    }
    bool WarningQuestion(const QString& text) override {
        boxes.append({QStringLiteral("warning question"), text});
        return warningAnswer;
    }
    void Information(const QString& text) override {
        boxes.append({QStringLiteral("information"), text});
    }
    // Warning and WarningWithDetails both record the kind "warning"; only the details, empty for
    // the first, tell them apart.
    void Warning(const QString& text) override { boxes.append({QStringLiteral("warning"), text}); }
    void WarningWithDetails(const QString& text, const QString& details) override {
        boxes.append({QStringLiteral("warning"), text, details});
    }
};

// One call to the frame's progress observer; roundTrip compares whole lists of these steps.
struct ProgressStep {
    CHeadlessFrame::ProgressCall call;
    QString text;
    int value;
    bool operator==(const ProgressStep&) const = default;
};

// Everything a failed read must leave alone.
struct DocState {
    // Taken by value, so a snapshot made before a transfer is unaffected by anything the transfer
    // does to the document.
    CParamData params;
    CParamData undoParams;
    PointTable points;
    PointTable undoPoints;
    bool undoAvailable;
    bool modified;
    bool operator==(const DocState&) const = default;
};

// Copies both the live data and the undo copy, plus the two flags, so one comparison checks all
// that a failed transfer must leave alone.
DocState StateOf(const CKrnT20Doc& doc) {
    return {doc.params,     doc.undoParams,    doc.points,
            doc.undoPoints, doc.undoAvailable, doc.IsModified()};
}

// A document whose every field differs from the controller's start: signed slots negative, each
// point with its own values and a comment.
void FillDocument(CKrnT20Doc& doc) {
    // On the wire -10 becomes the word 0xFFF6, sent low byte first as F6 FF, which roundTrip
    // checks.
    doc.params[SOFTLIMIT_MINUS] = -10;
    doc.params[ORGSHIFT] = -250;
    doc.params[STROKE] = 1234;
    doc.params[ORGSPEED] = 65000;
    // verifyMismatch adds 0x10000 to this, giving 65543 in the document while the controller keeps
    // the low 16 bits, 7.
    doc.params[COMMTIMING] = 7;
    doc.params[MOTOR_DIRECTION] = 1;
    // Eleven modes cycle through the 31 points (i % 11), so point 12 (i = 11) again gets 'A'; the
    // last entry, 255, is a value outside the letters.
    static constexpr quint32 kModes[] = {'A', 'I', 'O', 'C', 'G', 'H', 'J', 'K', 'L', 'M', 255};
    for (int i = 0; i < kPointCount; ++i) {
        CPointData& p = doc.points[static_cast<size_t>(i)];
        p.mode = kModes[i % std::size(kModes)];
        // Stepping by 7919 gives each point a distinct move amount, from -100000 for point 1
        // upward.
        p.moveAmount = -100000 + i * 7919;
        // Point 4 (i = 3) gets speed 13; the "wide speed" row adds 256, giving the 269 shown in
        // its details.
        p.speed = static_cast<quint32>(10 + i);
        p.gripForce = static_cast<quint32>(90 - i);
        // Point 7 (i = 6) gets -66, shown as -0.66 in verifyMismatch's details; flipping the low
        // bit of its low byte in the controller makes -65.
        p.zonRange1 = -i * 11;
        p.zonRange2 = i * 100003;
        // Comments stay in the document: roundTrip and shortReplies show that a read brings none
        // back and a verify ignores them.
        p.comment = QByteArray("point ") + QByteArray::number(i + 1);
    }
}

// The requests the bus saw, as (command, first payload byte).
QList<QPair<int, int>> Requests(const krnsim::VirtualBus& bus) {
    // Frames from the controller are skipped; a request of exactly four bytes reports -1 as its
    // first payload byte.
    QList<QPair<int, int>> out;
    for (const krnsim::FrameRecord& f : bus.Frames()) {
        if (!f.fromController && f.bytes.size() >= 4) {
            out.append({f.bytes[2], f.bytes.size() > 4 ? f.bytes[3] : -1});
        }
    }
    return out;
}

// Counts by message id only; the parameter is ignored, so UM_COMM_ERROR counts every error code
// together.
int CountMessages(const std::vector<Message>& messages, int message) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const Message& m) { return m.message == message; }));
}

}  // namespace

// Each test gets a fresh bus, link, frame and document from init, so faults and flags set by one
// test never reach the next.
class TestTransfers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void roundTrip();
    void pointWriteFrames();
    void verifyMismatch_data();
    void verifyMismatch();
    void parameterWord();
    void shortReplies();
    void faults_data();
    void faults();
    void onlineLinkStaysOnline();
    void toolBarCommands_data();
    void toolBarCommands();
    void declinedCommandSendsNothing();
    void writeAsksAboutAShortControllerTiming_data();
    void writeAsksAboutAShortControllerTiming();
    void startUpRead_data();
    void startUpRead();
    void warnUnwrittenEdits_data();
    void warnUnwrittenEdits();

    void timingAdjustment_data();
    void timingAdjustment();

private:
    // Applies link settings and re-points the link at the bus; the faults test and
    // onlineLinkStaysOnline call it again to shorten timeouts.
    void UseLink(int rxTimeoutMs, int retryMax, int resendMax);

    std::unique_ptr<krnsim::VirtualBus> bus_;
    // Borrowed from bus_ and valid only while bus_ lives; cleanup resets bus_ last.
    krnsim::VirtualController* controller_ = nullptr;
    // Collects what the link posts; the link gets its address in init, and sink_ is declared
    // before link_ so it is destroyed after it.
    MessageQueue sink_;
    std::unique_ptr<CCommLink> link_;
    std::unique_ptr<CHeadlessFrame> frame_;
    ScriptedPrompts prompts_;
    QList<ProgressStep> progress_;
    std::unique_ptr<CKrnT20Doc> doc_;
};

// Order matters: the bus must be started before the link takes its slave path, the frame needs the
// link, and the document attaches to the frame last.
void TestTransfers::init() {
    bus_ = std::make_unique<krnsim::VirtualBus>();
    controller_ = &bus_->AddController(kAddress);
    std::string error;
    QVERIFY2(bus_->Start(&error), error.c_str());
    sink_.Clear();
    link_ = std::make_unique<CCommLink>(&sink_);
    // A one-second receive timeout with 3 retries and 10 resends; faults drops these to 300 ms, 1
    // and 1 so failing rows end sooner.
    UseLink(1000, 3, 10);
    frame_ = std::make_unique<CHeadlessFrame>(*link_);
    progress_.clear();
    frame_->SetProgressObserver(
        [this](CHeadlessFrame::ProgressCall call, const QString& text, int value) {
            progress_.append({call, text, value});
        });
    // Resets both answers to true and empties boxes, since the object itself outlives the tests.
    prompts_ = ScriptedPrompts();
    doc_ = std::make_unique<CKrnT20Doc>();
    doc_->OnNewDocument(111);
    doc_->AttachFrame(frame_.get(), &prompts_);
}

// Reverse of the construction order: the document points at the frame, the frame at the link, and
// the link at the bus's port.
void TestTransfers::cleanup() {
    doc_.reset();
    frame_.reset();
    link_.reset();
    bus_.reset();
}

// The link is closed between transfers, as in the desktop program: each transfer borrows it.
void TestTransfers::UseLink(int rxTimeoutMs, int retryMax, int resendMax) {
    LinkSettings s;
    s.rxTimeout = rxTimeoutMs;
    s.retryMax = retryMax;
    s.resendMax = resendMax;
    // No enable wait, so no transfer here pauses after its requests unless a test sets one.
    s.enableWait = 0;
    s.address = kAddress;
    link_->SetSettings(s);
    link_->SetPortName(QString::fromStdString(bus_->SlavePath()));
}

// Writes the filled document, checks the bytes the controller stored, then reads them into a
// second document and verifies the first against the controller.
void TestTransfers::roundTrip() {
    FillDocument(*doc_);
    QCOMPARE(doc_->WriteParameters(), 1);
    QCOMPARE(progress_,
             (QList<ProgressStep>{{CHeadlessFrame::ProgressCall::Show, "書込み中....", 100},
                                  {CHeadlessFrame::ProgressCall::Update, "", 100},
                                  {CHeadlessFrame::ProgressCall::Close, "", 0}}));
    QCOMPARE(doc_->WritePoints(), 1);
    // A write only reads the document, so no undo snapshot appears and the document is not marked
    // as modified.
    QVERIFY(!doc_->undoAvailable);  // writing changes nothing in the document
    // The write borrowed the closed link: afterwards it is closed again and polling is back on.
    QVERIFY(!link_->IsLinkOpen());
    QVERIFY(link_->IsPolling());

    // On the wire: signed slots as two's complement words, word 18 zero, point 1 as a record.
    const auto block = controller_->ParamBlock();
    // -10 as the 16-bit word 0xFFF6, low byte first.
    QCOMPARE(block[2 * SOFTLIMIT_MINUS], std::uint8_t{0xF6});
    QCOMPARE(block[2 * SOFTLIMIT_MINUS + 1], std::uint8_t{0xFF});
    QCOMPARE(block[2 * 18] | block[2 * 18 + 1], 0);
    const auto point1 = controller_->PointRecord(1);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(point1.data()), 16).toHex(),
             QByteArray("01416079feff0a5a0000000000000000"));

    // A second document reads back every value; comments do not travel.
    CKrnT20Doc other;
    // A different document type from doc_'s 111; the read still overwrites every parameter, so the
    // comparison below holds.
    other.OnNewDocument(110);
    other.AttachFrame(frame_.get(), &prompts_);
    other.points[4].comment = "kept only until the read";
    progress_.clear();
    QCOMPARE(other.ReadParameters(), 1);
    QCOMPARE(other.params, doc_->params);
    QCOMPARE(other.ReadPoints(), 1);
    // mid(3) skips the parameter read's three calls; the point updates 1, 16 and 31 follow the
    // block starts of 15, 15 and 1 points, then 100 ends.
    QCOMPARE(progress_.mid(3),
             (QList<ProgressStep>{{CHeadlessFrame::ProgressCall::Show, "読出し中....", 100},
                                  {CHeadlessFrame::ProgressCall::Update, "", 1},
                                  {CHeadlessFrame::ProgressCall::Update, "", 16},
                                  {CHeadlessFrame::ProgressCall::Update, "", 31},
                                  {CHeadlessFrame::ProgressCall::Update, "", 100},
                                  {CHeadlessFrame::ProgressCall::Close, "", 0}}));
    for (int i = 0; i < kPointCount; ++i) {
        // Compared without the comment, since the read brings none back.
        CPointData expected = doc_->points[static_cast<size_t>(i)];
        expected.comment.clear();
        QCOMPARE(other.points[static_cast<size_t>(i)], expected);
    }
    // A successful read marks the document modified and keeps the previous contents as its undo
    // copy.
    QVERIFY(other.IsModified());
    QVERIFY(other.undoAvailable);
    other.SwapUndo();  // the snapshot of the point read holds the comment
    QCOMPARE(other.points[4].comment, QByteArray("kept only until the read"));

    bool match = false;
    QCOMPARE(doc_->VerifyParameters(&match), 1);
    QVERIFY(match);
    match = false;
    QCOMPARE(doc_->VerifyPoints(&match), 1);
    QVERIFY(match);
    QVERIFY(!link_->IsLinkOpen());
    QVERIFY(link_->IsPolling());
}

// 31 points go out in blocks of 15, 15 and 1, so the frames are 15*16+4 = 244, 244 and 20 bytes,
// and byte 0 holds that size.
void TestTransfers::pointWriteFrames() {
    FillDocument(*doc_);
    // Values wider than their byte: only the low 8 bits go out.
    doc_->points[30].mode = 0x100 + 'A';
    doc_->points[30].speed = 300;
    doc_->points[30].gripForce = 257;
    QCOMPARE(doc_->WritePoints(), 1);
    QList<std::vector<std::uint8_t>> writes;
    for (const krnsim::FrameRecord& f : bus_->Frames()) {
        if (!f.fromController) {
            writes.append(f.bytes);
        }
    }
    QCOMPARE(writes.size(), 3);
    const int counts[] = {15, 15, 1};
    int number = 1;
    for (int w = 0; w < 3; ++w) {
        const std::vector<std::uint8_t>& f = writes[w];
        QCOMPARE(static_cast<int>(f.size()), counts[w] * 16 + 4);
        QCOMPARE(f[0], static_cast<std::uint8_t>(f.size()));
        QCOMPARE(f[1], std::uint8_t{kAddress});
        QCOMPARE(f[2], CMD_WRITE_POINTS);
        for (int r = 0; r < counts[w]; ++r, ++number) {
            // Each 16-byte record starts with its 1-based point number, counting on across frames:
            // 1..15, 16..30, then 31.
            QCOMPARE(f[3 + 16 * r], static_cast<std::uint8_t>(number));
        }
    }
    const std::vector<std::uint8_t>& last = writes[2];
    QCOMPARE(last[4], std::uint8_t{'A'});
    QCOMPARE(last[9], std::uint8_t{44});
    QCOMPARE(last[10], std::uint8_t{1});
}

void TestTransfers::verifyMismatch_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("paramBox");
    QTest::addColumn<QString>("paramDetails");
    QTest::addColumn<QString>("pointBox");
    QTest::addColumn<QString>("pointDetails");
    const QString paramsMatch = QStringLiteral("パラメータは一致しています。");
    const QString paramsDiffer = QStringLiteral("パラメータが不一致です。");
    const QString pointsMatch = QStringLiteral("ポイントデータは一致しています。");
    const QString pointsDiffer = QStringLiteral("ポイントデータが不一致です。");
    // Each row gives the text and details expected in the parameter box, then in the point box;
    // empty details mean a match.
    QTest::newRow("nothing") << "" << paramsMatch << "" << pointsMatch << "";
    QTest::newRow("one point field in the controller")
        << "controller zone" << paramsMatch << "" << pointsDiffer
        << "ポイント 07 ZON範囲1(mm): ドキュメント -0.66 / コントローラ -0.65";
    QTest::newRow("a comment in the document")
        << "comment" << paramsMatch << "" << pointsMatch << "";
    QTest::newRow("word 18 non-zero in the controller")
        << "controller word 18" << paramsDiffer
        << "予約パラメータ 18: ドキュメント 0 / コントローラ 1" << pointsMatch << "";
    QTest::newRow("a parameter beyond 16 bits in the document")
        << "wide parameter" << paramsDiffer
        << "タイミング調整: ドキュメント 65543 mSec（16 ビットに収まりません） / コントローラ 7 "
           "mSec"
        << pointsMatch << "";
    QTest::newRow("a speed beyond 255 in the document")
        << "wide speed" << paramsMatch << "" << pointsDiffer
        << "ポイント 04 速度(%): ドキュメント 269（8 ビットに収まりません） / コントローラ 13";
}

// Writing first makes the controller hold the document, so each row changes exactly one thing on
// one side.
void TestTransfers::verifyMismatch() {
    QFETCH(QString, change);
    QFETCH(QString, paramBox);
    QFETCH(QString, paramDetails);
    QFETCH(QString, pointBox);
    QFETCH(QString, pointDetails);
    FillDocument(*doc_);
    QCOMPARE(doc_->WriteParameters(), 1);
    QCOMPARE(doc_->WritePoints(), 1);
    if (change == QLatin1String("controller zone")) {
        auto record = controller_->PointRecord(7);
        // Byte 8 of point 7's record: the expected details show its zone 1 going from -66 to -65.
        record[8] ^= 1;
        controller_->SetPointRecord(7, record);
    } else if (change == QLatin1String("comment")) {
        doc_->points[7].comment = "only in the document";
    } else if (change == QLatin1String("controller word 18")) {
        auto block = controller_->ParamBlock();
        block[2 * 18] = 1;
        controller_->SetParamBlock(block);
    } else if (change == QLatin1String("wide parameter")) {
        doc_->params[COMMTIMING] += 0x10000;  // the controller holds its low 16 bits
    } else if (change == QLatin1String("wide speed")) {
        doc_->points[3].speed += 256;
    }
    prompts_.boxes.clear();
    // The tool-bar verify adds a question and a result box, then RunTransferCommand adds two more,
    // so boxes[1] and boxes[3] are the two results.
    doc_->OnParamVerify();
    DocDifferences found;
    const Outcome outcome = doc_->RunTransferCommand(Transfer::PointVerify, &found);
    QCOMPARE(outcome, pointDetails.isEmpty() ? Outcome::Match : Outcome::Mismatch);
    QCOMPARE(static_cast<int>(found.size()), pointDetails.isEmpty() ? 0 : 1);
    QCOMPARE(prompts_.boxes.size(), 4);
    QCOMPARE(prompts_.boxes[1].text, paramBox);
    QCOMPARE(prompts_.boxes[1].kind,
             QString(paramBox.contains(u"不一致") ? "warning" : "information"));
    QCOMPARE(prompts_.boxes[1].details, paramDetails);
    QCOMPARE(prompts_.boxes[3].text, pointBox);
    QCOMPARE(prompts_.boxes[3].kind,
             QString(pointBox.contains(u"不一致") ? "warning" : "information"));
    QCOMPARE(prompts_.boxes[3].details, pointDetails);
}

void TestTransfers::parameterWord() {
    // The value is cut to its low 16 bits, 0x2345, stored as 0x45 then 0x23.
    QCOMPARE(doc_->WriteParameterWord(COMMTIMING, 0x12345), 1);
    const auto block = controller_->ParamBlock();
    QCOMPARE(block[2 * COMMTIMING], std::uint8_t{0x45});
    QCOMPARE(block[2 * COMMTIMING + 1], std::uint8_t{0x23});
    bool match = false;
    // A word verify compares against those same 16 bits, so 0x2345 matches and 0x2346 does not.
    QCOMPARE(doc_->VerifyParameterWord(COMMTIMING, 0x2345, &match), 1);
    QVERIFY(match);
    QCOMPARE(doc_->VerifyParameterWord(COMMTIMING, 0x2346, &match), 1);
    QVERIFY(!match);
    // One write and two single-word reads, each carrying COMMTIMING as its first payload byte.
    QCOMPARE(Requests(*bus_), (QList<QPair<int, int>>{{CMD_WRITE_PARAM, COMMTIMING},
                                                      {CMD_READ_PARAM, COMMTIMING},
                                                      {CMD_READ_PARAM, COMMTIMING}}));
    // A number outside the block sends nothing.
    bus_->ClearFrames();
    // Word numbers 32 and -1 return 0 without a request; the 50 ms wait confirms the line stayed
    // quiet.
    QCOMPARE(doc_->WriteParameterWord(32, 1), 0);
    QCOMPARE(doc_->VerifyParameterWord(-1, 1, &match), 0);
    QVERIFY(!bus_->WaitForFrames(1, 50ms));
}

void TestTransfers::shortReplies() {
    // Replies the virtual controller never gives, from a scripted far end.
    PtyPeer peer;
    QVERIFY(peer.Valid());
    link_->SetPortName(peer.SlavePath());
    FillDocument(*doc_);

    // A parameter reply of five words: the rest of the block reads as 0, slot 18 keeps its value.
    doc_->params[18] = 5;
    // One scripted reply answering the first request with a block far shorter than the full
    // parameter set.
    peer.Answer({{0, PtyPeer::Reply(0, QByteArray::fromHex("6f00f6ff0a000300ffff"))}});
    QCOMPARE(doc_->ReadParameters(), 1);
    peer.Join();
    QCOMPARE(peer.Request(), QByteArray::fromHex("040a515f"));
    CParamData expected;
    for (int slot = 0; slot < kParamSlotCount; ++slot) {
        // Every slot starts at 0, so any slot not named below must read as zero after the short
        // reply.
        expected[slot] = 0;
    }
    expected[ACTUATOR_CODE] = 111;
    expected[SOFTLIMIT_PLUS] = -10;
    expected[SOFTLIMIT_MINUS] = 10;
    expected[STROKE] = 3;
    expected[ACCELCOEFF] = 0xFFFF;
    expected[18] = 5;
    QCOMPARE(doc_->params, expected);

    // First reply: points 1 and 2, then a record numbered 40, then one for point 4 that must be
    // ignored. Second reply: no records, so nothing is asked for point 31 and points 16..31 stay
    // empty like every point the controller did not send.
    auto record = [](int number, int mode, int move) {
        CPointData p;
        p.mode = static_cast<quint32>(mode);
        p.moveAmount = move;
        p.speed = 50;
        p.gripForce = 60;
        const auto bytes = PackPointRecord(number, p);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), 16);
    };
    const QByteArray firstReply =
        record(1, 'A', 100) + record(2, 'I', -200) + record(40, 'A', 1) + record(4, 'A', 4);
    // Two exchanges: the first reply carries the records, the second is empty.
    const QList<QList<PtyPeer::Step>> script = {{{0, PtyPeer::Reply(0, firstReply)}},
                                                {{0, PtyPeer::Reply(0, QByteArray())}}};
    peer.AnswerFrames(script);
    QCOMPARE(doc_->ReadPoints(), 1);
    peer.Join();
    QCOMPARE(peer.Requests(), (QList<QByteArray>{QByteArray::fromHex("050a500160"),
                                                 QByteArray::fromHex("050a50106f")}));
    QCOMPARE(doc_->points[0].mode, quint32{'A'});
    QCOMPARE(doc_->points[0].moveAmount, 100);
    QCOMPARE(doc_->points[1].moveAmount, -200);
    // Points 3 to 31 read as default points, including point 4 whose record came after one
    // numbered beyond the table.
    for (int i = 2; i < kPointCount; ++i) {
        QCOMPARE(doc_->points[static_cast<size_t>(i)], CPointData());
    }
    // The comment FillDocument gave point 1 is gone after the read.
    QVERIFY(doc_->points[0].comment.isEmpty());

    // A verify compares the points the controller did not send against empty points.
    bool match = false;
    // The same script serves the verify, so it sees the same two records and empty points
    // elsewhere.
    peer.AnswerFrames(script);
    QCOMPARE(doc_->VerifyPoints(&match), 1);
    peer.Join();
    QVERIFY(match);
    // Point 21 now differs from the empty point the controller sends in its place, so the verify
    // reports a mismatch.
    doc_->points[20].mode = 'A';
    peer.AnswerFrames(script);
    QCOMPARE(doc_->VerifyPoints(&match), 1);
    peer.Join();
    QVERIFY(!match);
}

// Six transfers times seven fault rows make 42 cases.
void TestTransfers::faults_data() {
    QTest::addColumn<int>("transfer");  // a Transfer
    QTest::addColumn<int>("fault");     // a krnsim::Fault, or -1 for an alarm
    QTest::addColumn<int>("arg");       // of the fault
    QTest::addColumn<int>("code");      // what Request returns
    QTest::addColumn<bool>("ok");

    struct FaultRow {
        const char* name;
        int fault;
        int arg;
        int code;
        bool ok;
    };
    const FaultRow faults[] = {
        {"silence", static_cast<int>(krnsim::Fault::Silence), 0, kLinkReceiveTimeout, false},
        {"cut reply", static_cast<int>(krnsim::Fault::CutReply), 2, kLinkReceiveTimeout, false},
        {"bad checksum", static_cast<int>(krnsim::Fault::BadChecksum), 0, kLinkChecksumError,
         false},
        {"oversized length", static_cast<int>(krnsim::Fault::OversizedLength), 0, kLinkLengthError,
         false},
        {"resends beyond ResendMax", static_cast<int>(krnsim::Fault::Resend), 0, kLinkOk, false},
        {"command error", static_cast<int>(krnsim::Fault::CommandError), 0, kLinkOk, false},
        {"alarm", -1, 0, kLinkOk, true},
    };
    const QPair<Transfer, const char*> transfers[] = {
        {Transfer::ParamRead, "parameter read"},   {Transfer::ParamVerify, "parameter verify"},
        {Transfer::ParamWrite, "parameter write"}, {Transfer::PointRead, "point read"},
        {Transfer::PointVerify, "point verify"},   {Transfer::PointWrite, "point write"},
    };
    for (const auto& t : transfers) {
        for (const FaultRow& f : faults) {
            QTest::addRow("%s, %s", t.second, f.name)
                << static_cast<int>(t.first) << f.fault << f.arg << f.code << f.ok;
        }
    }
}

void TestTransfers::faults() {
    QFETCH(int, transfer);
    QFETCH(int, fault);
    QFETCH(int, arg);
    QFETCH(int, code);
    QFETCH(bool, ok);
    const auto t = static_cast<Transfer>(transfer);
    const bool isRead = t == Transfer::ParamRead || t == Transfer::PointRead;
    const bool isVerify = t == Transfer::ParamVerify || t == Transfer::PointVerify;
    const bool isParams =
        t == Transfer::ParamRead || t == Transfer::ParamVerify || t == Transfer::ParamWrite;

    // The document holds what the controller holds; then its current state and its undo copy are
    // made to differ, so that a snapshot or a change shows.
    QCOMPARE(doc_->ReadParameters(), 1);
    QCOMPARE(doc_->ReadPoints(), 1);
    // Set after the read, so the comment is in the live points but not in the undo copy, and any
    // new snapshot would show it.
    doc_->points[0].comment = "not in the undo copy";
    doc_->SetModifiedFlag(false);
    // Both flags are set so that the checks below show which one a transfer clears.
    frame_->SetParamsUnwritten(true);
    frame_->SetPointsUnwritten(true);
    const DocState before = StateOf(*doc_);

    // With one resend allowed, a controller that keeps asking for resends goes beyond the limit on
    // the first request.
    UseLink(300, 1, 1);
    if (fault < 0) {
        controller_->RaiseAlarm(32);
    } else {
        controller_->SetFault(static_cast<krnsim::Fault>(fault), -1, arg);
    }
    bus_->ClearFrames();
    sink_.Clear();
    prompts_.boxes.clear();

    // Runs the whole command: the question box, the transfer, and the result box.
    const Outcome outcome = doc_->RunTransferCommand(t);
    QCOMPARE(frame_->LastResult(), code);
    QCOMPARE(outcome, ok ? (isVerify ? Outcome::Match : Outcome::Done) : Outcome::Failed);

    // The result box.
    static const QMap<Transfer, QStringList> kTexts = {
        {Transfer::ParamRead,
         {"パラメータの読出しを完了しました。", "パラメータの読出しでエラーが発生しました。"}},
        {Transfer::ParamVerify,
         {"パラメータは一致しています。", "パラメータの照合でエラーが発生しました。"}},
        {Transfer::ParamWrite,
         {"パラメータの書込みを完了しました。", "パラメータの書込みでエラーが発生しました。"}},
        {Transfer::PointRead,
         {"ポイントデータの読出しを完了しました。",
          "ポイントデータの読出しでエラーが発生しました。"}},
        {Transfer::PointVerify,
         {"ポイントデータは一致しています。", "ポイントデータの照合でエラーが発生しました。"}},
        {Transfer::PointWrite,
         {"ポイントデータの書込みを完了しました。",
          "ポイントデータの書込みでエラーが発生しました。"}},
    };
    // With both answers left true, exactly two boxes appear: the question, then the result.
    QCOMPARE(prompts_.boxes.size(), 2);
    QCOMPARE(prompts_.boxes[1], (ScriptedPrompts::Box{QString(ok ? "information" : "warning"),
                                                      kTexts[t][ok ? 0 : 1]}));

    // The document: untouched unless a read succeeded. The flags: cleared only by a successful
    // read or write.
    if (!(ok && isRead)) {
        QVERIFY(StateOf(*doc_) == before);
    } else {
        QVERIFY(doc_->undoAvailable);
        QVERIFY(doc_->IsModified());
        // A point read replaces the comment with an empty one; a parameter read leaves points
        // alone, so the comment stays.
        QVERIFY(doc_->points[0].comment.isEmpty() || isParams);
    }
    // Verifies never clear the flags; a successful read or write clears only the flag of its own
    // kind.
    const bool clears = ok && !isVerify;
    QCOMPARE(frame_->ParamsUnwritten(), !(clears && isParams));
    QCOMPARE(frame_->PointsUnwritten(), !(clears && !isParams));

    // The messages: a link failure posted by the thread and by the document, an alarm once per
    // request, a refusal not at all; a clear message first and last.
    const std::vector<Message> messages = sink_.Messages();
    QVERIFY(!messages.empty());
    QCOMPARE(messages.front().message, UM_CLEAR_MESSAGE);
    QCOMPARE(messages.back().message, UM_CLEAR_MESSAGE);
    // A link failure is posted twice, with the same code both times.
    QCOMPARE(CountMessages(messages, UM_COMM_ERROR), code != kLinkOk ? 2 : 0);
    if (code != kLinkOk) {
        QCOMPARE(static_cast<int>(
                     std::count(messages.begin(), messages.end(), Message{UM_COMM_ERROR, code})),
                 2);
    }
    // One request carries the parameters; points take three, one per block, and an alarm is posted
    // once per request.
    const int requests = isParams ? 1 : 3;
    QCOMPARE(CountMessages(messages, UM_ALARM), fault < 0 ? requests : 0);

    // The first failure ends the transfer: nothing beyond the first block was asked for.
    if (!ok) {
        for (const auto& r : Requests(*bus_)) {
            // After a failure, point requests still carry 1, the number of the first point, so no
            // later block was asked for.
            QVERIFY(r.first == CMD_READ_PARAMS || r.first == CMD_WRITE_PARAMS || r.second == 1);
        }
    }

    // The link as it was (closed), polling on again.
    QVERIFY(!link_->IsLinkOpen());
    QVERIFY(link_->IsPolling());
}

// Here the test opens the link itself, so transfers must not close it.
void TestTransfers::onlineLinkStaysOnline() {
    // An I/O monitor keeps the link online: a transfer uses it, leaves it open and polling on,
    // whether it succeeds or fails.
    UseLink(500, 0, 0);
    QVERIFY(link_->OpenLink());
    QCOMPARE(doc_->ReadParameters(), 1);
    QVERIFY(link_->IsLinkOpen());
    QVERIFY(link_->IsPolling());

    controller_->SetFault(krnsim::Fault::Silence, -1);
    // A silent controller makes the point write return 0, yet the link stays open and polling
    // stays on.
    QCOMPARE(doc_->WritePoints(), 0);
    QVERIFY(link_->IsLinkOpen());
    QVERIFY(link_->IsPolling());
    link_->CloseLink();

    // A port that does not open: the transfer fails as on a closed link and leaves it closed.
    link_->SetPortName(QStringLiteral("/dev/krn-no-such-port"));
    sink_.Clear();
    QCOMPARE(doc_->ReadPoints(), 0);
    QVERIFY(!link_->IsLinkOpen());
    QCOMPARE(frame_->LastResult(), kLinkClosed);
    QCOMPARE(sink_.Messages(),
             (std::vector<Message>{{UM_CLEAR_MESSAGE, 0}, {UM_COMM_ERROR, kLinkClosed}}));
}

// Each row gives the question the command asks and the box shown on success, and which unwritten
// flag it clears.
void TestTransfers::toolBarCommands_data() {
    QTest::addColumn<int>("transfer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("clearsParams");
    QTest::addColumn<bool>("clearsPoints");
    QTest::newRow("parameter read") << static_cast<int>(Transfer::ParamRead)
                                    << "アドレス 0A からパラメータを読出します。\nよろしいですか？"
                                    << "パラメータの読出しを完了しました。" << true << false;
    QTest::newRow("parameter verify")
        << static_cast<int>(Transfer::ParamVerify)
        << "アドレス 0A とパラメータ照合を行います。\nよろしいですか？"
        << "パラメータは一致しています。" << false << false;
    QTest::newRow("parameter write") << static_cast<int>(Transfer::ParamWrite)
                                     << "アドレス 0A へパラメータを書込みます。\nよろしいですか？"
                                     << "パラメータの書込みを完了しました。" << true << false;
    QTest::newRow("point read") << static_cast<int>(Transfer::PointRead)
                                << "アドレス 0A からポイントデータを読出します。\nよろしいですか？"
                                << "ポイントデータの読出しを完了しました。" << false << true;
    QTest::newRow("point verify")
        << static_cast<int>(Transfer::PointVerify)
        << "アドレス 0A とポイントデータの照合を行います。\nよろしいですか？"
        << "ポイントデータは一致しています。" << false << false;
    QTest::newRow("point write") << static_cast<int>(Transfer::PointWrite)
                                 << "アドレス 0A へポイントデータを書込みます。\nよろしいですか？"
                                 << "ポイントデータの書込みを完了しました。" << false << true;
}

void TestTransfers::toolBarCommands() {
    QFETCH(int, transfer);
    QFETCH(QString, question);
    QFETCH(QString, result);
    QFETCH(bool, clearsParams);
    QFETCH(bool, clearsPoints);
    // The document starts as the controller's copy, so that a verify matches.
    QCOMPARE(doc_->ReadParameters(), 1);
    QCOMPARE(doc_->ReadPoints(), 1);
    frame_->SetParamsUnwritten(true);
    frame_->SetPointsUnwritten(true);
    sink_.Clear();
    // Each tool-bar handler asks, runs the transfer and shows its result, with no return value to
    // check here.
    switch (static_cast<Transfer>(transfer)) {
        case Transfer::ParamRead:
            doc_->OnParamRead();
            break;
        case Transfer::ParamVerify:
            doc_->OnParamVerify();
            break;
        case Transfer::ParamWrite:
            doc_->OnParamWrite();
            break;
        case Transfer::PointRead:
            doc_->OnPointRead();
            break;
        case Transfer::PointVerify:
            doc_->OnPointVerify();
            break;
        case Transfer::PointWrite:
            doc_->OnPointWrite();
            break;
    }
    QCOMPARE(prompts_.boxes,
             (QList<ScriptedPrompts::Box>{{"question", question}, {"information", result}}));
    QCOMPARE(frame_->ParamsUnwritten(), !clearsParams);
    QCOMPARE(frame_->PointsUnwritten(), !clearsPoints);
    // One clear message before the requests and one at the very end.
    const std::vector<Message> messages = sink_.Messages();
    // The reads above posted their own messages before sink_.Clear, so only the command's two
    // clear messages remain.
    QCOMPARE(messages, (std::vector<Message>{{UM_CLEAR_MESSAGE, 0}, {UM_CLEAR_MESSAGE, 0}}));
}

void TestTransfers::declinedCommandSendsNothing() {
    prompts_.answer = false;
    frame_->SetParamsUnwritten(true);
    // Polling is switched off first, so a borrow restoring it would show in the check below.
    link_->SetPolling(false);
    const DocState before = StateOf(*doc_);
    for (const Transfer t : {Transfer::ParamRead, Transfer::ParamVerify, Transfer::ParamWrite,
                             Transfer::PointRead, Transfer::PointVerify, Transfer::PointWrite}) {
        QCOMPARE(doc_->RunTransferCommand(t), Outcome::Declined);
    }
    QCOMPARE(prompts_.boxes.size(), 6);
    // No frame within 50 ms, no message, no progress and an unchanged document: a declined command
    // does nothing beyond its question.
    QVERIFY(!bus_->WaitForFrames(1, 50ms));
    QVERIFY(sink_.Messages().empty());
    QVERIFY(!link_->IsPolling());
    QVERIFY(frame_->ParamsUnwritten());
    QVERIFY(StateOf(*doc_) == before);
    QVERIFY(progress_.isEmpty());
}

// The transfers' frame, with the line's RTS switching as the test says.
class RtsFrame : public CHeadlessFrame {
public:
    using CHeadlessFrame::CHeadlessFrame;
    // Reports what the test sets instead of what the line offers.
    bool SwitchesRts() const override { return switches; }
    bool switches = true;
};

void TestTransfers::writeAsksAboutAShortControllerTiming_data() {
    QTest::addColumn<bool>("switchesRts");
    QTest::addColumn<int>("commTiming");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");
    // The program holds the line driver 150 ms after each request.
    QTest::newRow("1 ms, answered Yes") << true << 1 << true << true << true;
    QTest::newRow("1 ms, answered No") << true << 1 << false << true << false;
    QTest::newRow("as long as the enable wait") << true << 150 << false << false << true;
    QTest::newRow("no RTS switched by the program") << false << 1 << false << false << true;
}

void TestTransfers::writeAsksAboutAShortControllerTiming() {
    QFETCH(bool, switchesRts);
    QFETCH(int, commTiming);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, written);
    RtsFrame frame(*link_);
    frame.switches = switchesRts;
    // Set while the link is closed: this run's line waits no longer than the others'.
    frame.SetEnableWait(150);
    // The local frame ends with this function, so doc_ is reattached to frame_ at the end.
    doc_->AttachFrame(&frame, &prompts_);
    doc_->params[COMMTIMING] = commTiming;
    auto block = controller_->ParamBlock();
    // The controller starts at 77, so a write that happens shows as a change.
    block[2 * COMMTIMING] = 77;
    block[2 * COMMTIMING + 1] = 0;
    controller_->SetParamBlock(block);
    prompts_.warningAnswer = answer;
    const Outcome outcome = doc_->RunTransferCommand(Transfer::ParamWrite);
    const ScriptedPrompts::Box question{
        QStringLiteral("warning question"),
        QStringLiteral("コントローラ設定値がサポートソフト設定値よりも小さくなっています\n"
                       "応答エラーになる可能性があります。設定しますか？")};
    QCOMPARE(prompts_.boxes.contains(question), asked);
    QCOMPARE(outcome, written ? Outcome::Done : Outcome::Declined);
    block = controller_->ParamBlock();
    // Rebuilt low byte first; a declined write leaves 77 in place.
    QCOMPARE(block[2 * COMMTIMING] | (block[2 * COMMTIMING + 1] << 8), written ? commTiming : 77);
    doc_->AttachFrame(frame_.get(), &prompts_);
}

void TestTransfers::startUpRead_data() {
    QTest::addColumn<int>("connectResult");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("warnings");
    // The rows pass 256 when a controller was found, -1 when the port did not open and 0 for a new
    // file; only 256 reads.
    QTest::newRow("controller found") << 256 << false << QStringList();
    QTest::newRow("controller found, then silent")
        << 256 << true
        << QStringList{"X軸パラメータの読出しでエラーが発生しました。",
                       "X軸ポイントデータの読出しでエラーが発生しました。"};
    QTest::newRow("port not opened") << -1 << false << QStringList();
    QTest::newRow("new file") << 0 << false << QStringList();
}

void TestTransfers::startUpRead() {
    QFETCH(int, connectResult);
    QFETCH(bool, silent);
    QFETCH(QStringList, warnings);
    // The controller holds other data than a new document of type 110 would.
    auto block = controller_->ParamBlock();
    // STROKE becomes the word 0x0321, which a successful read copies into the document.
    block[2 * STROKE] = 0x21;
    block[2 * STROKE + 1] = 0x03;
    controller_->SetParamBlock(block);
    // Mode 'A' in point 3's record, so a read shows it in doc.points[2].
    auto record = controller_->PointRecord(3);
    record[1] = 'A';
    controller_->SetPointRecord(3, record);
    if (silent) {
        // A short timeout with no retries or resends keeps the silent row brief.
        UseLink(200, 0, 0);
        controller_->SetFault(krnsim::Fault::Silence, -1);
    }
    bus_->ClearFrames();
    sink_.Clear();
    prompts_.boxes.clear();

    CKrnT20Doc doc;
    doc.AttachFrame(frame_.get(), &prompts_);
    CKrnT20Doc plain;  // the same new document without a controller
    plain.OnNewDocument(110);
    // Returns true in every row, even when the reads fail and only warnings are shown.
    QVERIFY(doc.OnNewDocument(110, connectResult));

    QStringList shown;
    for (const ScriptedPrompts::Box& b : prompts_.boxes) {
        QCOMPARE(b.kind, QStringLiteral("warning"));
        shown << b.text;
    }
    QCOMPARE(shown, warnings);
    const bool read = connectResult == 256 && !silent;
    QCOMPARE(doc.IsModified(), read);
    QCOMPARE(doc.undoAvailable, read);
    QCOMPARE(doc.params[STROKE], read ? 0x321 : plain.params[STROKE]);
    QCOMPARE(doc.points[2].mode, read ? quint32{'A'} : kEmptyMode);
    if (connectResult != 256) {
        QVERIFY(!bus_->WaitForFrames(1, 50ms));
        QVERIFY(sink_.Messages().empty());
    } else {
        // Each read ends with a clear message of its own.
        const std::vector<Message> messages = sink_.Messages();
        // Two reads, each posting a clear message before its requests and one at its end, make
        // four.
        QCOMPARE(CountMessages(messages, UM_CLEAR_MESSAGE), 4);
        QCOMPARE(messages.back().message, UM_CLEAR_MESSAGE);
    }
}

void TestTransfers::warnUnwrittenEdits_data() {
    QTest::addColumn<bool>("params");
    QTest::addColumn<bool>("points");
    QTest::addColumn<QStringList>("warnings");
    const QString paramText = QStringLiteral(
        "編集したパラメータの書込みが行われていません。\nコントローラの値と内容が異なる可能性があり"
        "ます。");
    const QString pointText = QStringLiteral(
        "編集したポイントデータの書込みが行われていません。\nコントローラの値と内容が異なる可能性"
        "があります。");
    QTest::newRow("nothing unwritten") << false << false << QStringList();
    QTest::newRow("points") << false << true << QStringList{pointText};
    // Parameters are warned about before points, each in its own box.
    QTest::newRow("both, parameters first") << true << true << QStringList{paramText, pointText};
}

void TestTransfers::warnUnwrittenEdits() {
    QFETCH(bool, params);
    QFETCH(bool, points);
    QFETCH(QStringList, warnings);
    frame_->SetParamsUnwritten(params);
    frame_->SetPointsUnwritten(points);
    doc_->WarnUnwrittenEdits();
    QStringList shown;
    for (const ScriptedPrompts::Box& b : prompts_.boxes) {
        QCOMPARE(b.kind, QStringLiteral("warning"));
        shown << b.text;
    }
    QCOMPARE(shown, warnings);
    QCOMPARE(frame_->ParamsUnwritten(), params);  // nothing is cleared or blocked
    // A warning sends nothing to the controller.
    QVERIFY(!bus_->WaitForFrames(1, 10ms));
}

// The timing adjustment writes the controller's value, reads it back with the new enable wait,
// and calls it done only when the controller holds what was written.
void TestTransfers::timingAdjustment_data() {
    QTest::addColumn<int>("held");  // the value the controller keeps whatever is written; -1 none
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("box");
    QTest::newRow("read back as written")
        << -1 << true << QStringLiteral("タイミング調整値の設定が完了しました。");
    QTest::newRow("read back differs")
        << 5 << false << QStringLiteral("タイミング調整値が不一致です。");
}

void TestTransfers::timingAdjustment() {
    QFETCH(int, held);
    QFETCH(bool, done);
    QFETCH(QString, box);
    if (held >= 0) {
        // From here the controller keeps 5 in COMMTIMING whatever is written, so the read-back
        // differs from 60.
        controller_->HoldParamWord(COMMTIMING, held);
    }
    doc_->params[COMMTIMING] = 3;
    doc_->SetModifiedFlag(false);
    // The answer sets 40 for the program and 60 for the controller and accepts the dialog.
    frame_->SetTimingAnswer([](TimingAdjustment* values) {
        values->pcText = QStringLiteral("40");
        values->controllerText = QStringLiteral("60");
        return true;
    });
    QCOMPARE(doc_->AdjustTiming(), done ? 1 : 0);
    QCOMPARE(prompts_.boxes.size(), 1);
    QCOMPARE(prompts_.boxes.front().text, box);
    QCOMPARE(prompts_.boxes.front().kind,
             done ? QStringLiteral("information") : QStringLiteral("warning"));
    // Only a value the controller holds reaches the document and the program's enable wait.
    QCOMPARE(doc_->params[COMMTIMING], done ? 60 : 3);
    QCOMPARE(frame_->EnableWait(), done ? 40 : 0);
    // Exactly one word write and one word read-back, both for COMMTIMING.
    QCOMPARE(Requests(*bus_),
             (QList<QPair<int, int>>{{CMD_WRITE_PARAM, COMMTIMING}, {CMD_READ_PARAM, COMMTIMING}}));
}

// Runs without a GUI application; the frame is headless and the boxes are scripted.
QTEST_GUILESS_MAIN(TestTransfers)
#include "tst_transfers.moc"
