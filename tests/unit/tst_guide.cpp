// The user's guide as built: every page of the source folder is there as HTML and reachable from
// the start page, every link and picture of every page resolves (pages, pictures and the headings
// that links point at), and every link error, failure and alarm text the program can show is
// explained somewhere in it. The texts come from the program's own tables.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QtTest>

#include "data/clipblock.h"
#include "data/krdfile.h"
#include "link/commands.h"
#include "link/commlink.h"
#include "link/control.h"
#include "link/serial.h"
#include "session/controllersession.h"

using namespace krn;

namespace {

// Both folders come from compile-time definitions, so the test reads whatever guide the build
// produced.
const QString kGuideDir = QStringLiteral(KRN_GUIDE_DIR);
const QString kSourceDir = QStringLiteral(KRN_GUIDE_SOURCE_DIR);

// A file that cannot be opened reads as an empty string. Callers rely on this, for example in the
// check of index.html.
QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Collects capture group 1 of every match, in order of appearance.
QStringList Matches(const QString& text, const QRegularExpression& pattern) {
    QStringList out;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        out << it.next().captured(1);
    }
    return out;
}

// The ids a page's links can point at.
QSet<QString> Anchors(const QString& html) {
    static const QRegularExpression kId(QStringLiteral("\\bid=\"([^\"]*)\""));
    QSet<QString> ids;
    for (const QString& id : Matches(html, kId)) {
        // Ids are compared with decoded link fragments, so the HTML escape &amp; is turned back
        // into &.
        ids.insert(QString(id).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    }
    return ids;
}

// Everything the guide says, as one text without markup.
QString GuideText() {
    // The pages are joined without a separator and tags are removed afterwards, so a phrase is
    // found only if its text is continuous within a page.
    QString all;
    for (const QFileInfo& page : QDir(kGuideDir).entryInfoList({QStringLiteral("*.html")})) {
        all += ReadText(page.filePath());
    }
    static const QRegularExpression kTag(QStringLiteral("<[^>]*>"));
    all.remove(kTag);
    return all.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
}

}  // namespace

class TestGuide : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPageBuiltAndReachable();
    void linksAndPicturesResolve();
    void explainsEveryText_data();
    void explainsEveryText();
};

void TestGuide::everyPageBuiltAndReachable() {
    // More than one source is required, so an empty or missing source folder cannot pass by
    // finding nothing to check.
    const QFileInfoList sources = QDir(kSourceDir).entryInfoList({QStringLiteral("*.md")});
    QVERIFY(sources.size() > 1);
    const QString index = ReadText(kGuideDir + QStringLiteral("/index.html"));
    QVERIFY2(!index.isEmpty(), qPrintable(kGuideDir));
    for (const QFileInfo& source : sources) {
        const QString name = source.completeBaseName() + QStringLiteral(".html");
        const QString html = ReadText(kGuideDir + QLatin1Char('/') + name);
        QVERIFY2(html.startsWith(QStringLiteral("<!DOCTYPE html>")), qPrintable(name));
        QVERIFY2(html.contains(QStringLiteral("<html lang=\"ja\">")), qPrintable(name));
        // The title is the page's own heading.
        const QString heading = ReadText(source.filePath()).section(u'\n', 0, 0).mid(2);
        QVERIFY2(!heading.isEmpty() && html.contains(QStringLiteral("<title>") + heading),
                 qPrintable(name));
        // The start page itself is the table of contents, so it is not required to link to itself.
        if (name != QStringLiteral("index.html")) {
            QVERIFY2(index.contains(QStringLiteral("href=\"%1\"").arg(name)),
                     qPrintable(name + QStringLiteral(" is not in the table of contents")));
        }
    }
}

void TestGuide::linksAndPicturesResolve() {
    static const QRegularExpression kLink(QStringLiteral("\\b(?:href|src)=\"([^\"]*)\""));
    int pictures = 0;
    for (const QFileInfo& page : QDir(kGuideDir).entryInfoList({QStringLiteral("*.html")})) {
        const QString html = ReadText(page.filePath());
        for (const QString& link : Matches(html, kLink)) {
            const QString where = page.fileName() + QStringLiteral(": ") + link;
            const QUrl url(link);
            // Only relative links without a scheme are accepted, so any outside address fails the
            // test.
            QVERIFY2(url.isRelative() && url.scheme().isEmpty(), qPrintable(where));
            const QString path = url.path();
            // A link that is only a fragment, with an empty path, points into the page that
            // contains it.
            const QString target =
                path.isEmpty() ? page.filePath()
                               : page.dir().filePath(QUrl::fromPercentEncoding(path.toUtf8()));
            QVERIFY2(QFileInfo(target).isFile() && QFileInfo(target).size() > 0, qPrintable(where));
            // Canonical paths resolve ".." and symbolic links, so a relative link cannot escape
            // the guide folder.
            QVERIFY2(
                QFileInfo(target).canonicalFilePath().startsWith(QDir(kGuideDir).canonicalPath()),
                qPrintable(where + QStringLiteral(" lies outside the guide")));
            if (path.endsWith(QStringLiteral(".png"))) {
                ++pictures;
            }
            if (url.hasFragment()) {
                // The fragment is decoded so that it can be compared with the ids that Anchors
                // unescaped.
                QVERIFY2(Anchors(ReadText(target)).contains(url.fragment(QUrl::FullyDecoded)),
                         qPrintable(where + QStringLiteral(": no such heading")));
            }
        }
    }
    // At least one PNG link must exist, so a guide whose pictures all disappeared does not pass.
    QVERIFY(pictures > 0);
}

void TestGuide::explainsEveryText_data() {
    QTest::addColumn<QString>("text");
    for (int code : {kLinkSendError, kLinkReceiveTimeout, kLinkLengthError, kLinkChecksumError,
                     kLinkCancelled, kLinkClosed, kLinkThreadTimeout, kLinkDeviceGone}) {
        QTest::addRow("link error %d", code) << CCommLink::ErrorText(code);
    }
    // A session is built only so that its failure texts can be read.
    const CControllerSession session(false);
    for (int code :
         {CControllerSession::kCommandRefused, CControllerSession::kPortNotOpen, kLinkDeviceGone}) {
        QTest::addRow("failure %d", code) << session.FailureText(code);
    }
    // Why a network line did not open, and that its connection ended, as the device-server page
    // shows them for its example server.
    using platform::OpenFailure;
    QTest::newRow("network name") << OpenFailureText({OpenFailure::kBadAddress, {}, true},
                                                     QStringLiteral("tcp://10.0.0.5"));
    for (const OpenFailure reason :
         {OpenFailure::kHostNotFound, OpenFailure::kRefused, OpenFailure::kNoAnswer}) {
        QTest::addRow("network open failure %d", int(reason))
            << OpenFailureText({reason, {}, true}, QStringLiteral("tcp://10.0.0.5:4001"));
    }
    QTest::newRow("server settings") << OpenFailureText({OpenFailure::kServerSettings, {}, true},
                                                        QStringLiteral("rfc2217://10.0.0.5:4001"));
    QTest::newRow("connection ended")
        << CCommLink::DeviceLostText(QStringLiteral("tcp://10.0.0.5:4001"));
    // The reasons under "ﾄﾞｷｭﾒﾝﾄを開くことができません。" and "ﾄﾞｷｭﾒﾝﾄを保存できません。", and the
    // paste of data that is not the program's own.
    for (int f = int(FileFailure::kMissing); f <= int(FileFailure::kCommentTooLong); ++f) {
        QTest::addRow("file failure %d", f) << FileFailureText(static_cast<FileFailure>(f));
    }
    QTest::newRow("clipboard") << BadClipboardDataText();
    int alarms = 0;
    // Alarm codes without text are skipped. The count afterwards ensures that the alarm table was
    // not empty.
    for (int code = 1; code <= 0xFF; ++code) {
        if (const QString text = AlarmText(code); !text.isEmpty()) {
            QTest::addRow("alarm %d", code) << text;
            ++alarms;
        }
    }
    QVERIFY(alarms > 0);
}

void TestGuide::explainsEveryText() {
    QFETCH(QString, text);
    // The guide text is built once, when the first row runs, and shared by all later rows.
    static const QString guide = GuideText();
    QVERIFY(!text.isEmpty());
    QVERIFY2(guide.contains(text), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestGuide)
#include "tst_guide.moc"
