// The bash completion of krnt20ctl, run in bash against the built program: the commands and
// option values it offers and the files it picks for each argument.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The words bash would offer for `line` (the cursor at its end), sorted.
QStringList Complete(const QString& line, const QString& workDir) {
    // The first word is replaced by the full path of the krnt20ctl built beside this test
    // executable, so COMP_WORDS[0] names that build and not whatever bash would find on PATH.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("krnt20ctl");
    // The line is split on single spaces only, so a trailing space leaves an empty last word,
    // which is the word being completed: "krnt20ctl show " gives ["krnt20ctl", "show", ""] and
    // COMP_CWORD 2. A lone "=" stays a word of its own, as in the "--address = 1" row.
    QStringList words = line.split(u' ');
    words.front() = program;
    QString quoted;
    // Each word is single-quoted so that an empty last word still counts as an element of
    // COMP_WORDS and characters such as "=" or "-" reach the function unchanged.
    for (const QString& w : words) {
        quoted += QStringLiteral(" '") + w + u'\'';
    }
    // The script loads the completion file named by KRN_COMPLETION, sets COMP_WORDS and
    // COMP_CWORD, calls _krnt20ctl directly and prints COMPREPLY one word per line through sort.
    // That is why the expected lists are in sort's order, with "38400" before "9600" and "B.KRD"
    // before "a.krd".
    const QString script = QStringLiteral("source '" KRN_COMPLETION
                                          "'\n"
                                          "COMP_WORDS=(%1)\n"
                                          "COMP_CWORD=%2\n"
                                          "_krnt20ctl\n"
                                          "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n")
                               .arg(quoted)
                               .arg(words.size() - 1);
    QProcess bash;
    bash.setWorkingDirectory(workDir);
    // --norc keeps the user's startup file from defining or changing any completion before the
    // script runs.
    bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
    // A timeout or a non-zero exit returns a one-word list that matches no expected row, so the
    // case fails and bash's stderr shows up in the warning.
    if (!bash.waitForFinished(30000) || bash.exitCode() != 0) {
        qWarning("bash: %s", bash.readAllStandardError().constData());
        return {QStringLiteral("<bash failed>")};
    }
    // With an empty COMPREPLY, printf still prints one empty line, and SkipEmptyParts turns that
    // into an empty list, which the rows with no offers expect.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class TestCompletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void offers_data();
    void offers();

private:
    // The temporary directory is the working directory for every completion run, and it is deleted
    // together with the test object.
    QTemporaryDir dir_;
};

void TestCompletion::initTestCase() {
    // The files are created empty, since only their names matter here. The two .krd names differ
    // in case, and .txt and .json files sit beside them, so the rows can show which names each
    // argument accepts.
    for (const char* name : {"a.krd", "B.KRD", "c.txt", "x.json"}) {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir_.path()).mkdir("sub"));
}

void TestCompletion::offers_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");  // all of them, sorted
    QTest::newRow("commands") << "krnt20ctl re"
                              << QStringList{"read", "read-params", "read-points", "restore",
                                             "revert"};
    QTest::newRow("command after the link options")
        << "krnt20ctl --port COM2 --address 1 sc" << QStringList{"scan"};
    QTest::newRow("global options") << "krnt20ctl --r" << QStringList{"--retries", "--rx-timeout"};
    QTest::newRow("speeds") << "krnt20ctl --baud " << QStringList{"38400", "9600"};
    QTest::newRow("speeds after -b") << "krnt20ctl -b 9" << QStringList{"9600"};
    // The line is split on spaces only, so "--baud=" reaches the function as one word, and each
    // offer keeps that prefix.
    QTest::newRow("speeds after --baud= in one word")
        << "krnt20ctl --baud=" << QStringList{"--baud=38400", "--baud=9600"};
    QTest::newRow("command after options in the other forms")
        << "krnt20ctl -p COM2 --address = 1 --retries=0 -- sc" << QStringList{"scan"};
    QTest::newRow("the command help tells of")
        << "krnt20ctl help ve"
        << QStringList{"verify", "verify-params", "verify-points", "version"};
    QTest::newRow("port names") << "krnt20ctl --port COM"
                                << QStringList{"COM1", "COM2", "COM3", "COM4", "COM5",
                                               "COM6", "COM7", "COM8", "COM9"};
    QTest::newRow("type codes") << "krnt20ctl new --type 11"
                                << QStringList{"110", "111", "112", "118", "119"};
    // Both "a.krd" and "B.KRD" are offered, so the extension is matched whatever its case. c.txt
    // and x.json are left out, and the folder sub is offered as well.
    QTest::newRow("documents") << "krnt20ctl show " << QStringList{"B.KRD", "a.krd", "sub"};
    QTest::newRow("documents after the command's option")
        << "krnt20ctl new --type 110 " << QStringList{"B.KRD", "a.krd", "sub"};
    QTest::newRow("JSON, then the document") << "krnt20ctl import " << QStringList{"sub", "x.json"};
    QTest::newRow("the second argument")
        << "krnt20ctl import x.json " << QStringList{"B.KRD", "a.krd", "sub"};
    QTest::newRow("a folder") << "krnt20ctl --trace backup " << QStringList{"sub"};
    // show takes one document, so once it has one nothing more is offered.
    QTest::newRow("nothing past the last argument") << "krnt20ctl show a.krd " << QStringList{};
    QTest::newRow("a command without arguments") << "krnt20ctl scan " << QStringList{};
    QTest::newRow("the command's own and the link options")
        << "krnt20ctl show --"
        << QStringList{"--address", "--baud",    "--full",       "--no-snapshot",
                       "--port",    "--retries", "--rx-timeout", "--trace"};
}

void TestCompletion::offers() {
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    // The whole sorted list is compared, so an extra offer fails the row just as a missing one
    // does.
    QCOMPARE(Complete(line, dir_.path()), expected);
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
