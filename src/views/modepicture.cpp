/*
 * Draws the explanatory picture of the point edit dialog for one operation mode. PictureOf maps a
 * mode code to a diagram shape plus a direction text and a note. ModePicture makes a white image
 * at the screen's pixel ratio, writes the mode name and the direction in the title row, draws the
 * axes, hands off to the drawer for the shape, and ends with the note lines under a grey rule. All
 * drawers work in the picture's own units on the shared frame constants. The helpers set pen, font
 * and brush themselves and reset the brush to none after each fill, so they can be called in any
 * order.
 */
#include "views/modepicture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "data/pointdata.h"

namespace krn {
namespace {

// Black lines on white with one accent colour for what the user sets.
const QColor kInk(Qt::black);
// The accent marks the values the user sets: speed level names, the measures, the ZON zone and the
// labels of the moved amount.
const QColor kAccent(0, 92, 184);
// Fill under the speed curve; the ZON zone lays a translucent accent over it.
const QColor kFill(214, 230, 248);
// Grey for the dashed guides, the direction text in the title row and the rule above the notes.
const QColor kGrey(120, 120, 120);

// The diagram's frame: the time axis runs along kBaseY from kOriginX.
constexpr qreal kOriginX = 44;
// Y grows downward, so kBaseY is zero speed and a smaller y means a higher speed. kNoteY is the
// top of the first note line, and the rule is drawn 8 units above it.
constexpr qreal kBaseY = 196;
constexpr qreal kTopY = 52;
constexpr qreal kAxisEndX = 418;
constexpr qreal kNoteY = 236;

// kNone marks codes without a picture. HasModePicture and ModePicture both test for it. kConstant
// and kConstantZon share one drawer and differ only by the zone.
enum class Shape { kNone, kTrapezoid, kConstant, kConstantZon, kApproach };

struct Picture {
    Shape shape;
    const char16_t* direction;  // where the move goes, over the diagram
    const char16_t* note;       // lines of the explanation, separated by '\n'
};

// The codes are compared with character literals. Modes come in pairs that share a shape and
// differ in direction and note. Any other code gets kNone with empty texts, which means the blank
// picture.
Picture PictureOf(quint32 code) {
    switch (code) {
        case 'A':
            return {Shape::kTrapezoid, u"原点 ─▶ 目標位置",
                    u"原点を基準にした目標位置へ、加減速して移動します。\n"
                    u"移動量：原点からの目標位置 (mm)\n"
                    u"速度：移動の最高速度 (%)\n"
                    u"把持力・ZON範囲は使いません。"};
        case 'I':
            return {Shape::kTrapezoid, u"現在位置 ─▶ 現在位置＋移動量",
                    u"現在位置から移動量だけ、加減速して移動します。\n"
                    u"移動量：現在位置からの移動距離 (mm、マイナスは逆向き)\n"
                    u"速度：移動の最高速度 (%)\n"
                    u"把持力・ZON範囲は使いません。"};
        case 'O':
            return {Shape::kConstant, u"開側のストローク端へ",
                    u"開側のストローク端へ一定の速度で移動し、把持力で把持します。\n"
                    u"途中でワークを把持すると HOLD、ストローク端で INPOS を出力します。\n"
                    u"速度：移動速度 (%)　　把持力：把持力 (%)\n"
                    u"移動量・ZON範囲は使いません。"};
        case 'C':
            return {Shape::kConstant, u"閉側のストローク端へ",
                    u"閉側のストローク端へ一定の速度で移動し、把持力で把持します。\n"
                    u"途中でワークを把持すると HOLD、ストローク端で INPOS を出力します。\n"
                    u"速度：移動速度 (%)　　把持力：把持力 (%)\n"
                    u"移動量・ZON範囲は使いません。"};
        case 'J':
            return {Shape::kConstantZon, u"開側のストローク端へ",
                    u"開側のストローク端へ一定の速度で移動し、把持力で把持します。\n"
                    u"ZON範囲1～ZON範囲2 の中で把持すると ZON 出力が ON になります。\n"
                    u"速度・把持力 (%)、ZON範囲1・ZON範囲2 (mm) を設定します。\n"
                    u"移動量は使いません。"};
        case 'K':
            return {Shape::kConstantZon, u"閉側のストローク端へ",
                    u"閉側のストローク端へ一定の速度で移動し、把持力で把持します。\n"
                    u"ZON範囲1～ZON範囲2 の中で把持すると ZON 出力が ON になります。\n"
                    u"速度・把持力 (%)、ZON範囲1・ZON範囲2 (mm) を設定します。\n"
                    u"移動量は使いません。"};
        case 'G':
            return {Shape::kApproach, u"現在位置 ─▶ 現在位置＋移動量",
                    u"現在位置から移動量の手前まで加減速して移動し、残りの定速移動距離を\n"
                    u"把持速度 (パラメータ) で移動して把持力で把持します。\n"
                    u"移動量 (mm)、速度・把持力 (%) を設定します。\n"
                    u"定速移動距離・リミット幅はパラメータで設定します。"};
        case 'H':
            return {Shape::kApproach, u"原点 ─▶ 目標位置",
                    u"原点からの目標位置の手前まで加減速して移動し、残りの定速移動距離を\n"
                    u"把持速度 (パラメータ) で移動して把持力で把持します。\n"
                    u"移動量 (目標位置, mm)、速度・把持力 (%) を設定します。\n"
                    u"定速移動距離・リミット幅はパラメータで設定します。"};
        default:
            return {Shape::kNone, u"", u""};
    }
}

// The size is set in pixels, which are the picture's units under the image's device pixel ratio,
// so text scales with the lines.
QFont PictureFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Draws the line, then a filled head at `to`. u is the unit vector along the line and n its
// normal, and the head reaches 8 units back and 4 to each side. For example, from (0,0) to (10,0)
// the head is (10,0),(2,4),(2,-4). The length is floored at 1, so a zero-length arrow avoids
// dividing by zero and gets a head collapsed to a point.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color) {
    p.setPen(QPen(color, 1.5));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const qreal length = std::max<qreal>(1, std::hypot(d.x(), d.y()));
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const QPolygonF head{to, to - u * 8 + n * 4, to - u * 8 - n * 4};
    p.setBrush(color);
    p.drawPolygon(head);
    p.setBrush(Qt::NoBrush);
}

// A measure between two x positions at height y, arrows at both ends, with its label above.
void Measure(QPainter& p, qreal x1, qreal x2, qreal y, const QString& label) {
    // Two arrows from the midpoint outward put heads at both ends. The label box reaches 40 units
    // past each end so a short measure still fits its text: 236..340 at y 124 gives the box x
    // 196..380, y 106..122.
    Arrow(p, QPointF((x1 + x2) / 2, y), QPointF(x1, y), kAccent);
    Arrow(p, QPointF((x1 + x2) / 2, y), QPointF(x2, y), kAccent);
    p.setPen(kAccent);
    p.setFont(PictureFont(12));
    p.drawText(QRectF(x1 - 40, y - 18, x2 - x1 + 80, 16), Qt::AlignCenter, label);
}

void Dashed(QPainter& p, QPointF from, QPointF to) {
    p.setPen(QPen(kGrey, 1, Qt::DashLine));
    p.drawLine(from, to);
}

// Pen and font are set on every call because the drawers alternate between lines and text.
void Label(QPainter& p, const QRectF& rect, const QString& text, const QColor& color = kInk,
           Qt::Alignment align = Qt::AlignCenter) {
    p.setPen(color);
    p.setFont(PictureFont(12));
    p.drawText(rect, align, text);
}

// The speed arrow starts 8 below the baseline and the time arrow 6 left of the origin, so the axes
// cross at the corner.
void Axes(QPainter& p) {
    Arrow(p, QPointF(kOriginX, kBaseY + 8), QPointF(kOriginX, kTopY - 14), kInk);
    Arrow(p, QPointF(kOriginX - 6, kBaseY), QPointF(kAxisEndX, kBaseY), kInk);
    Label(p, QRectF(kOriginX + 6, kTopY - 22, 60, 16), QStringLiteral("速度"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
    Label(p, QRectF(kAxisEndX - 40, kBaseY + 4, 40, 16), QStringLiteral("時間"), kInk,
          Qt::AlignRight | Qt::AlignVCenter);
}

// The speed profile: filled under the curve, the line itself in black.
void Profile(QPainter& p, const QPolygonF& line) {
    // The polyline is closed down to the baseline at its last and first x so the fill covers the
    // area under the curve. The fill goes first so the outline stays on top. The line must not be
    // empty.
    QPolygonF area = line;
    area << QPointF(line.last().x(), kBaseY) << QPointF(line.first().x(), kBaseY);
    p.setPen(Qt::NoPen);
    p.setBrush(kFill);
    p.drawPolygon(area);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 2));
    p.drawPolyline(line);
}

// The set speed as a dashed level with its name on the speed axis.
void SpeedLevel(QPainter& p, qreal y, qreal x2, const QString& name) {
    // The dashed level runs from the axis to x2, where the profile reaches that speed. The name
    // sits right-aligned in the margin, 4 units left of the axis.
    Dashed(p, QPointF(kOriginX, y), QPointF(x2, y));
    Label(p, QRectF(0, y - 8, kOriginX - 4, 16), name, kAccent, Qt::AlignRight | Qt::AlignVCenter);
}

// The profile accelerates up to x 100, holds to 300 and decelerates to the baseline at 356. Level
// 92 lies 104 units above the baseline.
void DrawTrapezoid(QPainter& p) {
    const qreal top = 92;
    Profile(p, QPolygonF{{kOriginX, kBaseY}, {100, top}, {300, top}, {356, kBaseY}});
    SpeedLevel(p, top, 100, QStringLiteral("速度"));
    Label(p, QRectF(100, 124, 200, 20), QStringLiteral("移動量"), kAccent);
    Label(p, QRectF(352, kBaseY - 40, 80, 16), QStringLiteral("位置決め完了"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
    Label(p, QRectF(352, kBaseY - 24, 80, 16), QStringLiteral("→ INPOS"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
}

// The profile rises to the level by x 62 and holds it. At `end` it drops straight to zero, which
// shows the stop by pushing with the grip force. All texts are placed relative to `level` and
// `end`.
void DrawConstant(QPainter& p, bool zon) {
    const qreal level = 104;
    const qreal end = 330;
    Profile(p, QPolygonF{{kOriginX, kBaseY}, {62, level}, {end, level}, {end, kBaseY}});
    SpeedLevel(p, level, 62, QStringLiteral("速度"));
    Label(p, QRectF(66, level + 8, 100, 16), QStringLiteral("定速で移動"), kInk);
    Label(p, QRectF(end + 6, level + 30, 80, 16), QStringLiteral("把持力で"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
    Label(p, QRectF(end + 6, level + 46, 80, 16), QStringLiteral("押して停止"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
    Label(p, QRectF(end - 70, level - 38, 160, 16), QStringLiteral("把持 → HOLD"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
    Label(p, QRectF(end - 70, level - 22, 160, 16), QStringLiteral("ストローク端 → INPOS"), kInk,
          Qt::AlignLeft | Qt::AlignVCenter);
    if (zon) {
        // The zone on the position the gripper passes: on from ZON range 1 to ZON range 2.
        const qreal x1 = 170;
        const qreal x2 = 290;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 48));
        p.drawRect(QRectF(x1, level, x2 - x1, kBaseY - level));
        p.setBrush(Qt::NoBrush);
        Dashed(p, QPointF(x1, level - 6), QPointF(x1, kBaseY + 6));
        Dashed(p, QPointF(x2, level - 6), QPointF(x2, kBaseY + 6));
        Label(p, QRectF(x1 - 40, kBaseY + 6, 80, 14), QStringLiteral("ZON範囲1"), kAccent);
        Label(p, QRectF(x2 - 40, kBaseY + 6, 80, 14), QStringLiteral("ZON範囲2"), kAccent);
        Label(p, QRectF(x1, kBaseY - 22, x2 - x1, 16), QStringLiteral("ZON出力 ON"), kAccent);
    }
}

// The profile holds the top speed to x 200, slows to the lower level by 236, holds it to the
// target at 340 and stops there. The measure over 236..340 is the constant-speed distance, and the
// one from the target to 404 is the limit width.
void DrawApproach(QPainter& p) {
    const qreal top = 80;
    const qreal slow = 150;
    const qreal target = 340;
    Profile(p, QPolygonF{{kOriginX, kBaseY},
                         {96, top},
                         {200, top},
                         {236, slow},
                         {target, slow},
                         {target, kBaseY}});
    SpeedLevel(p, top, 96, QStringLiteral("速度"));
    Label(p, QRectF(236, slow - 16, target - 236, 14), QStringLiteral("把持速度"), kInk);
    Measure(p, 236, target, slow - 26, QStringLiteral("定速移動距離"));
    Dashed(p, QPointF(target, kTopY), QPointF(target, kBaseY + 6));
    Label(p, QRectF(target - 50, kTopY - 18, 100, 16), QStringLiteral("目標位置"), kInk);
    Measure(p, target, 404, kBaseY - 24, QStringLiteral("リミット幅"));
    Label(p, QRectF(96, 104, 104, 16), QStringLiteral("移動量"), kAccent);
}

}  // namespace

// Uses the same lookup as ModePicture, so the two always agree on which codes get a drawn picture.
bool HasModePicture(quint32 code) {
    return PictureOf(code).shape != Shape::kNone;
}

QImage ModePicture(quint32 code, qreal scale) {
    // Drawn in the picture's own units at any pixel density: at scale 2 every line and letter is
    // drawn with twice the pixels instead of being blown up.
    const qreal ratio = std::max<qreal>(scale, 1.0);
    // A scale below 1 is drawn at 1. The pixel size is the base size times the ratio, so scale 2
    // gives 870×680. The device pixel ratio lets the painter keep working in 435×340 units. A
    // blank picture keeps the same size.
    QImage image(kModePictureSize * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    const int width = kModePictureSize.width();
    const Picture picture = PictureOf(code);
    if (picture.shape == Shape::kNone) {
        return image;
    }
    // When FindPointMode finds no mode, the title row shows no mode name.
    const PointMode* mode = FindPointMode(code);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(kInk);
    p.setFont(PictureFont(14, true));
    p.drawText(QRectF(10, 6, width - 20, 20), Qt::AlignLeft | Qt::AlignVCenter,
               mode != nullptr ? mode->Text() : QString());
    Label(p, QRectF(160, 6, width - 170, 20), QString::fromUtf16(picture.direction), kGrey,
          Qt::AlignRight | Qt::AlignVCenter);

    // The axes are drawn first, and the shape drawer paints over them.
    Axes(p);
    switch (picture.shape) {
        case Shape::kTrapezoid:
            DrawTrapezoid(p);
            break;
        case Shape::kConstant:
            DrawConstant(p, false);
            break;
        case Shape::kConstantZon:
            DrawConstant(p, true);
            break;
        case Shape::kApproach:
            DrawApproach(p);
            break;
        case Shape::kNone:
            break;
    }

    // The notes go one per line, 22 units apart: four lines start at y 236, 258, 280 and 302.
    p.setPen(QPen(kGrey, 1));
    p.drawLine(QPointF(10, kNoteY - 8), QPointF(width - 10, kNoteY - 8));
    p.setPen(kInk);
    p.setFont(PictureFont(12));
    qreal y = kNoteY;
    for (const QString& line : QString::fromUtf16(picture.note).split(u'\n')) {
        p.drawText(QRectF(14, y, width - 28, 18), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += 22;
    }
    return image;
}

}  // namespace krn
