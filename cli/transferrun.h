// What the transfer commands and the bus commands share: the document's tool-bar commands run one
// after another on a frame, with what each found.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "commands.h"
#include "data/krnt20doc.h"

namespace krn {
class CHeadlessFrame;
class CSnapshotKeeper;
class IPrompts;
}  // namespace krn

namespace krncli {

// A document made for a read starts as a new document of this type; the read replaces its code.
inline constexpr qint32 kNewDocumentType = 111;

struct TransferRun {
    int status = kExitOk;  // kExitOk, kExitMismatch (a verify found a difference) or kExitLinkError
    QString failure;       // after kExitLinkError: the link error or the refusing status byte
};

// Told after each transfer what it came to; `differences` is empty but after a mismatch.
using TransferObserver =
    std::function<void(krn::CKrnT20Doc::Transfer transfer, krn::CKrnT20Doc::TransferOutcome outcome,
                       const krn::DocDifferences& differences)>;

// Runs the transfers in order on `doc` through `frame` at the frame's bus address, with `prompts`
// for the result boxes (none when null). The first failure ends the run. When the transfers write
// both halves, or `writeKind` is given, what the writes replace is kept first as one snapshot of
// that kind (a write of both by default); a write not kept (the read before it failed, the store
// could not write) fails the run.
TransferRun RunOnFrame(krn::CHeadlessFrame& frame, krn::CKrnT20Doc& doc, krn::IPrompts* prompts,
                       std::initializer_list<krn::CKrnT20Doc::Transfer> transfers,
                       const TransferObserver& observer = {},
                       std::optional<krn::WriteKind> writeKind = std::nullopt);

// The keeper of this run's writes, for the frame's SetSnapshots: none with --no-snapshot. A write
// whose read before fails is refused, with the hint to --no-snapshot.
std::unique_ptr<krn::CSnapshotKeeper> MakeSnapshotKeeper(const GlobalOptions& options);

// Two upper-case hexadecimal digits.
QString Hex2(int value);

}  // namespace krncli
