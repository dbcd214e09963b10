#include "data/clipblock.h"

#include <algorithm>

#include "data/archive.h"

namespace krn {
namespace {

QByteArray Padded(QByteArray data) {
    const qsizetype steps =
        std::max<qsizetype>(1, (data.size() + kClipboardBlockStep - 1) / kClipboardBlockStep);
    data.resize(steps * kClipboardBlockStep, '\0');
    return data;
}

}  // namespace

QString ClipboardMimeType(QLatin1StringView formatName) {
#ifdef Q_OS_WIN
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(formatName);
#else
    return QStringLiteral("application/x-krn-%1").arg(formatName);
#endif
}

QString BadClipboardDataText() {
    return QStringLiteral("クリップボードのデータが正しくないため、貼り付けできません。");
}

QByteArray EncodeParamClipboard(const CParamData& params) {
    ArchiveWriter ar;
    params.Serialize(ar);
    return Padded(ar.data());
}

std::optional<CParamData> DecodeParamClipboard(QByteArrayView block) {
    // Only a block too short for the record is refused. Whatever follows the record is not
    // read, and the record is taken as it stands, whatever its actuator code: a document of a
    // type without a name (read from a controller, say) copies into another like any other.
    if (block.size() < kParamClipboardRecordSize) {
        return std::nullopt;
    }
    ArchiveReader ar(block.first(kParamClipboardRecordSize));
    CParamData params;
    if (!params.Serialize(ar)) {
        return std::nullopt;
    }
    return params;
}

QByteArray EncodePointClipboard(const std::vector<CPointData>& points) {
    ArchiveWriter ar;
    ar.WriteU32(static_cast<quint32>(points.size()));
    for (const CPointData& point : points) {
        point.Serialize(ar);
    }
    return Padded(ar.data());
}

std::optional<std::vector<CPointData>> DecodePointClipboard(QByteArrayView block) {
    ArchiveReader ar(block);
    quint32 count = 0;
    if (!ar.ReadU32(&count) || count == 0 || count > static_cast<quint32>(kPointCount)) {
        return std::nullopt;
    }
    std::vector<CPointData> points(count);
    for (CPointData& point : points) {
        if (!point.Serialize(ar)) {
            return std::nullopt;
        }
    }
    // What follows the last record is not read, as with the parameter block.
    return points;
}

}  // namespace krn
