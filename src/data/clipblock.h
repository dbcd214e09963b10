// The two private clipboard formats of the program and the blocks they carry.
//
// Parameters travel as the 128-byte record (32 little-endian 32-bit slots in slot order); points as
// a 32-bit count N followed by N point records in their archive form. Both blocks are padded with
// zeros to a multiple of 4096 bytes, the size the program has always handed to the clipboard.
//
// A block on the clipboard may come from anywhere, so it is checked whole before anything changes:
// it must hold what its layout says. What follows that is padding and is never read, whatever it
// holds, as other copies of the program read it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <optional>
#include <vector>

#include "data/paramdata.h"
#include "data/pointdata.h"

namespace krn {

inline constexpr QLatin1StringView kParamClipboardFormat("CF_QPS_PARAM");
inline constexpr QLatin1StringView kPointClipboardFormat("CF_QPS_POINT");

// Blocks grow in steps of this many bytes.
inline constexpr qsizetype kClipboardBlockStep = 4096;
inline constexpr qsizetype kParamClipboardRecordSize = 128;

// The MIME type under which a format name lives on the clipboard. On Windows it is the format
// registered under that very name, so that other copies of the program see it; elsewhere a private
// type "application/x-krn-" + name.
QString ClipboardMimeType(QLatin1StringView formatName);

// The message shown when a block is refused.
QString BadClipboardDataText();

QByteArray EncodeParamClipboard(const CParamData& params);

// The record of a block (its first 128 bytes), or nothing when the block is shorter than that. The
// actuator code is taken as it stands, with or without a type name.
std::optional<CParamData> DecodeParamClipboard(QByteArrayView block);

QByteArray EncodePointClipboard(const std::vector<CPointData>& points);

// The points of a block, or nothing when the count is 0 or above 31, or a record is cut short or
// unreadable. Bytes after the last record are not read.
std::optional<std::vector<CPointData>> DecodePointClipboard(QByteArrayView block);

}  // namespace krn
