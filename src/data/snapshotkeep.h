// Keeping what a write replaces: before any write to a controller its parameters (and its points,
// when the write replaces them) are read and stored as a snapshot with the differences between
// what was there and what is written. A read that fails stops the write unless the user agrees
// to write all the same; a snapshot that cannot be stored stops it with the reason.
//
// The keeper is the program's: the desktop program's controller session and krnt20ctl's frame
// hand it out as IFrameLink::Snapshots(). A frame without one writes without snapshots.
#pragma once

#include <QString>

#include "data/paramdata.h"
#include "data/pointdata.h"
#include "data/snapshotstore.h"

namespace krn {

class IFrameLink;
class IPrompts;

// What kind of write a snapshot was taken for.
enum class WriteKind {
    Parameters,      // the parameter block
    Points,          // the point table
    Both,            // both, as one write
    Restore,         // a backup written back
    Revert,          // a snapshot written back
    InitPoints,      // the controller's point initialisation
    InitParameters,  // the controller's parameter initialisation
    Timing,          // the timing adjustment's parameter word
};
// The key kept in the history ("parameters", "init-points", ...).
QString WriteKindKey(WriteKind kind);
// How the history window names a key ("パラメータ書込", ...); an unknown key as it is.
QString WriteKindText(const QString& key);

class CSnapshotKeeper {
public:
    explicit CSnapshotKeeper(SnapshotStore store = SnapshotStore(),
                             SnapshotSettings settings = SnapshotSettings::Load());

    SnapshotStore& Store() { return store_; }
    const SnapshotStore& Store() const { return store_; }
    const SnapshotSettings& Settings() const { return settings_; }
    // Takes new settings, and the store's bounds from them; nothing is saved.
    void SetSettings(const SnapshotSettings& settings);
    bool IsOnFor(const QString& port) const { return settings_.IsOn(port); }

    // When the read before a write fails: asked (the default), or refused outright with the
    // warning alone, for a program with nobody to answer (krnt20ctl); `refusal` is then the
    // failure line that says how to write without a snapshot.
    void RefuseWhenReadFails(const QString& refusal) {
        askWhenReadFails_ = false;
        refusal_ = refusal;
    }
    bool AsksWhenReadFails() const { return askWhenReadFails_; }
    QString Refusal() const { return refusal_; }

private:
    SnapshotStore store_;
    SnapshotSettings settings_;
    bool askWhenReadFails_ = true;
    QString refusal_;
};

// The write about to be made.
struct WriteIntent {
    WriteKind kind = WriteKind::Parameters;
    bool parameters = false;  // the halves it replaces
    bool points = false;
    // What will be written, for the differences; null where the controller decides
    // (initialisations).
    const CParamData* params = nullptr;
    const PointTable* pointTable = nullptr;
    int word = -1;  // the timing adjustment's one parameter word and its value
    qint32 wordValue = 0;
    QString document;      // title of the document written
    QString documentPath;  // and its file
};

enum class KeepResult {
    Kept,      // stored: write
    Off,       // no keeper, or snapshots off for this port: write
    Agreed,    // the read failed and the user said to write all the same
    Declined,  // the read failed and the user said no (or nobody could be asked): do not write
    Failed,    // the snapshot could not be stored: do not write
};

struct KeepOutcome {
    KeepResult result = KeepResult::Off;
    // After Declined or Failed: a line for the user below the write's failure (Japanese), and
    // one for the command line (English).
    QString reason;
    QString detail;
    qint64 id = 0;  // the entry, after Kept
    bool MayWrite() const {
        return result == KeepResult::Kept || result == KeepResult::Off ||
               result == KeepResult::Agreed;
    }
};

// Reads what the write will replace through `frame`, stores it with the frame's keeper, and says
// whether the write may go on. Asks through `prompts` (none: declined) when the read fails. With
// the link not open (the port did not open) there is nothing to keep and nothing will be written:
// the write goes on to fail with its own reason.
KeepOutcome KeepBeforeWrite(IFrameLink& frame, IPrompts* prompts, const WriteIntent& intent);

}  // namespace krn
