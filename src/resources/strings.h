// The program's string table: every numbered text that the windows, the document and the link
// look up by number (mode names, alarm texts, tool tips, manual file names, ...).
#pragma once

#include <QString>

namespace krn {

// The text stored under `id`, or an empty text when the table has no such entry.
QString LoadString(int id);

// Whether the table holds an entry for `id` (an empty entry counts as present).
bool HasString(int id);

}  // namespace krn
