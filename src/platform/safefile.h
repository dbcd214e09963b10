// The one way the programs write a file: the bytes go to a temporary file in the target's folder,
// every write, the flush and the sync of that file are checked, and only then it is renamed over
// the target and the folder is synced. Any failure before the rename leaves the old file exactly
// as it was and removes the temporary file.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace krn::platform {

// Why a write failed: the system's reason as one Japanese sentence for the user ("ディスクの空き
// 容量が足りません。"), and the step with the system's own text in English for the command line
// ("cannot write the temporary file: No space left on device").
struct WriteFailure {
    QString reason;
    QString detail;
};

// Writes `bytes` as the whole content of `path`. A symbolic link is followed and its target is
// replaced; an existing file keeps its permissions, and one the user may not write is refused as
// the system would refuse to open it. On failure `failure` (when given) says why.
bool WriteFileSafely(const QString& path, QByteArrayView bytes, WriteFailure* failure = nullptr);

}  // namespace krn::platform
