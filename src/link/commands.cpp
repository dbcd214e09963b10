#include "link/commands.h"

#include "resources/ids.h"
#include "resources/strings.h"

namespace krn {
namespace {

constexpr IoSignal kIoSignals[kIoStateLength * 8] = {
    {0, 0, "POSI0", true},   {0, 1, "POSI1", true},   {0, 2, "POSI2", true},
    {0, 3, "POSI3", true},   {0, 4, "POSI4", true},   {0, 5, "START", true},
    {0, 6, "APSEL", true},   {0, 7, "INLCK", true},   {1, 0, "POSO0", true},
    {1, 1, "POSO1", true},   {1, 2, "POSO2", true},   {1, 3, "POSO3", true},
    {1, 4, "POSO4", true},   {1, 5, "RORG", true},    {1, 6, "ZON", true},
    {1, 7, "未使用", false}, {2, 0, "READY", true},   {2, 1, "BUSY", true},
    {2, 2, "ALRM", true},    {2, 3, "INPOS", true},   {2, 4, "HOLD", true},
    {2, 5, "LED RUN", true}, {2, 6, "LED RDY", true}, {2, 7, "LED ALM", true},
};

}  // namespace

PointRecord DecodePointRecord(std::span<const std::uint8_t, kPointRecordSize> bytes) {
    const std::uint8_t* p = bytes.data();
    PointRecord r;
    r.number = p[kPointOffsetNumber];
    r.mode = p[kPointOffsetMode];
    r.moveAmount = GetLe32(p + kPointOffsetMoveAmount);
    r.speed = p[kPointOffsetSpeed];
    r.gripForce = p[kPointOffsetGripForce];
    r.zonRange1 = GetLe32(p + kPointOffsetZonRange1);
    r.zonRange2 = GetLe32(p + kPointOffsetZonRange2);
    return r;
}

std::array<std::uint8_t, kPointRecordSize> EncodePointRecord(const PointRecord& record) {
    std::array<std::uint8_t, kPointRecordSize> out{};
    std::uint8_t* p = out.data();
    p[kPointOffsetNumber] = record.number;
    p[kPointOffsetMode] = record.mode;
    PutLe32(p + kPointOffsetMoveAmount, record.moveAmount);
    p[kPointOffsetSpeed] = record.speed;
    p[kPointOffsetGripForce] = record.gripForce;
    PutLe32(p + kPointOffsetZonRange1, record.zonRange1);
    PutLe32(p + kPointOffsetZonRange2, record.zonRange2);
    return out;
}

std::array<AlarmRecord, kAlarmRecordCount> DecodeAlarmHistory(
    std::span<const std::uint8_t, kAlarmHistoryLength> bytes) {
    std::array<AlarmRecord, kAlarmRecordCount> out{};
    for (int i = 0; i < kAlarmRecordCount; ++i) {
        const std::uint8_t* p = bytes.data() + i * kAlarmRecordSize;
        out[i].hours = GetLe16(p);
        out[i].minutes = p[2];
        out[i].code = p[3];
    }
    return out;
}

QString AlarmText(int code) {
    if (code <= 0 || code > 0xFF) {
        return {};
    }
    return LoadString(ids::IDS_ALARM_BASE + code);
}

std::span<const IoSignal, kIoStateLength * 8> IoSignals() {
    return std::span<const IoSignal, kIoStateLength * 8>(kIoSignals);
}

}  // namespace krn
