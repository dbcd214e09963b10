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

const int kIndicators[] = {ids::IDC_STAT_BUSY,      ids::IDC_STAT_INPOS, ids::IDC_STAT_SERVO,
                           ids::IDC_STAT_CMD_ERROR, ids::IDC_STAT_ALARM, ids::IDC_STAT_COMM_ERROR};

}  // namespace

class TestStatusBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indicators_data();
    void indicators();
    void messageLinesStayRedWhileTheyHoldText();
    void messageLinesFollowTheWidth();
};

void TestStatusBar::indicators_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("texts");  // 1147 1149 1153 1145 1144 1146 1151
    QTest::addColumn<QList<QColor>>("colors");

    const QColor w = CStatusDlgBar::kWhite;
    const QColor g = CStatusDlgBar::kGreen;
    const QColor r = CStatusDlgBar::kRed;
    const QStringList templateTexts = {QStringLiteral("未完了"), QStringLiteral("範囲外"),
                                       QStringLiteral("ｵﾝ"),     QStringLiteral("正常"),
                                       QStringLiteral("正常"),   QStringLiteral("正常")};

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
    QTest::newRow("0x81 after 0x00")
        << true << QList<int>{0x00, 0x81}
        << QStringList{QStringLiteral("動作中"), QStringLiteral("範囲内"), QStringLiteral("ｵﾝ"),
                       QStringLiteral("正常"),   QStringLiteral("正常"),   QStringLiteral("ｴﾗｰ"),
                       QStringLiteral("ｵﾝﾗｲﾝ")}
        << QList<QColor>{r, g, g, g, g, r, g};
    QTest::newRow("moving, out of position, then back to 0x00")
        << true << QList<int>{0x03, 0x00}
        << QStringList{QStringLiteral("完了"), QStringLiteral("範囲内"), QStringLiteral("ｵﾝ"),
                       QStringLiteral("正常"), QStringLiteral("正常"),   QStringLiteral("正常"),
                       QStringLiteral("ｵﾝﾗｲﾝ")}
        << QList<QColor>{g, g, g, g, g, g, g};
    QTest::newRow("every bit set, then offline: texts stay, colours white")
        << false << QList<int>{0xFF}
        << QStringList{QStringLiteral("動作中"), QStringLiteral("範囲外"), QStringLiteral("ｵﾌ"),
                       QStringLiteral("ｴﾗｰ"),    QStringLiteral("ｴﾗｰ"),    QStringLiteral("ｴﾗｰ"),
                       QStringLiteral("ｵﾌﾗｲﾝ")}
        << QList<QColor>{w, w, w, w, w, w, w};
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

    CStatusDlgBar bar;
    // Going offline is tested after a spell online.
    bar.SetOnline(true);
    for (int status : statuses) {
        bar.SetStatus(static_cast<std::uint8_t>(status));
    }
    bar.SetOnline(online);

    QList<int> controls(std::begin(kIndicators), std::end(kIndicators));
    controls << ids::IDC_STAT_ONLINE;
    for (int i = 0; i < controls.size(); ++i) {
        QLabel* label = bar.Control(controls[i]);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), texts[i]);
        QCOMPARE(bar.Background(controls[i]), colors[i]);
        QCOMPARE(label->palette().color(QPalette::Window), colors[i]);
        // Readable on its colour: white on the dark red, black on green and white.
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 colors[i] == CStatusDlgBar::kRed ? QColor(Qt::white) : QColor(Qt::black));
    }
}

void TestStatusBar::messageLinesStayRedWhileTheyHoldText() {
    CStatusDlgBar bar;
    QVERIFY(!bar.Background(ids::IDC_STAT_ERROR_LINE).isValid());
    bar.SetOnline(true);
    bar.SetErrorText(QStringLiteral("受信タイムアウトエラーが発生しました。"));
    bar.SetAlarmText(QStringLiteral("原点未了(23)"));
    bar.SetOnline(false);
    QCOMPARE(bar.Background(ids::IDC_STAT_ERROR_LINE), CStatusDlgBar::kRed);
    QCOMPARE(bar.Background(ids::IDC_STAT_ALARM_LINE), CStatusDlgBar::kRed);
    for (int id : {ids::IDC_STAT_ERROR_LINE, ids::IDC_STAT_ALARM_LINE}) {
        QCOMPARE(bar.Control(id)->palette().color(QPalette::WindowText), QColor(Qt::white));
    }
    bar.ClearMessages();
    QVERIFY(bar.Control(ids::IDC_STAT_ERROR_LINE)->text().isEmpty());
    QVERIFY(!bar.Background(ids::IDC_STAT_ERROR_LINE).isValid());
    QVERIFY(!bar.Background(ids::IDC_STAT_ALARM_LINE).isValid());
}

void TestStatusBar::messageLinesFollowTheWidth() {
    CStatusDlgBar bar;
    bar.show();
    QLabel* error = bar.Control(ids::IDC_STAT_ERROR_LINE);
    QLabel* alarm = bar.Control(ids::IDC_STAT_ALARM_LINE);
    const int left = error->x();
    for (int width : {900, 1400, 700}) {
        bar.resize(width, bar.sizeHint().height());
        for (QLabel* line : {error, alarm}) {
            QCOMPARE(line->x(), left);
            QCOMPARE(line->geometry().right() + 1, width - CStatusDlgBar::kRightMargin);
        }
    }
    // Too narrow for the lines: they keep their last size rather than turning inside out.
    const int before = error->width();
    bar.resize(left, bar.sizeHint().height());
    QCOMPARE(error->width(), before);
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
