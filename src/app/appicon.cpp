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

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(Paint(size));
    }
    return icon;
}

}  // namespace krn
