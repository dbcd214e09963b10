// krnt20ctl's document commands, run as the separate program they are.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "krnconfig.h"

using namespace std::chrono_literals;

namespace {

// Joins the test data folder from krnconfig.h with a file name. The folder macro must be a string
// literal, since the slash is pasted onto it at compile time.
QString FixturePath(const char* name) {
    return QStringLiteral(KRN_UNIT_DATA "/") + QLatin1String(name);
}

// Returns the whole file, or an empty array when it cannot be opened. A missing output therefore
// compares unequal to any non-empty expected content instead of needing a check of its own.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Outcome of one run. exitCode stays -1 after a timeout or a crash, and no test here expects -1,
// so such a run fails the exit-status check.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program under test is looked up beside the test binary, so the build must place both in one
// folder.
QString BuiltProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("krnt20ctl");
}

// Starts the program with args in workDir, so relative names in args resolve there, and waits up
// to 60 s. On a timeout or a crash it kills the child and returns an empty Result. Output is read
// only after a normal exit. The program parameter lets installedLayout run a copy kept in another
// folder.
Result Run(const QStringList& args, const QString& workDir,
           const QString& program = BuiltProgram()) {
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(program, args);
    Result r;
    // waitForFinished returns false on a timeout. The kill and the short wait stop a hung child
    // from outliving the test.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

// Each slot starts the program afresh through Run. Data-driven slots pair a _data function that
// adds rows with a slot that QFETCHes the row's columns.
class TestKrnT20Ctl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newWritesTheInitialDocument();
    void showPrintsTheLists();
    void exportImportIsByteExact();
    void diffListsDifferences();
#ifdef KRN_CLI_PRINT
    // Exists only when the program is built with its print command, under the same switch as the
    // test.
    void printWritesTwoPages();
#endif
    void badInput_data();
    void badInput();
    void help_data();
    void help();
    void optionForms_data();
    void optionForms();
    void installedLayout_data();
    void installedLayout();

private:
    // One temporary folder, shared by every slot of the object and removed with it. Names such as
    // a.krd and out.krd are reused, so a slot that checks a file's absence removes the file first.
    QTemporaryDir dir_;
};

void TestKrnT20Ctl::newWritesTheInitialDocument() {
    // For type 110 the new command must write a 995-byte file that matches the stored a20-new.krd
    // byte for byte.
    const Result r = Run({"new", "--type", "110", "a.krd"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    const QByteArray file = ReadAll(dir_.filePath("a.krd"));
    QCOMPARE(file.size(), 995);
    QCOMPARE(file, ReadAll(FixturePath("a20-new.krd")));

    QCOMPARE(Run({"new", "b.krd"}, dir_.path()).exitCode, 0);
    // Without --type the default code is used. The four bytes at offset 16 hold the type code as a
    // little-endian 32-bit integer.
    QCOMPARE(ReadAll(dir_.filePath("b.krd")).sliced(16, 4), QByteArray("\x6F\0\0\0", 4));  // 111
}

void TestKrnT20Ctl::showPrintsTheLists() {
    const Result r = Run({"show", FixturePath("a20-new.krd")}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    // The output ends with a line break, so splitting leaves an empty last element. That element
    // is the trailing +1 in the count.
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n');
    // 19 parameter rows, a blank line, the captions, 31 points, and the final line break.
    QCOMPARE(lines.size(), 19 + 1 + 1 + 31 + 1);
    // Every row has four tab-separated cells; the title row leaves the last three empty.
    QCOMPARE(lines[0], QStringLiteral("初期設定\t\t\t"));
    QCOMPARE(lines[1], QStringLiteral("\tアクチュエータタイプ\tA20\t"));
    // Stroke shows with one decimal and the unit, followed by its allowed range in parentheses.
    QCOMPARE(lines[4], QStringLiteral("\tストローク\t95.0 mm\t(0.0～95.0)"));
    QCOMPARE(lines[19], QString());
    QVERIFY(lines[20].startsWith(QStringLiteral("ポイント番号\t動作モード\t")));
    // A point number is two full-width digits after an ideographic space. An empty point leaves
    // its seven other cells blank.
    QCOMPARE(lines[21], QStringLiteral("\u3000０１\t\t\t\t\t\t\t"));
    QCOMPARE(lines[51], QStringLiteral("\u3000３１\t\t\t\t\t\t\t"));

    // --full lists 35 parameter rows instead of 19. The blank line is then at index 35, the
    // captions at 36, and point n at index 36 + n.
    const Result full = Run({"show", "--full", FixturePath("comments.krd")}, dir_.path());
    QCOMPARE(full.exitCode, 0);
    const QStringList fullLines = QString::fromUtf8(full.out).split(u'\n');
    QCOMPARE(fullLines.size(), 35 + 1 + 1 + 31 + 1);
    QCOMPARE(fullLines[1], QStringLiteral("\tアクチュエータタイプ\tD(E)28\t"));
    // A filled point shows its mode as Japanese text, then its values, with its comment in the
    // last cell.
    QCOMPARE(fullLines[36 + 1],
             QStringLiteral("\u3000０１\t絶対位置移動\t12.34\t50\t\t\t\tワーク把持"));
    // Tabs and line breaks of a comment do not split the row.
    QCOMPARE(fullLines[36 + 31],
             QStringLiteral("\u3000３１\tＺＯＮ出力付き定速移動把持\u3000->> 閉 "
                            "<<-\t\t5\t100\t-0.01\t-0.02\ttab here line"));
}

void TestKrnT20Ctl::exportImportIsByteExact() {
    // Each document is exported to JSON on stdout, then imported back into a new .krd file.
    for (const char* name : {"comments.krd", "utf16-comments.krd", "a20-new.krd"}) {
        const Result exported = Run({"export", FixturePath(name)}, dir_.path());
        QCOMPARE(exported.exitCode, 0);
        // x.json and x.krd are overwritten on every pass, so each iteration checks only its own
        // round trip.
        QFile json(dir_.filePath("x.json"));
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(exported.out);
        json.close();
        QCOMPARE(Run({"import", "x.json", "x.krd"}, dir_.path()).exitCode, 0);
        // The UTF-16 fixture comes back in cp932, so compare it through a second export.
        const QByteArray imported = ReadAll(dir_.filePath("x.krd"));
        if (QLatin1String(name) == QLatin1String("utf16-comments.krd")) {
            QCOMPARE(Run({"export", "x.krd"}, dir_.path()).out, exported.out);
        } else {
            QCOMPARE(imported, ReadAll(FixturePath(name)));
        }
    }
}

// diff between a fixture and a copy with another stroke and another comment on point 1, made
// through export and import.
void TestKrnT20Ctl::diffListsDifferences() {
    const QString a = FixturePath("comments.krd");
    // Diffing a file against itself exits 0 and prints nothing.
    const Result same = Run({"diff", a, a}, dir_.path());
    QCOMPARE(same.exitCode, 0);
    QVERIFY(same.out.isEmpty());

    // The changed copy is made by editing the exported JSON: the raw stroke value is raised by 5
    // and the first point's comment is replaced. Removing commentHex leaves comment as the only
    // source of that point's comment text on import.
    QJsonObject doc = QJsonDocument::fromJson(Run({"export", a}, dir_.path()).out).object();
    QJsonObject params = doc["parameters"].toObject();
    const int stroke = params["STROKE"].toInt();
    params["STROKE"] = stroke + 5;
    doc["parameters"] = params;
    QJsonArray points = doc["points"].toArray();
    QJsonObject first = points[0].toObject();
    const QString comment = first["comment"].toString();
    first["comment"] = QStringLiteral("ワーク解放");
    first.remove("commentHex");
    points[0] = first;
    doc["points"] = points;
    QFile json(dir_.filePath("b.json"));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(doc).toJson());
    json.close();
    QCOMPARE(Run({"import", "b.json", "b.krd"}, dir_.path()).exitCode, 0);

    // A difference gives status 1 with nothing on stderr. The text form prints one line per
    // difference: the label, the a value and the b value, separated by tabs. Stroke is shown as
    // raw/10 with one decimal, so raw 950 and 955 print as 95.0 mm and 95.5 mm.
    const Result r = Run({"diff", a, "b.krd"}, dir_.path());
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.isEmpty());
    QCOMPARE(QString::fromUtf8(r.out),
             QStringLiteral("ストローク\t%1 mm\t%2 mm\nポイント 01 コメント\t%3\tワーク解放\n")
                 .arg(QString::asprintf("%.1f", stroke / 10.0),
                      QString::asprintf("%.1f", (stroke + 5) / 10.0), comment));

    // --json reports the same two differences in the same order, the parameter first. Parameters
    // carry raw integers and the comment carries its text. toBool(true) makes a missing "equal"
    // key fail the check.
    const Result j = Run({"diff", "--json", a, "b.krd"}, dir_.path());
    QCOMPARE(j.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(j.out).object();
    QCOMPARE(report["format"].toString(), QStringLiteral("krnt20-diff"));
    QCOMPARE(report["equal"].toBool(true), false);
    const QJsonArray differences = report["differences"].toArray();
    QCOMPARE(differences.size(), 2);
    QCOMPARE(differences[0]["parameter"].toString(), QStringLiteral("STROKE"));
    QCOMPARE(differences[0]["aValue"].toInt(), stroke);
    QCOMPARE(differences[0]["bValue"].toInt(), stroke + 5);
    QCOMPARE(differences[1]["point"].toInt(), 1);
    QCOMPARE(differences[1]["field"].toString(), QStringLiteral("comment"));
    QCOMPARE(differences[1]["b"].toString(), QStringLiteral("ワーク解放"));
}

#ifdef KRN_CLI_PRINT
// The printed pages need fonts but no display.
void TestKrnT20Ctl::printWritesTwoPages() {
    // The PDF must hold exactly two page objects, and nothing goes to stdout. Matching the line
    // break after "/Type /Page" keeps "/Type /Pages" from being counted.
    const Result r = Run({"print", FixturePath("a20-new.krd"), "a.pdf"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    const QByteArray pdf = ReadAll(dir_.filePath("a.pdf"));
    QVERIFY(pdf.startsWith("%PDF"));
    QCOMPARE(pdf.count("/Type /Page\n"), 2);
}
#endif

// Each row gives arguments that must fail with status 2, and a text the English detail must
// contain. reason, when set, is the Japanese line that a document-reading error prints before that
// detail.
void TestKrnT20Ctl::badInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("reason");  // for a document: the Japanese line before the detail

    // put writes a bad input into dir_ while the rows are built and returns its bare name. Run
    // resolves that name against dir_. A failed write aborts the whole run.
    QTemporaryDir* d = &dir_;
    auto put = [d](const char* name, const QByteArray& bytes) {
        QFile f(d->filePath(name));
        if (!f.open(QIODevice::WriteOnly)) {
            qFatal("cannot write %s", name);
        }
        f.write(bytes);
        return QString::fromLatin1(name);
    };
    // wrongClass swaps 10 bytes at offset 150 for another name of the same length, so the file
    // size stays unchanged.
    const QByteArray good = ReadAll(FixturePath("a20-new.krd"));
    QByteArray wrongClass = good;
    wrongClass.replace(150, 10, "CFooData12");

    QTest::newRow("unknown type") << QStringList{"new", "--type", "999", "out.krd"}
                                  << "unknown actuator type 999" << QString();
    QTest::newRow("type not a number") << QStringList{"new", "--type", "A20", "out.krd"}
                                       << "unknown actuator type A20" << QString();
    QTest::newRow("missing file") << QStringList{"show", "none.krd"} << "none.krd: cannot open"
                                  << QStringLiteral("ファイルが見つかりません。");
    // Keeping 400 of the 995 bytes makes reading run out partway through the file.
    QTest::newRow("truncated") << QStringList{"export", put("cut.krd", good.first(400))}
                               << "cut.krd: truncated at byte"
                               << QStringLiteral("ファイルのデータが途中で終わっています。");
    QTest::newRow("wrong class") << QStringList{"show", put("class.krd", wrongClass)}
                                 << "class.krd: class name is 'CFooData12', expected 'CPointData'"
                                 << QStringLiteral("ファイルの内容が正しくありません。");
    QTest::newRow("malformed JSON") << QStringList{"import", put("bad.json", "{"), "out.krd"}
                                    << "bad.json: not valid JSON" << QString();
    QTest::newRow("JSON of another shape")
        << QStringList{"import", put("shape.json", "{\"points\": []}"), "out.krd"}
        << "shape.json: parameters:" << QString();
    QTest::newRow("import of a .krd")
        << QStringList{"import", FixturePath("a20-new.krd"), "out.krd"} << "not valid JSON"
        << QString();
    QTest::newRow("usage") << QStringList{"show"} << "usage: krnt20ctl show" << QString();
    QTest::newRow("diff of a missing file")
        << QStringList{"diff", FixturePath("a20-new.krd"), "none.krd"} << "none.krd: cannot open"
        << QStringLiteral("ファイルが見つかりません。");
    QTest::newRow("diff of one file")
        << QStringList{"diff", "a.krd"} << "usage: krnt20ctl diff" << QString();
    // --address takes a single hex digit; optionForms shows F and 0x0a accepted. Two decimal
    // digits, three digits with leading zeros, and a signed value are each refused.
    QTest::newRow("address in decimal past F")
        << QStringList{"--address", "10", "show", "a.krd"} << "--address must be 0..F" << QString();
    QTest::newRow("address of three digits")
        << QStringList{"-a", "00A", "show", "a.krd"} << "--address must be 0..F" << QString();
    QTest::newRow("address with a sign")
        << QStringList{"--address=+1", "show", "a.krd"} << "--address must be 0..F" << QString();
    // An option given as --opt= with nothing after the sign is refused. So is a short option that
    // ends the command line without its value.
    QTest::newRow("empty port") << QStringList{"--port=", "show", "a.krd"} << "--port needs a value"
                                << QString();
    QTest::newRow("short option without its value")
        << QStringList{"show", "a.krd", "-b"} << "-b needs a value" << QString();
    QTest::newRow("unknown short option")
        << QStringList{"-x", "show", "a.krd"} << "unknown option -x" << QString();
    QTest::newRow("help of an unknown command")
        << QStringList{"help", "frobnicate"} << "unknown command frobnicate" << QString();
#ifdef KRN_CLI_PRINT
    QTest::newRow("print of a missing file")
        << QStringList{"print", "none.krd", "out.krd"} << "none.krd: cannot open"
        << QStringLiteral("ファイルが見つかりません。");
    QTest::newRow("print usage") << QStringList{"print", "a.krd"} << "usage: krnt20ctl print"
                                 << QString();
#endif
}

void TestKrnT20Ctl::badInput() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, reason);
    // out.krd is removed first, so the existence check below sees only what this run created.
    const QString out = dir_.filePath("out.krd");
    QFile::remove(out);
    const Result r = Run(args, dir_.path());
    QCOMPARE(r.exitCode, 2);
    const QString err = QString::fromUtf8(r.err);
    // Every error line starts with the program name. Without a reason the error is exactly one
    // line. With a reason there are exactly two non-empty lines: the prefixed Japanese reason,
    // then the detail.
    QVERIFY2(err.startsWith(QLatin1String("krnt20ctl: ")) && err.contains(error), qPrintable(err));
    if (reason.isEmpty()) {
        QCOMPARE(err.count(u'\n'), 1);
    } else {
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("krnt20ctl: ") + reason);
        QVERIFY2(lines[1].contains(error), qPrintable(err));
    }
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(out));

    // An existing output file is left as it was.
    if (args.contains(QLatin1String("out.krd"))) {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QCOMPARE(Run(args, dir_.path()).exitCode, 2);
        QCOMPARE(ReadAll(out), QByteArray("old"));
    }
}

// The usage of the tool and of each command: on stdout with status 0, nothing on stderr, no line
// ending in a blank; a command's help has its one-line description, its options and its exit
// statuses.
void TestKrnT20Ctl::help_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("holds");
    // holds lists texts that must all appear in stdout. general is the tool-wide usage, reached by
    // --help, -h, a bare help, and --help after a link option and its value.
    const QStringList general{"usage: krnt20ctl [LINK OPTIONS] COMMAND [ARGS...]", "\ncommands:\n",
                              "  scan [--json]\n", "-a, --address HEX"};
    QTest::newRow("--help") << QStringList{"--help"} << general;
    QTest::newRow("-h") << QStringList{"-h"} << general;
    QTest::newRow("help") << QStringList{"help"} << general;
    QTest::newRow("--help after a link option")
        << QStringList{"--port", "COM2", "--help"} << general;
    // A command's help is the same whether it comes from help scan, from scan --help, or from scan
    // -h after link options. The description must follow the usage line directly.
    const QStringList scan{"usage: krnt20ctl [LINK OPTIONS] scan [--json]\nAsks the bus",
                           "\noptions:\n  --json", "\nlink options:\n  -p, --port PORT",
                           "\nexit status:\n  0  at least one controller answered\n",
                           "  3  the port did not open, or no controller answered\n"};
    QTest::newRow("help scan") << QStringList{"help", "scan"} << scan;
    QTest::newRow("scan --help") << QStringList{"scan", "--help"} << scan;
    QTest::newRow("scan -h after a link option") << QStringList{"-p", "COM2", "scan", "-h"} << scan;
    QTest::newRow("new: an option with its default")
        << QStringList{"help", "new"}
        << QStringList{"usage: krnt20ctl new [--type CODE] OUT.krd\n",
                       "--type CODE       the actuator type code (default 111)"};
    // --help before a file argument prints verify's help and exits 0 instead of running the
    // command.
    QTest::newRow("verify: a difference is status 1")
        << QStringList{"verify", "--help", "a.krd"}
        << QStringList{"  1  a difference (listed on stdout)\n"};
    QTest::newRow("restore: every status")
        << QStringList{"help", "restore"}
        << QStringList{"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "};
    QTest::newRow("monitor: Ctrl+C is status 0")
        << QStringList{"help", "monitor"}
        << QStringList{"  0  ended by Ctrl+C", "--seconds N       end after N seconds (default"};
    // The ports usage has no [LINK OPTIONS] part, unlike scan.
    QTest::newRow("ports: no link options")
        << QStringList{"help", "ports"} << QStringList{"usage: krnt20ctl ports [--json]\n"};
}

void TestKrnT20Ctl::help() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, holds);
    const Result r = Run(args, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QString out = QString::fromUtf8(r.out);
    for (const QString& text : holds) {
        QVERIFY2(out.contains(text), qPrintable(out + u"\nlacks: " + text));
    }
    // The output must end with a line break, and no line may end in a space or a tab. The empty
    // element after the last break passes the check.
    QVERIFY(out.endsWith(u'\n'));
    for (const QString& line : out.split(u'\n')) {
        QVERIFY2(!line.endsWith(u' ') && !line.endsWith(u'\t'), qPrintable(u'"' + line + u'"'));
    }
    // Each command has a description line, not just its usage.
    if (args.contains(QLatin1String("help")) && args.size() == 2) {
        QVERIFY2(out.split(u'\n').size() > 4, qPrintable(out));
    }
}

// The forms of options on a document command: --opt=VALUE as --opt VALUE, and "--" ending the
// options, so that the words after it reach the command as they are.
void TestKrnT20Ctl::optionForms_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--type VALUE") << QStringList{"new", "--type", "110", "a.krd"};
    QTest::newRow("--type=VALUE") << QStringList{"new", "--type=110", "a.krd"};
    // Link options are given as --opt=VALUE, as a short option and its value, and with a
    // 0x-prefixed address, before the "--" marker.
    QTest::newRow("link options in every form before --")
        << QStringList{"--port=COM3", "-b",  "38400",  "-a",  "0x0a", "--retries=1",
                       "--",          "new", "--type", "110", "a.krd"};
    // Link options, whether before or after the command name, must not stop the new command from
    // running.
    QTest::newRow("a link option after the command")
        << QStringList{"new", "-a", "F", "--type=110", "--rx-timeout=50", "a.krd"};
}

void TestKrnT20Ctl::optionForms() {
    QFETCH(QStringList, args);
    const QString out = dir_.filePath("a.krd");
    QFile::remove(out);
    const Result r = Run(args, dir_.path());
    // Matching a20-new.krd shows the type code 110 reached the command in every form.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The type code given reached the command: the new document of type 110.
    QCOMPARE(ReadAll(out), ReadAll(FixturePath("a20-new.krd")));
}

// The program copied into <prefix>/bin, as an install puts it: setting.ini is taken from beside
// it first, then from <prefix>/share/krnt20; without either, the commands that need it refuse.
void TestKrnT20Ctl::installedLayout_data() {
    QTest::addColumn<QString>("iniBeside");     // contents, or empty for none
    QTest::addColumn<QString>("iniInstalled");  // "shipped": the build's own setting.ini
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // in stdout on success, in stderr on failure

    const QString shipped = QStringLiteral("shipped");
    const QString a20 = FixturePath("a20-new.krd");
    // The program looks for setting.ini beside itself first, then in share/krnt20. The shipped
    // file gives a stroke range of 0.0 to 95.0.
    QTest::newRow("installed setting.ini: new")
        << QString() << shipped << QStringList{"new", "--type", "110", "a.krd"} << 0 << QString();
    QTest::newRow("installed setting.ini: show")
        << QString() << shipped << QStringList{"show", a20} << 0 << "(0.0～95.0)";
    // A beside file with STROKE_MAX=500 gives a range ending at 50.0, which shows it was taken
    // over the shipped one.
    QTest::newRow("beside wins over installed")
        << "[A20]\nSTROKE_MAX=500\n"
        << shipped << QStringList{"show", a20} << 0 << "(0.0～50.0)";
    QTest::newRow("none: new") << QString() << QString() << QStringList{"new", "a.krd"} << 2
                               << "setting.ini が見つかりません。";
    QTest::newRow("none: show") << QString() << QString() << QStringList{"show", a20} << 2
                                << "setting.ini が見つかりません。";
    QTest::newRow("none: read into a new document")
        << QString() << QString() << QStringList{"read", "a.krd"} << 2
        << "setting.ini が見つかりません。";
    // A beside file with no section for a known type is refused even though a shipped one is
    // installed, because the beside file is taken first.
    QTest::newRow("no type in it") << "[Other]\n"
                                   << shipped << QStringList{"new", "a.krd"} << 2
                                   << "setting.ini にアクチュエータタイプの設定がありません。";
    // --version and export run with no setting.ini anywhere. Export prints the raw type code.
    QTest::newRow("none: the version needs no setting.ini")
        << QString() << QString() << QStringList{"--version"} << 0
        << QStringLiteral("krnt20ctl ") + QLatin1String(krn::kVersion);
    QTest::newRow("none: export needs no setting.ini")
        << QString() << QString() << QStringList{"export", a20} << 0 << "\"ACTUATOR_CODE\": 110";
}

void TestKrnT20Ctl::installedLayout() {
#ifdef Q_OS_WIN
    QSKIP(
        "the bin/ and share/krnt20 layout is the Linux install; on Windows setting.ini lies beside "
        "the program");
#endif
    QFETCH(QString, iniBeside);
    QFETCH(QString, iniInstalled);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    // A fresh prefix per row holds bin and share/krnt20. The program is copied there, so its own
    // folder is this bin, not the build folder.
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    const QString data = prefix.filePath("share/krnt20");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(data));
    const QString program = bin + "/krnt20ctl";
    QVERIFY(QFile::copy(BuiltProgram(), program));
    // "shipped" copies the setting.ini found beside the test binary into share/krnt20.
    if (!iniInstalled.isEmpty()) {
        QVERIFY(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("setting.ini"),
                            data + "/setting.ini"));
    }
    if (!iniBeside.isEmpty()) {
        QFile f(bin + "/setting.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(iniBeside.toUtf8());
    }

    // The working directory is the prefix, so a.krd is written there.
    const Result r = Run(args, prefix.path(), program);
    QCOMPARE(r.exitCode, exitCode);
    // output is looked for in stdout on success and in stderr on failure. A failing run must also
    // leave no a.krd behind.
    const QString text = QString::fromUtf8(exitCode == 0 ? r.out : r.err);
    QVERIFY2(text.contains(output), qPrintable(text));
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    } else {
        QVERIFY(!QFile::exists(prefix.filePath("a.krd")));
        if (iniInstalled.isEmpty()) {
            // The message names both folders searched.
            QVERIFY2(text.contains(bin) && text.contains(data), qPrintable(text));
        }
    }
    // A successful new must write the same bytes as a20-new.krd.
    if (args.first() == QLatin1String("new") && exitCode == 0) {
        QCOMPARE(ReadAll(prefix.filePath("a.krd")), ReadAll(FixturePath("a20-new.krd")));
    }
}

QTEST_GUILESS_MAIN(TestKrnT20Ctl)
#include "tst_krnt20ctl.moc"
