#include "views/dialogunits.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace krn {
namespace {

// units × base / divisor, rounded half away from zero.
int Scale(int units, int base, int divisor) {
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    const long long rounded =
        product >= 0 ? (product + half) / divisor : -((-product + half) / divisor);
    return static_cast<int>(rounded);
}

}  // namespace

QFont DialogFont() {
    return QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
}

DialogUnits::DialogUnits(const QFont& font) {
    // The average width is taken over the 52 Latin letters rather than from the font's own table:
    // the table of a Japanese font counts the wide characters and makes every dialog too wide.
    const QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = std::max(1, (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2);
    baseY_ = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const {
    return Scale(units, baseX_, 4);
}

int DialogUnits::Y(int units) const {
    return Scale(units, baseY_, 8);
}

}  // namespace krn
