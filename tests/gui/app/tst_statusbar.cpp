// The controller status bar: indicator texts follow the status byte received, colours follow the
// online state and the last status byte, the message lines are red (with white text) while they
// hold text, and their right edges follow the bar's width.
#include <QLabel>
#include <QtTest>

#include "app/dlgbarframe.h"
#include "resources/ids.h"

using namespace krn;

namespace {

struct Expect {
    int id;
    const char16_t* text;
    QColor color;
};

// The six indicators in the order of each row's texts and colours; the test appends the online
// indicator as the seventh.
const int kIndicators[] = {ids::IDC_STAT_BUSY,      ids::IDC_STAT_INPOS, ids::IDC_STAT_SERVO,
                           ids::IDC_STAT_CMD_ERROR, ids::IDC_STAT_ALARM, ids::IDC_STAT_COMM_ERROR};

}  // namespace

// Each row of the data functions is one run of the test slot of the same name, on a new bar.
class TestStatusBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indicators_data();
    void indicators();
    void messageLinesStayRedWhileTheyHoldText();
    void staleMessagesAreCleared_data();
    void staleMessagesAreCleared();
    void messageLinesFollowTheWidth();
};

// Each row gives the online state after the status bytes, the bytes in order of arrival, and the
// expected text and background of each indicator, with the online indicator last.
void TestStatusBar::indicators_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("texts");  // 1147 1149 1153 1145 1144 1146 1151
    QTest::addColumn<QList<QColor>>("colors");

    // Short names so that each row's seven colours fit on one line.
    const QColor w = CStatusDlgBar::kWhite;
    const QColor g = CStatusDlgBar::kGreen;
    const QColor r = CStatusDlgBar::kRed;
    // The indicator texts before any status byte has come in; a row appends the online text it
    // expects.
    const QStringList templateTexts = {QStringLiteral("未完了"), QStringLiteral("範囲外"),
                                       QStringLiteral("ｵﾝ"),     QStringLiteral("正常"),
                                       QStringLiteral("正常"),   QStringLiteral("正常")};

    // Nothing received and the link never up: every indicator is white.
    QTest::newRow("offline at start")
        << false << QList<int>{} << (templateTexts + QStringList{QStringLiteral("ｵﾌﾗｲﾝ")})
        << QList<QColor>{w, w, w, w, w, w, w};
    QTest::newRow("online before any status: template texts, all green")
        << true << QList<int>{} << (templateTexts + QStringList{QStringLiteral("ｵﾝﾗｲﾝ")})
        << QList<QColor>{g, g, g, g, g, g, g};
    // Every byte received sets every text, also the first one, which differs from the start
    // value 0 in no bit.
    QTest::newRow("idle in position: the texts of 0x00")
        << true << QList<int>{0x00}
        << QStringList{QStringLiteral("完了"), QStringLiteral("範囲内"), QStringLiteral("ｵﾝ"),
                       QStringLiteral("正常"), QStringLiteral("正常"),   QStringLiteral("正常"),
                       QStringLiteral("ｵﾝﾗｲﾝ")}
        << QList<QColor>{g, g, g, g, g, g, g};
    // 0x81 sets bits 0 and 7. Only the first indicator (busy) and the sixth (communication error)
    // turn red and change text.
    QTest::newRow("0x81 after 0x00")
        << true << QList<int>{0x00, 0x81}
        << QStringList{QStringLiteral("動作中"), QStringLiteral("範囲内"), QStringLiteral("ｵﾝ"),
                       QStringLiteral("正常"),   QStringLiteral("正常"),   QStringLiteral("ｴﾗｰ"),
                       QStringLiteral("ｵﾝﾗｲﾝ")}
        << QList<QColor>{r, g, g, g, g, r, g};
    // The bar keeps no trace of an earlier byte: 0x00 after 0x03 shows the same as 0x00 alone.
    QTest::newRow("moving, out of position, then back to 0x00")
        << true << QList<int>{0x03, 0x00}
        << QStringList{QStringLiteral("完了"), QStringLiteral("範囲内"), QStringLiteral("ｵﾝ"),
                       QStringLiteral("正常"), QStringLiteral("正常"),   QStringLiteral("正常"),
                       QStringLiteral("ｵﾝﾗｲﾝ")}
        << QList<QColor>{g, g, g, g, g, g, g};
    // Going offline keeps the texts of 0xFF but whitens every colour, even those a set bit made
    // red.
    QTest::newRow("every bit set, then offline: texts stay, colours white")
        << false << QList<int>{0xFF}
        << QStringList{QStringLiteral("動作中"), QStringLiteral("範囲外"), QStringLiteral("ｵﾌ"),
                       QStringLiteral("ｴﾗｰ"),    QStringLiteral("ｴﾗｰ"),    QStringLiteral("ｴﾗｰ"),
                       QStringLiteral("ｵﾌﾗｲﾝ")}
        << QList<QColor>{w, w, w, w, w, w, w};
    // 0x18 sets only bits 3 and 4, so every indicator reads and colours as for 0x00.
    QTest::newRow("status bits 3 and 4 have no indicator")
        << true << QList<int>{0x18}
        << QStringList{QStringLiteral("完了"), QStringLiteral("範囲内"), QStringLiteral("ｵﾝ"),
                       QStringLiteral("正常"), QStringLiteral("正常"),   QStringLiteral("正常"),
                       QStringLiteral("ｵﾝﾗｲﾝ")}
        << QList<QColor>{g, g, g, g, g, g, g};
}

void TestStatusBar::indicators() {
    QFETCH(bool, online);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, texts);
    QFETCH(QList<QColor>, colors);

    // A new bar per row, so no status byte carries over between rows.
    CStatusDlgBar bar;
    // Going offline is tested after a spell online.
    bar.SetOnline(true);
    for (int status : statuses) {
        bar.SetStatus(static_cast<std::uint8_t>(status));
    }
    // Applied after the bytes, so the colours seen are those of the final online state.
    bar.SetOnline(online);

    QList<int> controls(std::begin(kIndicators), std::end(kIndicators));
    controls << ids::IDC_STAT_ONLINE;
    // The index walks the controls, the texts and the colours together, so all three lists must
    // have the same order and length.
    for (int i = 0; i < controls.size(); ++i) {
        QLabel* label = bar.Control(controls[i]);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), texts[i]);
        // Checks the colour the bar reports and also the colour actually painted, since the two
        // could disagree.
        QCOMPARE(bar.Background(controls[i]), colors[i]);
        QCOMPARE(label->palette().color(QPalette::Window), colors[i]);
        // Readable on its colour: white on the dark red, black on green and white.
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 colors[i] == CStatusDlgBar::kRed ? QColor(Qt::white) : QColor(Qt::black));
    }
}

void TestStatusBar::messageLinesStayRedWhileTheyHoldText() {
    // Offline, where the indicators are white: a message that came in meanwhile is red all the
    // same.
    CStatusDlgBar bar;
    // An invalid colour means the line has no background of its own, as when it holds no text.
    QVERIFY(!bar.Background(ids::IDC_STAT_ERROR_LINE).isValid());
    bar.SetErrorText(QStringLiteral("受信タイムアウトエラーが発生しました。"));
    bar.SetAlarmText(QStringLiteral("原点未了(23)"));
    QCOMPARE(bar.Background(ids::IDC_STAT_ERROR_LINE), CStatusDlgBar::kRed);
    QCOMPARE(bar.Background(ids::IDC_STAT_ALARM_LINE), CStatusDlgBar::kRed);
    for (int id : {ids::IDC_STAT_ERROR_LINE, ids::IDC_STAT_ALARM_LINE}) {
        QCOMPARE(bar.Control(id)->palette().color(QPalette::WindowText), QColor(Qt::white));
    }
    // Clearing must take both the text and the red away, so each line goes back to an invalid
    // colour.
    bar.ClearMessages();
    QVERIFY(bar.Control(ids::IDC_STAT_ERROR_LINE)->text().isEmpty());
    QVERIFY(!bar.Background(ids::IDC_STAT_ERROR_LINE).isValid());
    QVERIFY(!bar.Background(ids::IDC_STAT_ALARM_LINE).isValid());
}

void TestStatusBar::staleMessagesAreCleared_data() {
    // Steps: "online", "offline", "error" (a timeout text), "alarm" (an alarm text), or a status
    // byte in hexadecimal.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("errorShown");
    QTest::addColumn<bool>("alarmShown");

    // Splits a row's space-separated step list, so "online 00 error" becomes three steps.
    const auto steps = [](const char* text) {
        return QString::fromLatin1(text).split(QLatin1Char(' '));
    };
    // Error text clears only on a byte without bit 7 that follows one with bit 7. Here every byte
    // after the error has bit 7 set.
    QTest::newRow("polls time out: the error stays")
        << steps("online 00 error 80 error 80") << true << false;
    QTest::newRow("the controller answers again: the error goes")
        << steps("online 00 error 80 00") << false << false;
    // The byte after the error never had bit 7 set before, so nothing ended and the text stays.
    QTest::newRow("an error of one request, no failed poll: it stays")
        << steps("online 00 error 00") << true << false;
    // The 0x80-to-0x00 change came before the error was set, so it cannot clear it.
    QTest::newRow("a new error after the answer came back")
        << steps("online 80 00 error") << true << false;
    // 0x48 keeps bit 6 set, so the alarm text holds while the same byte repeats.
    QTest::newRow("the alarm holds") << steps("online 00 48 alarm 48 48") << false << true;
    QTest::newRow("the alarm clears: its text goes")
        << steps("online 48 alarm 00") << false << false;
    // A byte with bit 7 set does not clear the alarm, even 0x80 with bit 6 clear.
    QTest::newRow("alarm, then a failed exchange says nothing of it")
        << steps("online 48 alarm 80 c8") << false << true;
    // After 0xC8, the byte 0x00 clears bit 7 and bit 6 at once, so both texts go.
    QTest::newRow("alarm and timeout both end")
        << steps("online 48 alarm error c8 00") << false << false;
    QTest::newRow("the link goes offline: both go")
        << steps("online 48 alarm error c8 offline") << false << false;
    // Texts set after going offline are kept, unlike the ones going offline clears.
    QTest::newRow("a message while offline is new, not stale")
        << steps("online offline error alarm") << true << true;
}

void TestStatusBar::staleMessagesAreCleared() {
    QFETCH(QStringList, steps);
    QFETCH(bool, errorShown);
    QFETCH(bool, alarmShown);
    const QString error = QStringLiteral("受信タイムアウトエラーが発生しました。");
    const QString alarm = QStringLiteral("原点未了(23)");

    CStatusDlgBar bar;
    // Steps run in row order, since whether a message clears depends on what came before it.
    for (const QString& step : steps) {
        if (step == QLatin1String("online") || step == QLatin1String("offline")) {
            bar.SetOnline(step == QLatin1String("online"));
        } else if (step == QLatin1String("error")) {
            bar.SetErrorText(error);
        } else if (step == QLatin1String("alarm")) {
            bar.SetAlarmText(alarm);
        } else {
            bool ok = false;
            // A step that is not a word is read as hexadecimal, so "c8" sends 200; a step that
            // fails to parse fails the row after sending 0.
            bar.SetStatus(static_cast<std::uint8_t>(step.toInt(&ok, 16)));
            QVERIFY2(ok, qPrintable(step));
        }
    }
    // An absent message is compared with an empty string, not just checked for emptiness, so a
    // stale text of any kind fails.
    QCOMPARE(bar.Control(ids::IDC_STAT_ERROR_LINE)->text(), errorShown ? error : QString());
    QCOMPARE(bar.Control(ids::IDC_STAT_ALARM_LINE)->text(), alarmShown ? alarm : QString());
    // A cleared line loses its red with its text.
    QCOMPARE(bar.Background(ids::IDC_STAT_ERROR_LINE).isValid(), errorShown);
    QCOMPARE(bar.Background(ids::IDC_STAT_ALARM_LINE).isValid(), alarmShown);
}

void TestStatusBar::messageLinesFollowTheWidth() {
    CStatusDlgBar bar;
    // Shown so that the layout runs and the geometries are real.
    bar.show();
    QLabel* error = bar.Control(ids::IDC_STAT_ERROR_LINE);
    QLabel* alarm = bar.Control(ids::IDC_STAT_ALARM_LINE);
    // The left edge at the first layout; no width may move it.
    const int left = error->x();
    // Grows and then shrinks, so the lines must follow in both directions.
    for (int width : {900, 1400, 700}) {
        bar.resize(width, bar.sizeHint().height());
        for (QLabel* line : {error, alarm}) {
            QCOMPARE(line->x(), left);
            // right() is inclusive, so right()+1 is the right edge. At width 900 it must be 900
            // minus the margin.
            QCOMPARE(line->geometry().right() + 1, width - CStatusDlgBar::kRightMargin);
        }
    }
    // Too narrow for the lines: they keep their last size rather than turning inside out.
    const int before = error->width();
    // At a width equal to the left edge, the new width would be the negative right margin.
    bar.resize(left, bar.sizeHint().height());
    QCOMPARE(error->width(), before);
}

// Generates main() to run every private slot; the moc include below is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
