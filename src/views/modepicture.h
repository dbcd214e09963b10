// The explanatory pictures of the point edit dialog: for each operation mode a small
// speed-over-time diagram with a short note on what the mode does and which fields it uses.
// All pictures have the same size; the empty point and the modes the dialog does not offer get a
// blank one.
#pragma once

#include <QImage>
#include <QSize>

namespace krn {

inline constexpr QSize kModePictureSize{435, 340};

// The picture of mode `code` (any code; unknown codes give the blank picture), drawn for a screen
// of `scale` device pixels per pixel; its size in pixels stays kModePictureSize.
QImage ModePicture(quint32 code, qreal scale = 1.0);

// Whether `code` has a drawn picture rather than the blank one.
bool HasModePicture(quint32 code);

}  // namespace krn
