// The program's icon (resource 128): the main window's, the About box's and the document windows'.
#pragma once

#include <QIcon>

namespace krn {

QIcon AppIcon();

}  // namespace krn
