/*
 * Tests the parameter print layout by painting pages onto a fake device that records each drawn
 * text and rule. Paint then sorts the recorded texts into body rows by their vertical position, so
 * the tests can compare printed pages with the parameter view and the point data. Paint builds a
 * CParamPrintLayout for a page of the given pixel size at 300 dpi and prints one page. Texts
 * starting more than half a line above the top margin count as the header. Each slot runs between
 * init and cleanup of one DocumentFixture, and Content takes a PrintContent from its document with
 * a fixed print time. printJobPages instead prints through a real PDF printer and counts the page
 * objects in the file.
 */
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <map>
#include <memory>

#include "data/krnt20doc.h"
#include "data/paramlist.h"
#include "fakehost.h"
#include "print/paramprint.h"
#include "views/krnt20paramview.h"

using namespace krn;
using namespace krn::test;

namespace {

// One recorded text run, at the position QPainter passes to drawTextItem, which is the left end of
// its baseline.
struct DrawnText {
    QString text;
    QPointF baseline;
};

// A paint engine that keeps the texts it is asked to draw, with their baseline positions.
class RecordingEngine : public QPaintEngine {
public:
    // Claims every feature so QPainter hands drawing straight to this engine instead of emulating
    // it through other calls such as drawPath.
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
        // Joins only when the baseline y is exactly equal and the item starts within half a pixel
        // of where the last one ended: an item ending at x=120.3 joins one drawn at x=120.5.
        if (!texts.empty() && texts.back().baseline.y() == p.y() && std::abs(end_ - p.x()) < 0.5) {
            texts.back().text += item.text();
        } else {
            texts.push_back({item.text(), p});
        }
        // Updated after both branches, so the next item is checked against the right end of the
        // newest piece.
        end_ = p.x() + item.width();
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
    // paintEngine() is const yet hands out a writable engine, which is why engine_ is mutable.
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
                // Integer arithmetic truncates at each step: 2480 * 254 = 629920, / 300 = 2099, /
                // 10 = 209 mm.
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
                // Metrics not listed report 0.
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

// 1440 twips make an inch, so 400 twips at 300 dpi come to 400 * 300 / 1440 = 83.3 pixels.
double TwipsToPixels(int twips) {
    return twips * static_cast<double>(kDpi) / 1440.0;
}

// The texts of one painted page, by body row (texts above the first row are the header, row -1).
struct PaintedPage {
    std::map<int, QStringList> rows;           // texts of each row, left to right
    std::map<int, std::vector<double>> rowXs;  // their left edges in pixels
    std::vector<DrawnText> header;
    double lastRowBottom = 0;
    int lines = 0;  // rules drawn
};

PaintedPage Paint(const PrintContent& content, int page, int width = kA4Short,
                  int height = kA4Long) {
    RecordingPage device(width, height, kDpi);
    // The layout measures against this same device, so its fonts and line height match the metrics
    // used below.
    const CParamPrintLayout layout(&device, QRect(0, 0, width, height));
    {
        // The painter is scoped so that painting ends before the engine's records are read.
        QPainter painter(&device);
        layout.PrintPage(&painter, page, content);
    }
    const QFontMetricsF body(layout.BodyFont(), &device);
    const double top = TwipsToPixels(layout.TopMargin());
    const double line = TwipsToPixels(layout.LineHeight());
    PaintedPage out;
    out.lines = device.Engine().lineCount;
    std::vector<DrawnText> texts = device.Engine().texts;
    // stable_sort keeps texts with equal x in drawing order, and within each row the texts end up
    // left to right.
    std::stable_sort(texts.begin(), texts.end(), [](const DrawnText& a, const DrawnText& b) {
        return a.baseline.x() < b.baseline.x();
    });
    for (const DrawnText& t : texts) {
        // Header texts are also placed using the body font's ascent.
        const double textTop = t.baseline.y() - body.ascent();
        // With a top margin of 200 px and a line of 50 px, any text whose top is above 175 px goes
        // to the header.
        if (textTop < top - line / 2) {
            out.header.push_back(t);
            continue;
        }
        // A text with exact = 3.02 lands on row 3; one at 3.1 fails the check below.
        const double exact = (textTop - top) / line;
        const int row = qRound(exact);
        // Every body text stands exactly on its row.
        if (std::abs(exact - row) > 0.05) {
            qWarning("\"%s\" off its row: %f", qPrintable(t.text), exact);
            // An empty result makes the callers' QVERIFY(!page.rows.empty()) fail.
            return {};
        }
        out.rows[row].append(t.text);
        out.rowXs[row].push_back(t.baseline.x());
        // The lowest descender of any body text, which pageFollowsItsSize checks against the
        // bottom margin.
        out.lastRowBottom = std::max(out.lastRowBottom, t.baseline.y() + body.descent());
    }
    return out;
}

int PdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // -1 can never match an expected page count, so an unwritten file fails the comparison.
        return -1;
    }
    // The negative lookahead skips the /Pages tree node and counts only the page objects.
    static const QRegularExpression kPage(QStringLiteral("/Type\\s*/Page(?!s)"));
    return static_cast<int>(QString::fromLatin1(file.readAll()).count(kPage));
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
    // Limits are loaded for the current actuator code before they are copied into the content.
    f_.doc->LoadLimits(f_.doc->params[ACTUATOR_CODE]);
    PrintContent content;
    // params and points are pointers into the fixture's document, so the content is only valid
    // while f_.doc lives.
    content.params = &f_.doc->params;
    content.points = &f_.doc->points;
    content.limits = f_.doc->limits;
    content.fullMode = IsFullParameterMode();
    // A fixed time keeps the header stamp predictable for header().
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

    // Set before the view is built and before Content() reads IsFullParameterMode(), so the list
    // and the print use the same mode.
    SetEditValue(edit);
    f_.doc->params[STROKE] = 500;
    f_.doc->params[ACCELERATION] = 50;
    CKrnT20ParamView view(f_.doc.get(), &f_.host);
    const PaintedPage page = Paint(Content(), 1);
    QVERIFY(!page.rows.empty());

    // Row 0 holds the page title and row 1 stays empty; view row i prints on row i + 2. Empty
    // cells are left out because nothing is drawn for them.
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
    // The margin is a twentieth of the page width in twips on each side: 2480 * 1440 / 300 =
    // 11904, / 20 = 595 twips = 124.0 px, so width is about 2232.1 px.
    const double width = kA4Short - 2 * (kA4Short * 1440 / kDpi / 20) * kDpi / 1440.0;
    QCOMPARE(qRound(page.rowXs.at(3)[0] - left), qRound(TwipsToPixels(400)));
    // The value column starts about 744.0 px (a third) and the range column about 1339.2 px (three
    // fifths) right of the group title, each plus the 83.3 px indent.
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
    // Point n has its values on row 2n + 1 and its comment on row 2n + 2, so point 6 is on rows 13
    // and 14. The cleared point prints no mode text, leaving six entries.
    QCOMPARE(page.rows.at(13), (QStringList{"06", "0.00", "7", "0", "0.00", "0.00"}));
    QCOMPARE(page.rows.at(14), QStringList{"keep"});
    QCOMPARE(page.rows.at(5), (QStringList{"02", "0.00", "0", "0", "0.00", "0.00"}));
    QVERIFY(!page.rows.contains(6));  // an empty comment prints nothing
    // A move amount of -100 prints as -1.00. Mode 'Z' is missing from the table, so no mode text
    // is drawn. Its empty comment leaves row 64 unused.
    QCOMPARE(page.rows.at(63), (QStringList{"31", "-1.00", "0", "0", "0.00", "0.00"}));
    QCOMPARE(page.rows.rbegin()->first, 63);
    // Shortened with an ellipsis instead of running into the move amount.
    const QString longest = FindPointMode('K')->Text();
    const QString shown = page.rows.at(61).at(1);
    // chopped(1) drops the ellipsis; what remains must be the start of the full mode name.
    QVERIFY2(shown.endsWith(QChar(0x2026)) && longest.startsWith(shown.chopped(1)),
             qPrintable(shown));

    // The seven columns at 0, 2, 18, 24, 29, 34 and 42 fiftieths of the printable width.
    const int fullWidth = kA4Short * 1440 / kDpi;
    // (11904 - 2 * 595) / 50 = 214 twips after truncation, so the column at 42 units lies 8988
    // twips = 1872.5 px right of the number column.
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
    // Past the last page, only the header is drawn.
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
    // The same 595-twip margin, about 124.0 px; right is then about 2356.0 px.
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
    // Page 3 gets neither body rows nor the rule.
    QCOMPARE(painted.rows.empty(), page == 3);
    QCOMPARE(painted.lines, page == 3 ? 0 : 1);  // the rule under the title

    // A separate device of Paint's default size, used only to measure the header font as Paint's
    // layout did.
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
    // Both pairs follow the height ratio 2480 / 3508 ≈ 0.707: 9.9 * 0.707 ≈ 7.0.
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

    // A comment on every point fills the last comment row, so the page uses rows 2 to 64.
    for (CPointData& point : f_.doc->points) {
        point.comment = "c";
    }
    const PaintedPage page = Paint(Content(), 2, width, height);
    QCOMPARE(page.rows.rbegin()->first, 64);
    // The bottom margin is taken to be as large as the top one.
    QVERIFY(page.lastRowBottom < height - TwipsToPixels(layout.TopMargin()));
}

void TestPrint::printJobPages_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pages");
    // A from of 0 leaves the print range unset, so the whole job prints. A range of 1 to 9 still
    // yields only the job's two pages.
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
    // Removing an old file means a print that writes nothing gives -1, not a count from an earlier
    // run.
    QFile::remove(path);
    printer.setOutputFileName(path);
    if (from > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
    }
    view.PrintDocument(&printer);
    QCOMPARE(PdfPageCount(path), pages);
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
