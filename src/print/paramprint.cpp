/*
 * Lays out and paints the two print pages. The CParamPrintLayout constructor converts the page
 * area to twips and derives the fonts, line height and margins from it once per job. PrintPages
 * clamps the page range, builds one layout, and for each page asks for fresh content and calls
 * PrintPage, which draws the header and then the parameter or point rows. All positions are twips
 * with y growing upward from the top of the page area, so rows sit at negative y, and ToDevice
 * turns them into device units.
 */
#include "print/paramprint.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <cmath>

#include "data/paramlist.h"
#include "platform/cp932.h"

namespace krn {
namespace {

constexpr int kTwipsPerInch = 1440;
constexpr int kParamIndent = 400;  // parameter rows stand this far right of their group title
constexpr int kHeaderPenWidth = 20;

QFont PrintFont(int tenthsOfPoint) {
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(tenthsOfPoint / 10.0);
    return font;
}

}  // namespace

std::array<QString, 7> PrintPointCells(int index, const CPointData& point) {
    std::array<QString, 7> cells;
    // Numbers count from 1, so index 0 prints as "01".
    cells[0] = QString::asprintf("%02d", index + 1);
    // An unknown mode code leaves the cell empty.
    if (const PointMode* mode = FindPointMode(point.mode)) {
        cells[1] = mode->Text();
    }
    cells[2] = HundredthsText(point.moveAmount);
    cells[3] = QString::asprintf("%d", static_cast<qint32>(point.speed));
    cells[4] = QString::asprintf("%d", static_cast<qint32>(point.gripForce));
    cells[5] = HundredthsText(point.zonRange1);
    cells[6] = HundredthsText(point.zonRange2);
    return cells;
}

// A device reporting no resolution is taken as 96 dpi.
CParamPrintLayout::CParamPrintLayout(QPaintDevice* device, const QRect& pageRect)
    : dpiX_(device->logicalDpiX() > 0 ? device->logicalDpiX() : 96),
      dpiY_(device->logicalDpiY() > 0 ? device->logicalDpiY() : 96),
      origin_(pageRect.topLeft()) {
    // Computed in 64 bits; for example a 4800-pixel width at 600 dpi is 4800 × 1440 / 600 = 11520
    // twips.
    fullWidth_ =
        static_cast<int>(qint64{pageRect.width()} * kTwipsPerInch / static_cast<qint64>(dpiX_));
    fullHeight_ =
        static_cast<int>(qint64{pageRect.height()} * kTwipsPerInch / static_cast<qint64>(dpiY_));
    // A height of 15840 twips gives a body size of 93 tenths (9.3 pt) and a header size of 75
    // tenths (7.5 pt); binding the font to the device gives metrics at its resolution.
    bodyFont_ = QFont(PrintFont(fullHeight_ / 170), device);
    headerFont_ = QFont(PrintFont(fullHeight_ / 210), device);

    // Character height plus external leading plus a tenth of the character height.
    const QFontMetricsF metrics(bodyFont_, device);
    // Device pixels become twips as pixels × 1440 / dpi.
    const int charHeight = static_cast<int>(std::lround(metrics.height() * kTwipsPerInch / dpiY_));
    const int leading =
        static_cast<int>(std::lround(std::max(0.0, metrics.leading()) * kTwipsPerInch / dpiY_));
    // A character height of 200 twips with no leading gives rows 220 twips apart.
    lineHeight_ = charHeight + leading + charHeight / 10;

    // Margins are a twentieth of each side: 11520 wide gives 576 and a printable width of 10368.
    leftMargin_ = fullWidth_ / 20;
    topMargin_ = fullHeight_ / 20;
    printableWidth_ = fullWidth_ - 2 * leftMargin_;
    printableHeight_ = fullHeight_ - 2 * topMargin_;
}

QPointF CParamPrintLayout::ToDevice(int x, int y) const {
    // y is negated because the layout's y points up; dpiX_ is a double, so the scaling is not cut
    // to whole pixels.
    return {origin_.x() + x * dpiX_ / kTwipsPerInch, origin_.y() - y * dpiY_ / kTwipsPerInch};
}

// `y` is the top edge of the text, as rows are placed.
void CParamPrintLayout::DrawTextAt(QPainter* painter, int x, int y, const QString& text) const {
    if (text.isEmpty()) {
        return;
    }
    const QPointF at = ToDevice(x, y);
    // drawText takes a baseline, so the ascent is added to the top edge.
    painter->drawText(QPointF(at.x(), at.y() + painter->fontMetrics().ascent()), text);
}

void CParamPrintLayout::DrawRule(QPainter* painter) const {
    // The rule lies one and a half lines below the top margin, between the title row 0 and the
    // first content row 2.
    const int y = -(topMargin_ + lineHeight_ * 3 / 2);
    painter->drawLine(ToDevice(leftMargin_, y), ToDevice(leftMargin_ + printableWidth_, y));
}

void CParamPrintLayout::PrintPage(QPainter* painter, int page, const PrintContent& content) const {
    painter->save();
    // The pen is 20 twips, about 8.3 pixels at 600 dpi, and draws the rule.
    painter->setPen(QPen(Qt::black, kHeaderPenWidth * dpiX_ / kTwipsPerInch, Qt::SolidLine));
    painter->setFont(headerFont_);
    PrintHeader(painter, content);
    painter->setFont(bodyFont_);
    if (page == 1) {
        PrintParamPage(painter, content);
    } else if (page == 2) {
        PrintPointPage(painter, content);
    }
    painter->restore();
}

void CParamPrintLayout::PrintHeader(QPainter* painter, const PrintContent& content) const {
    // The header lies in the top margin, a third of it below the page area's top.
    const int y = -(topMargin_ / 3);
    DrawTextAt(painter, leftMargin_, y, content.pathName);
    const QString stamp = content.printedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    const QPointF right = ToDevice(leftMargin_ + printableWidth_, y);
    // The stamp is right-aligned by starting it one text width left of the printable edge.
    const qreal width = painter->fontMetrics().horizontalAdvance(stamp);
    painter->drawText(QPointF(right.x() - width, right.y() + painter->fontMetrics().ascent()),
                      stamp);
}

void CParamPrintLayout::PrintParamRow(QPainter* painter, int row, int indent, const QString& label,
                                      const QString& value, const QString& range) const {
    // Row n's top lies n line heights below the top margin.
    const int y = -(row * lineHeight_) - topMargin_;
    DrawTextAt(painter, leftMargin_ + indent, y, label);
    // Value and range start at one third and three fifths of the printable width, shifted by the
    // same indent as the label.
    DrawTextAt(painter, leftMargin_ + printableWidth_ / 3 + indent, y, value);
    if (!range.isEmpty()) {
        DrawTextAt(painter, leftMargin_ + (printableWidth_ / 5) * 3 + indent, y, range);
    }
}

void CParamPrintLayout::DrawFittedText(QPainter* painter, int x, int y, const QString& text,
                                       int width) const {
    if (text.isEmpty()) {
        return;
    }
    const QFont font = painter->font();
    const QFontMetricsF metrics(font, painter->device());
    // A character's width of air before whatever stands to the right.
    const qreal room = width * dpiX_ / kTwipsPerInch - metrics.averageCharWidth();
    qreal wide = metrics.horizontalAdvance(text);
    if (wide <= room || room <= 0) {
        DrawTextAt(painter, x, y, text);
        return;
    }
    // Too wide: the same text in smaller type, on the row's baseline. Glyph widths do not scale
    // exactly with the size, so the size is taken down until the text fits.
    const QPointF at = ToDevice(x, y);
    // The baseline comes from the unchanged font, so the smaller text sits on the row's baseline.
    const qreal baseline = at.y() + painter->fontMetrics().ascent();
    QFont smaller = font;
    // The first guess scales the size by room / width; up to 20 tries then shrink it by 3% each,
    // and the last size is used once the tries run out.
    qreal size = font.pointSizeF() * room / wide;
    for (int tries = 0; tries < 20; ++tries) {
        smaller.setPointSizeF(size);
        wide = QFontMetricsF(smaller, painter->device()).horizontalAdvance(text);
        if (wide <= room) {
            break;
        }
        size *= 0.97;
    }
    painter->setFont(smaller);
    painter->drawText(QPointF(at.x(), baseline), text);
    // The row's font is restored for the cells that follow.
    painter->setFont(font);
}

void CParamPrintLayout::PrintPointRow(QPainter* painter, int row,
                                      const std::array<QString, 7>& cells) const {
    // Column starts in fiftieths of the printable width; with 10368 twips a unit is 207, and the
    // mode column spans 16 units, 3312 twips.
    static constexpr int kColumnUnits[7] = {0, 2, 18, 24, 29, 34, 42};
    const int unit = printableWidth_ / 50;
    const int y = -(row * lineHeight_) - topMargin_;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int x = leftMargin_ + kColumnUnits[i] * unit;
        if (i == 1) {
            // The mode name is printed whole (the modes J and K differ only in 開 and 閉 at its
            // end): one wider than its column is set in smaller type rather than cut short or
            // run into the move amount.
            DrawFittedText(painter, x, y, cells[i], (kColumnUnits[2] - kColumnUnits[1]) * unit);
        } else {
            DrawTextAt(painter, x, y, cells[i]);
        }
    }
}

void CParamPrintLayout::PrintCommentRow(QPainter* painter, int row, const QString& comment) const {
    // Under the mode name, with the rest of the row to itself.
    static constexpr int kCommentUnits = 2;
    const int unit = printableWidth_ / 50;
    // x is relative to the left margin, and the width runs from there to the right margin.
    const int x = kCommentUnits * unit;
    DrawFittedText(painter, leftMargin_ + x, -(row * lineHeight_) - topMargin_, comment,
                   printableWidth_ - x);
}

void CParamPrintLayout::PrintParamPage(QPainter* painter, const PrintContent& content) const {
    PrintParamRow(painter, 0, 0, QStringLiteral("パラメータ"), {}, {});
    DrawRule(painter);
    if (content.params == nullptr) {
        return;
    }
    // Row 0 is the title and the rule lies between rows 1 and 2.
    int row = 2;
    for (const ParamListRow& r : ParamListRows(*content.params, content.limits, content.fullMode)) {
        // A negative slot marks a group title, printed unindented with no value.
        if (r.slot < 0) {
            PrintParamRow(painter, row, 0, r.group, {}, {});
        } else {
            PrintParamRow(painter, row, kParamIndent, r.label, r.value, r.range);
        }
        ++row;
    }
}

void CParamPrintLayout::PrintPointPage(QPainter* painter, const PrintContent& content) const {
    PrintParamRow(painter, 0, 0, QStringLiteral("ポイント"), {}, {});
    DrawRule(painter);
    PrintPointRow(
        painter, 2,
        {QStringLiteral("No."), QStringLiteral("動作モード"), QStringLiteral("移動量(mm)"),
         QStringLiteral("速度(%)"), QStringLiteral("把持力(%)"), QStringLiteral("ZON信号On(mm)"),
         QStringLiteral("ZOn信号Off(mm)")});
    if (content.points == nullptr) {
        return;
    }
    // The heading is row 2; each point takes two rows, so point i (from 0) starts at row 3 + 2i.
    int row = 3;
    for (int i = 0; i < kPointCount; ++i) {
        const CPointData& point = (*content.points)[static_cast<size_t>(i)];
        PrintPointRow(painter, row++, PrintPointCells(i, point));
        PrintCommentRow(painter, row++, cp932::DecodeForDisplay(point.comment));
    }
}

void PrintPages(QPainter* painter, QPagedPaintDevice* device, int first, int last,
                const std::function<std::optional<PrintContent>()>& content) {
    // When first exceeds last after clamping, nothing is printed.
    first = std::max(first, 1);
    last = std::min(last, kPrintPageCount);
    // The paint rectangle in pixels at the device's resolution, placed at (0, 0) since the
    // painter's origin is its top left corner.
    const QSize size = device->pageLayout().paintRectPixels(device->logicalDpiX()).size();
    const CParamPrintLayout layout(device, QRect(QPoint(0, 0), size));
    for (int page = first; page <= last; ++page) {
        // Content is taken afresh for each page; none ends the job before that page is begun.
        const std::optional<PrintContent> now = content();
        if (!now) {
            break;
        }
        // A new device page is started only between pages, never before the first.
        if (page > first) {
            device->newPage();
        }
        layout.PrintPage(painter, page, *now);
    }
}

}  // namespace krn
