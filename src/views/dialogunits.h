// Dialog units: the layouts of the program's dialog templates are given in units of the dialog
// font, a quarter of its average character width across and an eighth of its character height
// down, so that a template keeps its proportions whatever the screen's resolution.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace krn {

// "ＭＳ Ｐゴシック" at 9 points, the font every dialog template of the program is laid out in.
QFont DialogFont();

class DialogUnits {
public:
    // The base units of `font` on the screen (the average width of the Latin letters and the
    // line height, in pixels).
    explicit DialogUnits(const QFont& font = DialogFont());

    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

    // Dialog units to pixels, rounded to the nearest pixel (halves away from zero).
    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    QRect Rect(int x, int y, int width, int height) const {
        return {X(x), Y(y), X(width), Y(height)};
    }

private:
    int baseX_;
    int baseY_;
};

}  // namespace krn
