// What the transfer commands and the bus commands share: the document's tool-bar commands run one
// after another on a frame, with what each found.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

#include "commands.h"
#include "data/krnt20doc.h"

namespace krn {
class CHeadlessFrame;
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
// for the result boxes (none when null). The first failure ends the run.
TransferRun RunOnFrame(krn::CHeadlessFrame& frame, krn::CKrnT20Doc& doc, krn::IPrompts* prompts,
                       std::initializer_list<krn::CKrnT20Doc::Transfer> transfers,
                       const TransferObserver& observer = {});

// Two upper-case hexadecimal digits.
QString Hex2(int value);

}  // namespace krncli
