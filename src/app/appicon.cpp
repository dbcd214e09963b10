#include "app/appicon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace krn {
namespace {

// A gripper seen from the front: the body with two jaws, on the program's blue.
QPixmap Paint(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 70, 150));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    p.setBrush(QColor(235, 240, 248));
    p.drawRect(QRectF(7, 5, 18, 10));   // body
    p.drawRect(QRectF(8, 15, 5, 12));   // left jaw
    p.drawRect(QRectF(19, 15, 5, 12));  // right jaw
    p.setBrush(QColor(255, 190, 40));
    p.drawRect(QRectF(14, 19, 4, 6));  // the workpiece between the jaws
    return pixmap;
}

// A dark question mark, drawn rather than taken from the desktop's theme, whose "about" picture
// differs from desktop to desktop (some show a star).
QPixmap PaintQuestionMark(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(15);
    QPainterPath mark;
    mark.addText(0, 0, font, QStringLiteral("?"));
    const QRectF box = mark.boundingRect();
    mark.translate(8 - box.center().x(), 8 - box.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 40, 110));
    p.drawPath(mark);
    return pixmap;
}

}  // namespace

QIcon AboutIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addPixmap(PaintQuestionMark(size));
    }
    return icon;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(Paint(size));
    }
    return icon;
}

}  // namespace krn
