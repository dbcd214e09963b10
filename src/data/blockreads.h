// The controller's parameter block and point table read through a frame link, without touching a
// document: the document's reads and verifies take them from here, and so does the snapshot kept
// before a write.
#pragma once

#include <cstdint>

#include "data/paramdata.h"
#include "data/pointdata.h"

namespace krn {

class IFrameLink;

// A reply frame carries its length, address, status and checksum around the data.
namespace replyframe {
inline constexpr int kFrameBytes = 4;
inline constexpr int kDataOffset = 3;
inline constexpr int kStatusOffset = 2;
}  // namespace replyframe

// Point blocks start at points 1, 16 and 31: 15, 15 and 1 records, 240 bytes at most.
inline constexpr int kPointsPerBlock = 15;
inline constexpr int kPointBlockBytes = kPointsPerBlock * kPointRecordSize;

// What a block read returns when the controller answered but did not carry out the command (a
// command error, or resend requests until the resends ran out). It is not a link error.
inline constexpr int kBlockCommandRefused = -9;

// One request: 0, the link's error code, or kBlockCommandRefused.
int AskController(IFrameLink& frame, std::uint8_t command, const std::uint8_t* payload,
                  int payloadLength, std::uint8_t* reply, int replyDataLength);

// The parameter block: 0 with `params` filled (what a short reply did not send reads as 0), or
// the request's failure with `params` untouched.
int ReadControllerParams(IFrameLink& frame, CParamData* params);

// The point blocks from points 1, 16 and 31. Received records are stored into `points` by the
// number they carry (comments untouched); a reply without records ends the read. With `progress`
// the frame's bar stands at 1, 16 and 31 before the three requests. Returns 0 or the first
// failure; on a failure `points` holds the blocks that came before it.
int ReadControllerPoints(IFrameLink& frame, PointTable* points, bool progress = false);

}  // namespace krn
