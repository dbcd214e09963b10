#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "fakehost.h"
#include "platform/cp932.h"
#include "print/paramprint.h"
#include "views/krnt20paramview.h"

using namespace krn;
using namespace krn::test;

namespace {

struct DrawnText {
    QString text;
    QPointF baseline;
    double end = 0;  // the right end of the text
};

// A paint engine that keeps the texts it is asked to draw, with their baseline positions.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int count) override { lineCount += count; }
    // One drawn text may arrive as several items (one per script run); they are joined again.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        if (!texts.empty() && texts.back().baseline.y() == p.y() && std::abs(end_ - p.x()) < 0.5) {
            texts.back().text += item.text();
        } else {
            texts.push_back({item.text(), p});
        }
        end_ = p.x() + item.width();
        texts.back().end = end_;
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<DrawnText> texts;
    int lineCount = 0;

private:
    qreal end_ = 0;
};

// A page of `width` x `height` pixels at `dpi` that records what is painted on it.
class RecordingPage : public QPaintDevice {
public:
    RecordingPage(int width, int height, int dpi) : width_(width), height_(height), dpi_(dpi) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    RecordingEngine& Engine() { return engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return width_;
            case PdmHeight:
                return height_;
            case PdmWidthMM:
                return width_ * 254 / dpi_ / 10;
            case PdmHeightMM:
                return height_ * 254 / dpi_ / 10;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return dpi_;
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    int width_;
    int height_;
    int dpi_;
    mutable RecordingEngine engine_;
};

constexpr int kDpi = 300;
constexpr int kA4Short = 2480;  // pixels of an A4 sheet at 300 dpi
constexpr int kA4Long = 3508;

double TwipsToPixels(int twips) {
    return twips * static_cast<double>(kDpi) / 1440.0;
}

// The texts of one painted page, by body row (texts above the first row are the header, row -1).
struct PaintedPage {
    std::map<int, QStringList> rows;             // texts of each row, left to right
    std::map<int, std::vector<double>> rowXs;    // their left edges in pixels
    std::map<int, std::vector<double>> rowEnds;  // and their right ends
    std::vector<DrawnText> header;
    double lastRowBottom = 0;
    int lines = 0;  // rules drawn
};

PaintedPage Paint(const PrintContent& content, int page, int width = kA4Short,
                  int height = kA4Long) {
    RecordingPage device(width, height, kDpi);
    const CParamPrintLayout layout(&device, QRect(0, 0, width, height));
    {
        QPainter painter(&device);
        layout.PrintPage(&painter, page, content);
    }
    const QFontMetricsF body(layout.BodyFont(), &device);
    const double top = TwipsToPixels(layout.TopMargin());
    const double line = TwipsToPixels(layout.LineHeight());
    PaintedPage out;
    out.lines = device.Engine().lineCount;
    std::vector<DrawnText> texts = device.Engine().texts;
    std::stable_sort(texts.begin(), texts.end(), [](const DrawnText& a, const DrawnText& b) {
        return a.baseline.x() < b.baseline.x();
    });
    for (const DrawnText& t : texts) {
        const double textTop = t.baseline.y() - body.ascent();
        if (textTop < top - line / 2) {
            out.header.push_back(t);
            continue;
        }
        const double exact = (textTop - top) / line;
        const int row = qRound(exact);
        // Every body text stands exactly on its row.
        if (std::abs(exact - row) > 0.05) {
            qWarning("\"%s\" off its row: %f", qPrintable(t.text), exact);
            return {};
        }
        out.rows[row].append(t.text);
        out.rowXs[row].push_back(t.baseline.x());
        out.rowEnds[row].push_back(t.end);
        out.lastRowBottom = std::max(out.lastRowBottom, t.baseline.y() + body.descent());
    }
    return out;
}

int PdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    static const QRegularExpression kPage(QStringLiteral("/Type\\s*/Page(?!s)"));
    return static_cast<int>(QString::fromLatin1(file.readAll()).count(kPage));
}

// A word of a PDF page as pdftotext finds it, with its box in points from the top left corner.
struct PdfWord {
    QString text;
    QRectF box;
};

// The words of page `page` of `pdf`, or nothing when pdftotext fails.
std::optional<std::vector<PdfWord>> PdfWords(const QString& pdf, int page) {
    QProcess pdftotext;
    const QString number = QString::number(page);
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), QStringLiteral("-f"), number, QStringLiteral("-l"),
                     number, pdf, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitStatus() != QProcess::NormalExit ||
        pdftotext.exitCode() != 0) {
        return std::nullopt;
    }
    static const QRegularExpression kWord(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    const QString html = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const QRegularExpressionMatch& m : kWord.globalMatch(html)) {
        QString text = m.captured(5);
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        words.push_back(
            {text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// The words whose middle lies between `top` and `bottom`, left to right.
std::vector<PdfWord> WordsBetween(const std::vector<PdfWord>& words, double top, double bottom) {
    std::vector<PdfWord> line;
    for (const PdfWord& word : words) {
        const double middle = word.box.center().y();
        if (middle > top && middle < bottom) {
            line.push_back(word);
        }
    }
    std::sort(line.begin(), line.end(),
              [](const PdfWord& a, const PdfWord& b) { return a.box.left() < b.box.left(); });
    return line;
}

QString Joined(const std::vector<PdfWord>& words) {
    QString text;
    for (const PdfWord& word : words) {
        text += word.text;
    }
    return text;
}

QString WithoutBlanks(QString text) {
    text.remove(QChar(u' ')).remove(QChar(u'\u3000'));
    return text;
}

}  // namespace

class TestPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void parameterPageShowsTheList_data();
    void parameterPageShowsTheList();
    void pointPage();
    void header_data();
    void header();
    void pageFollowsItsSize_data();
    void pageFollowsItsSize();
    void printJobPages_data();
    void printJobPages();
    void modesAndCommentsWholeInThePdf_data();
    void modesAndCommentsWholeInThePdf();

private:
    PrintContent Content() const;

    DocumentFixture f_;
};

void TestPrint::initTestCase() {
    f_.InitTestCase();
}

void TestPrint::init() {
    f_.Init(310);
}

void TestPrint::cleanup() {
    f_.Cleanup();
}

PrintContent TestPrint::Content() const {
    f_.doc->LoadLimits(f_.doc->params[ACTUATOR_CODE]);
    PrintContent content;
    content.params = &f_.doc->params;
    content.points = &f_.doc->points;
    content.limits = f_.doc->limits;
    content.fullMode = IsFullParameterMode();
    content.printedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 59));
    return content;
}

void TestPrint::parameterPageShowsTheList_data() {
    QTest::addColumn<QVariant>("edit");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<QString>("lastLabel");
    QTest::newRow("standard") << QVariant() << 20 << QStringLiteral("原点復帰方式");
    QTest::newRow("full parameters")
        << QVariant(QStringLiteral("KWTZNBEQ")) << 36 << QStringLiteral("把持モード逆転速度");
}

// Page 1 prints, from row 2 on, exactly the rows the parameter list shows, in its order.
void TestPrint::parameterPageShowsTheList() {
    QFETCH(QVariant, edit);
    QFETCH(int, lastRow);
    QFETCH(QString, lastLabel);

    SetEditValue(edit);
    f_.doc->params[STROKE] = 500;
    f_.doc->params[ACCELERATION] = 50;
    CKrnT20ParamView view(f_.doc.get(), &f_.host);
    const PaintedPage page = Paint(Content(), 1);
    QVERIFY(!page.rows.empty());

    std::map<int, QStringList> expected{{0, {QStringLiteral("パラメータ")}}};
    for (int i = 0; i < view.topLevelItemCount(); ++i) {
        QStringList texts;
        for (int column = 0; column < view.columnCount(); ++column) {
            if (!view.topLevelItem(i)->text(column).isEmpty()) {
                texts.append(view.topLevelItem(i)->text(column));
            }
        }
        expected[i + 2] = texts;
    }
    QCOMPARE(page.rows, expected);
    QCOMPARE(page.rows.rbegin()->first, lastRow);
    QCOMPARE(page.rows.rbegin()->second.front(), lastLabel);
    QVERIFY(page.rows.at(6).contains(QStringLiteral("(0.0～100.0)")));  // stroke of D(E)20

    // Parameter rows stand 400 twips right of their group title; value and range in their columns.
    const double left = page.rowXs.at(2).front();
    const double width = kA4Short - 2 * (kA4Short * 1440 / kDpi / 20) * kDpi / 1440.0;
    QCOMPARE(qRound(page.rowXs.at(3)[0] - left), qRound(TwipsToPixels(400)));
    QVERIFY(std::abs(page.rowXs.at(6)[1] - (left + width / 3 + TwipsToPixels(400))) < 2);
    QVERIFY(std::abs(page.rowXs.at(6)[2] - (left + width / 5 * 3 + TwipsToPixels(400))) < 2);
}

// Page 2: column heads on row 2, then each point on two rows with every value whatever its
// mode, and its comment beneath, down to row 64.
void TestPrint::pointPage() {
    CPointData& first = f_.doc->points[0];
    first.mode = 'A';
    first.moveAmount = 1234;
    first.speed = 50;
    first.gripForce = 0;
    first.zonRange1 = -5;
    first.zonRange2 = 300;
    first.comment = QByteArray("\x8c\xb4\x93\x5f", 4);  // "原点" in cp932
    CPointData& cleared = f_.doc->points[5];
    cleared.Clear();
    cleared.speed = 7;
    cleared.comment = "keep";
    f_.doc->points[29].mode = 'K';  // the longest mode name: wider than its column
    // A comment as long as a row: from the mode column to the right edge.
    const QString longComment = QString(60, QChar(u'把'));
    f_.doc->points[29].comment = *cp932::Encode(longComment);
    f_.doc->points[30].mode = 'Z';  // a code outside the mode table
    f_.doc->points[30].moveAmount = -100;

    const PaintedPage page = Paint(Content(), 2);
    QVERIFY(!page.rows.empty());
    QCOMPARE(page.rows.at(0), QStringList{QStringLiteral("ポイント")});
    QCOMPARE(page.rows.at(2), (QStringList{"No.", "動作モード", "移動量(mm)", "速度(%)",
                                           "把持力(%)", "ZON信号On(mm)", "ZOn信号Off(mm)"}));
    QCOMPARE(page.rows.at(3),
             (QStringList{"01", FindPointMode('A')->Text(), "12.34", "50", "0", "-0.05", "3.00"}));
    QCOMPARE(page.rows.at(4), QStringList{QStringLiteral("原点")});
    QCOMPARE(page.rows.at(13), (QStringList{"06", "0.00", "7", "0", "0.00", "0.00"}));
    QCOMPARE(page.rows.at(14), QStringList{"keep"});
    QCOMPARE(page.rows.at(5), (QStringList{"02", "0.00", "0", "0", "0.00", "0.00"}));
    QVERIFY(!page.rows.contains(6));  // an empty comment prints nothing
    QCOMPARE(page.rows.at(63), (QStringList{"31", "-1.00", "0", "0", "0.00", "0.00"}));
    QCOMPARE(page.rows.rbegin()->first, 63);
    // The longest mode name is printed whole, in smaller type, and ends before the move amount.
    QCOMPARE(page.rows.at(61).at(1), FindPointMode('K')->Text());
    QVERIFY(page.rowEnds.at(61).at(1) < page.rowXs.at(61).at(2));
    QVERIFY(page.rowEnds.at(61).at(1) > page.rowXs.at(61).at(2) - TwipsToPixels(400));
    // The comment under it starts in the mode column and, longer than a row holds in the body
    // type, is printed whole within the printable width.
    QCOMPARE(page.rows.at(62), QStringList{longComment});
    QCOMPARE(page.rowXs.at(62).at(0), page.rowXs.at(61).at(1));
    const double printableRight = kA4Short - TwipsToPixels(kA4Short * 1440 / kDpi / 20);
    QVERIFY(page.rowEnds.at(62).at(0) <= printableRight);
    QVERIFY(page.rowEnds.at(62).at(0) > printableRight - TwipsToPixels(400));

    // The seven columns at 0, 2, 18, 24, 29, 34 and 42 fiftieths of the printable width.
    const int fullWidth = kA4Short * 1440 / kDpi;
    const int unit = (fullWidth - 2 * (fullWidth / 20)) / 50;
    const std::vector<double>& xs = page.rowXs.at(3);
    const int columns[] = {0, 2, 18, 24, 29, 34, 42};
    QCOMPARE(xs.size(), size_t{7});
    for (size_t i = 0; i < xs.size(); ++i) {
        QVERIFY2(std::abs(xs[i] - xs[0] - TwipsToPixels(columns[i] * unit)) < 1,
                 qPrintable(QString::number(i)));
    }
}

void TestPrint::header_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("page");
    QTest::newRow("saved, page 1") << QStringLiteral("/home/u/テスト.krd") << 1;
    QTest::newRow("never saved, page 2") << QString() << 2;
    QTest::newRow("page 3 gets the header only") << QStringLiteral("/x.krd") << 3;
}

// The path at the left margin (nothing for a document never saved), the date and time ending
// at the right edge of the printable width.
void TestPrint::header() {
    QFETCH(QString, path);
    QFETCH(int, page);

    PrintContent content = Content();
    content.pathName = path;
    const PaintedPage painted = Paint(content, page);
    const double left = TwipsToPixels(kA4Short * 1440 / kDpi / 20);
    const double right = kA4Short - left;

    QStringList texts;
    for (const DrawnText& t : painted.header) {
        texts.append(t.text);
    }
    QStringList expected{QStringLiteral("2026/03/04 05:06")};
    if (!path.isEmpty()) {
        expected.prepend(path);
        QVERIFY(std::abs(painted.header.front().baseline.x() - left) < 1);
    }
    QCOMPARE(texts, expected);
    QCOMPARE(painted.rows.empty(), page == 3);
    QCOMPARE(painted.lines, page == 3 ? 0 : 1);  // the rule under the title

    RecordingPage device(kA4Short, kA4Long, kDpi);
    const CParamPrintLayout layout(&device, QRect(0, 0, kA4Short, kA4Long));
    const double stampWidth = QFontMetricsF(layout.HeaderFont(), &device)
                                  .horizontalAdvance(QStringLiteral("2026/03/04 05:06"));
    QVERIFY(std::abs(painted.header.back().baseline.x() + stampWidth - right) < 2);
}

void TestPrint::pageFollowsItsSize_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("bodyPoints");
    QTest::addColumn<double>("headerPoints");
    QTest::newRow("A4 portrait") << kA4Short << kA4Long << 9.9 << 8.0;
    QTest::newRow("A4 landscape") << kA4Long << kA4Short << 7.0 << 5.6;
}

// The fonts follow the page height, so the 65 rows of the point page fit either way round.
void TestPrint::pageFollowsItsSize() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, bodyPoints);
    QFETCH(double, headerPoints);

    RecordingPage device(width, height, kDpi);
    const CParamPrintLayout layout(&device, QRect(0, 0, width, height));
    QCOMPARE(layout.BodyFont().pointSizeF(), bodyPoints);
    QCOMPARE(layout.HeaderFont().pointSizeF(), headerPoints);

    for (CPointData& point : f_.doc->points) {
        point.comment = "c";
    }
    const PaintedPage page = Paint(Content(), 2, width, height);
    QCOMPARE(page.rows.rbegin()->first, 64);
    QVERIFY(page.lastRowBottom < height - TwipsToPixels(layout.TopMargin()));
}

void TestPrint::printJobPages_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pages");
    QTest::newRow("whole job") << 0 << 0 << 2;
    QTest::newRow("page 2 alone") << 2 << 2 << 1;
    QTest::newRow("range beyond the job") << 1 << 9 << 2;
}

// A print job is two pages; a page range picks from them.
void TestPrint::printJobPages() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, pages);

    CKrnT20ParamView view(f_.doc.get(), &f_.host);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = f_.dir.filePath(QStringLiteral("job.pdf"));
    QFile::remove(path);
    printer.setOutputFileName(path);
    if (from > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
    }
    view.PrintDocument(&printer);
    QCOMPARE(PdfPageCount(path), pages);
}

void TestPrint::modesAndCommentsWholeInThePdf_data() {
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addColumn<double>("margin");  // millimetres on every side
    QTest::newRow("A4, no margins (krnt20ctl print)") << QPageLayout::Portrait << 0.0;
    QTest::newRow("A4, quarter-inch printer margins") << QPageLayout::Portrait << 6.35;
    QTest::newRow("A4, 10 mm margins") << QPageLayout::Portrait << 10.0;
    QTest::newRow("A4, 25 mm margins") << QPageLayout::Portrait << 25.0;
    QTest::newRow("A4 landscape, 10 mm margins") << QPageLayout::Landscape << 10.0;
}

// As the printed page shows them (text and boxes read back from the PDF): the modes J and K whole,
// 開 and 閉 included, ending before the move amount; each comment whole, from the mode column on
// and wider than that column.
void TestPrint::modesAndCommentsWholeInThePdf() {
    QFETCH(QPageLayout::Orientation, orientation);
    QFETCH(double, margin);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QFAIL("pdftotext (poppler-utils) is needed; tools/install-deps installs it");
    }
    // Both wider than the mode column, whichever way round the page is.
    const QStringList comments = {
        QStringLiteral("ワーク把持位置の確認用：ＺＯＮ範囲内で把持すること。"
                       "開放側から定速で移動して把持力４５％で保持する"),
        QStringLiteral("Open to the stop, then hold the part at 45 % force; check ZON "
                       "1.25-2.50 mm (開放側)")};
    for (int i : {9, 10}) {
        CPointData& point = f_.doc->points[static_cast<size_t>(i)];
        point.mode = i == 9 ? 'J' : 'K';
        point.speed = 35;
        point.gripForce = 45;
        point.zonRange1 = 125;
        point.zonRange2 = 250;
        point.comment = *cp932::Encode(comments[i - 9]);
    }
    const QString path = f_.dir.filePath(QStringLiteral("modes.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation,
                                         QMarginsF(margin, margin, margin, margin),
                                         QPageLayout::Millimeter));
        QPainter painter(&writer);
        const PrintContent content = Content();
        PrintPages(&painter, &writer, 2, 2, [&] { return std::optional<PrintContent>(content); });
    }
    const std::optional<std::vector<PdfWord>> words = PdfWords(path, 1);
    QVERIFY(words.has_value());

    auto numberWord = [&](const QString& number) -> std::optional<PdfWord> {
        std::optional<PdfWord> found;
        for (const PdfWord& word : *words) {
            if (word.text == number && (!found || word.box.left() < found->box.left())) {
                found = word;
            }
        }
        return found;
    };
    const std::optional<PdfWord> ten = numberWord(QStringLiteral("10"));
    const std::optional<PdfWord> eleven = numberWord(QStringLiteral("11"));
    QVERIFY(ten && eleven);
    const double row = (eleven->box.center().y() - ten->box.center().y()) / 2;
    QVERIFY(row > 5);
    const double rightEdge =
        (orientation == QPageLayout::Portrait ? 595.0 : 842.0) - margin * 72 / 25.4;

    for (int i : {9, 10}) {
        const PdfWord& number = i == 9 ? *ten : *eleven;
        const double middle = number.box.center().y();
        const std::vector<PdfWord> cells = WordsBetween(*words, middle - row / 2, middle + row / 2);
        // Number, the mode's words, then 0.00 35 45 1.25 2.50.
        QVERIFY2(cells.size() > 6, qPrintable(Joined(cells)));
        const std::vector<PdfWord> mode(cells.begin() + 1, cells.end() - 5);
        const PdfWord& move = cells[cells.size() - 5];
        QCOMPARE(move.text, QStringLiteral("0.00"));
        QCOMPARE(Joined(mode), WithoutBlanks(FindPointMode(i == 9 ? 'J' : 'K')->Text()));
        QVERIFY2(mode.back().box.right() < move.box.left(),
                 qPrintable(
                     QStringLiteral("%1 >= %2").arg(mode.back().box.right()).arg(move.box.left())));

        const std::vector<PdfWord> comment =
            WordsBetween(*words, middle + row / 2, middle + 3 * row / 2);
        QVERIFY(!comment.empty());
        QCOMPARE(Joined(comment), WithoutBlanks(comments[i - 9]));
        QVERIFY(std::abs(comment.front().box.left() - mode.front().box.left()) < 1);
        QVERIFY(comment.back().box.right() > move.box.left());
        QVERIFY(comment.back().box.right() <= rightEdge);
    }
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
