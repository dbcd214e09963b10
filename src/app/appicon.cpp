#include "app/appicon.h"

#include <QString>

namespace krn {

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
