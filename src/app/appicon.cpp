#include "app/appicon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

namespace krn {
namespace {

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

// The PNG sizes rendered from src/resources/icons/krnt20.svg, the same pictures the desktop's icon
// theme shows for the program.
QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/krnt20-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace krn
