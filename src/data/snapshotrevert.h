// Writing a snapshot back to its controller: the halves the snapshot's write replaced, after a
// check that the controller there is still of the snapshot's actuator type, and after keeping
// what the revert itself replaces. The desktop program's history window and krnt20ctl's revert
// share it.
#pragma once

#include <QString>

#include "data/snapshotstore.h"

namespace krn {

class CKrnT20Doc;

enum class RevertResult {
    Done,
    NoController,  // the check read failed
    WrongType,     // the controller is of another actuator type
    NotKept,       // the revert's own snapshot was declined or not stored
    WriteFailed,   // a write failed (its half may be partly written)
};

struct RevertOutcome {
    RevertResult result = RevertResult::Done;
    QString text;       // for the user (Japanese), empty after Done and after the user's No
    QString detail;     // one English line for the command line
    qint64 keptId = 0;  // the revert's own snapshot, when one was kept
};

// `doc` holds the snapshot's document and is attached to a frame at the entry's port and
// address. Nothing is asked: the caller has asked before.
RevertOutcome RevertSnapshot(CKrnT20Doc& doc, const SnapshotEntry& entry);

}  // namespace krn
