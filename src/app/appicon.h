// The program's icon (resource 128): the main window's, the About box's and the document windows'.
// Also the About command's button.
#pragma once

#include <QIcon>

namespace krn {

QIcon AppIcon();

// The About command's tool bar button: a question mark, the sign of "tell me about this program".
QIcon AboutIcon();

}  // namespace krn
