/*
 * Turns the link's frame events into readable text for the trace and the traffic monitor.
 * DescribeFrame is the entry point. It names the address and command, then passes a sent frame to
 * DescribeRequest and a received one to DescribeReply. Both check framing and lengths against
 * kCommands and, when nothing is wrong, decode the bytes through PayloadMeaning or DataMeaning.
 * DescribeFrame then joins the flags, problems, meaning and reply time into one remark. TraceLine
 * puts time, direction, hex and that description on one line, FrameHasTrouble picks out frames
 * worth flagging, and every function reads only the event it is given.
 */
#include "link/framedecoder.h"

#include <QStringList>
#include <algorithm>
#include <span>

#include "link/commands.h"

namespace krn {
namespace {

// Marks a command in CommandInfo::data whose reply length varies, such as a block of point
// records; DescribeReply skips its short-data check for it.
constexpr int kAnyLength = -1;
// The highest bus address a request may carry; DescribeRequest reports anything above it.
constexpr int kMaxAddress = 0x0F;

// Every command of the command set, with the payload it carries and the reply data it asks for.
struct CommandInfo {
    std::uint8_t code;
    const char* name;
    // Inclusive bounds on a request's payload bytes (frame size minus kFrameOverhead);
    // DescribeRequest rejects lengths outside them, and for CMD_WRITE_POINTS also any length that
    // is not a whole number of point records.
    int payloadMin;
    int payloadMax;
    int data;  // kAnyLength: up to a full frame
};

// Searched front to back by FindCommand, so if a code were listed twice only its first entry would
// ever be found; otherwise the order has no effect.
constexpr CommandInfo kCommands[] = {
    {CMD_STOP, "CMD_STOP", 0, 0, 0},
    {CMD_ORIGIN, "CMD_ORIGIN", 0, 0, 0},
    {CMD_JOG_CLOSE, "CMD_JOG_CLOSE", 3, 3, 0},
    {CMD_JOG_OPEN, "CMD_JOG_OPEN", 3, 3, 0},
    {CMD_MOVE_POINT, "CMD_MOVE_POINT", 2, 2, 0},
    {CMD_SERVO, "CMD_SERVO", 1, 1, 0},
    {CMD_VERSION, "CMD_VERSION", 0, 0, kVersionLength},
    {CMD_POSITION, "CMD_POSITION", 0, 0, kPositionLength},
    {CMD_READ_PARAM, "CMD_READ_PARAM", 1, 1, kParamWordLength},
    {CMD_ORIGIN_STATE, "CMD_ORIGIN_STATE", 0, 0, 1},
    {CMD_SERVO_STATE, "CMD_SERVO_STATE", 0, 0, 1},
    {CMD_ALARM_CODE, "CMD_ALARM_CODE", 0, 0, 1},
    {CMD_READ_POINTS, "CMD_READ_POINTS", 1, 1, kAnyLength},
    {CMD_READ_PARAMS, "CMD_READ_PARAMS", 0, 0, kParamBlockLength},
    {CMD_IO_STATE, "CMD_IO_STATE", 0, 0, kIoStateLength},
    {CMD_ALARM_HISTORY, "CMD_ALARM_HISTORY", 0, 0, kAlarmHistoryLength},
    {CMD_WRITE_POINTS, "CMD_WRITE_POINTS", kPointRecordSize, kPointsPerFrame* kPointRecordSize, 0},
    {CMD_WRITE_PARAMS, "CMD_WRITE_PARAMS", kParamBlockLength, kParamBlockLength, 0},
    {CMD_WRITE_PARAM, "CMD_WRITE_PARAM", 3, 3, 0},
    {CMD_INIT_POINTS, "CMD_INIT_POINTS", 0, 0, 0},
    {CMD_INIT_PARAMS, "CMD_INIT_PARAMS", 2, 2, 0},
    {CMD_CLEAR_ALARM_HISTORY, "CMD_CLEAR_ALARM_HISTORY", 0, 0, 0},
    {CMD_CLEAR_RUN_TIME, "CMD_CLEAR_RUN_TIME", 0, 0, 0},
};

// Linear scan of kCommands; nullptr for a code not in the table, which callers turn into a problem
// text or an empty name.
const CommandInfo* FindCommand(std::uint8_t code) {
    for (const CommandInfo& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

// Indexed by bit number, so StatusBitNames lists names from the lowest bit up.
constexpr const char* kStatusBitNames[8] = {
    "動作中",   "範囲外",         "サーボオフ", "アラームコード",
    "再送要求", "コマンドエラー", "アラーム",   "通信エラー",
};

// Two uppercase hex digits of the low byte: 10 gives "0A", and 0x1FF gives "FF" because of the
// mask.
QString Hex2(int value) {
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Formats a count of 0.01 mm with two decimals: 1234 gives "12.34 mm", and -5 gives "-0.05 mm".
QString Millimetres(std::int32_t hundredths) {
    return QString::number(hundredths / 100.0, 'f', 2) + QStringLiteral(" mm");
}

// Shows a 16-bit word unsigned and adds its two's-complement reading when the top bit is set:
// 65535 gives "65535 (-1)", and 300 gives just "300".
QString Word16(std::uint16_t value) {
    const auto signedValue = static_cast<std::int16_t>(value);
    if (signedValue < 0) {
        return QStringLiteral("%1 (%2)").arg(value).arg(signedValue);
    }
    return QString::number(value);
}

// The set bits of the I/O state by signal name.
QString IoSignalNames(std::span<const std::uint8_t> io) {
    QStringList names;
    // Only signals marked shown are listed; each signal's byte and bit index pick its flag, so
    // `io` must cover every byte index IoSignals uses (DataMeaning passes exactly kIoStateLength
    // bytes).
    for (const IoSignal& s : IoSignals()) {
        if (s.shown && (io[static_cast<std::size_t>(s.byte)] & (1u << s.bit)) != 0) {
            names << QLatin1String(s.name);
        }
    }
    return names.join(QLatin1Char(' '));
}

// A single record is shown by its point number alone; otherwise first and last point numbers and
// the record count, e.g. first 5, last 9, 5 records.
QString PointRange(int first, int last, std::size_t records) {
    if (records == 1) {
        return QStringLiteral("ポイント %1 (1 件)").arg(first);
    }
    return QStringLiteral("ポイント %1～%2 (%3 件)").arg(first).arg(last).arg(records);
}

// Only called once the payload size lies within the command's kCommands bounds, so each fixed
// index below is in range; commands without a payload fall to default and give an empty text.
QString PayloadMeaning(std::uint8_t command, std::span<const std::uint8_t> p) {
    switch (command) {
        case CMD_JOG_CLOSE:
        case CMD_JOG_OPEN: {
            QString text =
                (command == CMD_JOG_CLOSE ? QStringLiteral("閉方向 ") : QStringLiteral("開方向 ")) +
                Millimetres(p[0]);
            // The two bytes after the distance are expected to be kJogByte1 and kJogByte2; only a
            // difference is mentioned, together with the usual values.
            if (p[1] != kJogByte1 || p[2] != kJogByte2) {
                text += QStringLiteral(", 固定値 %1 %2 (通常 10 100)").arg(p[1]).arg(p[2]);
            }
            return text;
        }
        case CMD_MOVE_POINT:
            return QStringLiteral("ポイント %1, 速度 %2 %").arg(p[0]).arg(p[1]);
        case CMD_SERVO:
            return p[0] == 1   ? QStringLiteral("サーボオン")
                   : p[0] == 0 ? QStringLiteral("サーボオフ")
                               : QStringLiteral("サーボ %1 (1 か 0 のはず)").arg(p[0]);
        case CMD_READ_PARAM:
            return QStringLiteral("パラメータ %1").arg(p[0]);
        case CMD_WRITE_PARAM:
            // The parameter number is in the first byte and the value is a little-endian word in
            // the next two.
            return QStringLiteral("パラメータ %1 = %2").arg(p[0]).arg(Word16(GetLe16(&p[1])));
        case CMD_READ_POINTS:
            return QStringLiteral("ポイント %1 から").arg(p[0]);
        case CMD_WRITE_POINTS: {
            // DescribeRequest has already made the size a nonzero multiple of kPointRecordSize, so
            // records is at least 1. The first byte of each record is read as its point number:
            // with 3 records of size R, bytes 0 and 2R are read.
            const std::size_t records = p.size() / kPointRecordSize;
            return PointRange(p[0], p[(records - 1) * kPointRecordSize], records);
        }
        case CMD_WRITE_PARAMS:
            // The word count is the constant kParamCount, not taken from the bytes; the block's
            // first word is shown as the kind code.
            return QStringLiteral("パラメータ %1 語, 種別コード %2")
                .arg(kParamCount)
                .arg(GetLe16(&p[0]));
        case CMD_INIT_PARAMS:
            return QStringLiteral("種別コード %1").arg(GetLe16(&p[0]));
        default:
            return {};
    }
}

// Decodes a reply's data, meaning the frame without its header and checksum. Empty data returns
// early, so the single-byte cases below may read d[0], while the multi-byte cases check the size
// themselves.
QString DataMeaning(std::uint8_t command, std::span<const std::uint8_t> d) {
    if (d.empty()) {
        return {};
    }
    switch (command) {
        case CMD_VERSION: {
            const auto* text = reinterpret_cast<const char*>(d.data());
            // The version is the text up to the first zero byte, or all of the data when there is
            // none, read as Latin-1.
            const auto n = std::find(d.begin(), d.end(), 0) - d.begin();
            return QStringLiteral("バージョン \"%1\"").arg(QString::fromLatin1(text, n));
        }
        case CMD_POSITION:
            return d.size() >= kPositionLength
                       ? QStringLiteral("位置 ") + Millimetres(GetLe32(d.data()))
                       : QString();
        case CMD_READ_PARAM:
            return d.size() >= kParamWordLength ? QStringLiteral("値 ") + Word16(GetLe16(d.data()))
                                                : QString();
        case CMD_ORIGIN_STATE:
            return d[0] != 0 ? QStringLiteral("原点復帰済み") : QStringLiteral("原点復帰未了");
        case CMD_SERVO_STATE:
            return d[0] != 0 ? QStringLiteral("サーボオン") : QStringLiteral("サーボオフ");
        case CMD_ALARM_CODE: {
            const QString text = AlarmText(d[0]);
            return text.isEmpty() ? QStringLiteral("アラームコード %1").arg(d[0])
                                  : QStringLiteral("アラームコード %1 %2").arg(d[0]).arg(text);
        }
        case CMD_READ_POINTS: {
            // Integer division drops a trailing partial record, so fewer bytes than one record
            // report no points.
            const std::size_t records = d.size() / kPointRecordSize;
            if (records == 0) {
                return QStringLiteral("ポイントなし");
            }
            return PointRange(d[0], d[(records - 1) * kPointRecordSize], records);
        }
        case CMD_READ_PARAMS:
            // Two bytes are enough for the leading kind code; the word count is however many whole
            // words arrived, so a short reply shows fewer.
            return d.size() >= 2 ? QStringLiteral("パラメータ %1 語, 種別コード %2")
                                       .arg(d.size() / kParamWordLength)
                                       .arg(GetLe16(d.data()))
                                 : QString();
        case CMD_IO_STATE: {
            if (d.size() < kIoStateLength) {
                return {};
            }
            QString text =
                QStringLiteral("入力 %1 出力 %2 %3").arg(Hex2(d[0]), Hex2(d[1]), Hex2(d[2]));
            const QString names = IoSignalNames(d.first(kIoStateLength));
            if (!names.isEmpty()) {
                text += QStringLiteral(" (%1)").arg(names);
            }
            return text;
        }
        case CMD_ALARM_HISTORY: {
            // Counts records whose byte at offset 3 is nonzero, stepping one record at a time; a
            // trailing partial record counts only if it reaches offset 3.
            int used = 0;
            for (std::size_t i = 3; i < d.size(); i += kAlarmRecordSize) {
                used += d[i] != 0 ? 1 : 0;
            }
            return QStringLiteral("履歴 %1 件").arg(used);
        }
        default:
            return {};
    }
}

// What is wrong with a frame whose bytes are all there: its length byte, its checksum.
QString FramingProblem(std::span<const std::uint8_t> f) {
    // The checks run in order and only the first failure is reported: too short for header and
    // checksum, then length byte not equal to the byte count, then checksum over all but the last
    // byte not equal to the last byte.
    if (f.size() < static_cast<std::size_t>(kFrameOverhead)) {
        return QStringLiteral("フレームが短すぎる (%1 バイト)").arg(f.size());
    }
    if (f[0] != f.size()) {
        return QStringLiteral("長さバイト %1 と実際の %2 バイトが合わない").arg(f[0]).arg(f.size());
    }
    const std::uint8_t sum = CControl::CheckSum(f.data(), static_cast<int>(f.size()) - 1);
    if (sum != f.back()) {
        return QStringLiteral("チェックサム %1 (正しくは %2)").arg(Hex2(f.back()), Hex2(sum));
    }
    return {};
}

void DescribeRequest(const FrameEvent& e, FrameDescription* out) {
    // Only the first e.length bytes of the fixed-size array belong to the frame.
    const std::span<const std::uint8_t> f(e.bytes.data(), e.length);
    QStringList problems;
    if (const QString framing = FramingProblem(f); !framing.isEmpty()) {
        problems << framing;
    }
    // Checked even when the framing failed, so both problems can be reported together.
    if (e.address > kMaxAddress) {
        problems << QStringLiteral("アドレス %1 は 00～0F の外").arg(Hex2(e.address));
    }
    const CommandInfo* info = FindCommand(e.command);
    if (info == nullptr) {
        problems << QStringLiteral("コマンドセットにないコード");
    } else if (problems.isEmpty()) {
        // The payload is the bytes after the first three, up to but not including the checksum.
        const std::span<const std::uint8_t> payload = f.subspan(3, f.size() - kFrameOverhead);
        const auto n = static_cast<int>(payload.size());
        if (n < info->payloadMin || n > info->payloadMax ||
            (e.command == CMD_WRITE_POINTS && n % kPointRecordSize != 0)) {
            // States one exact length when the minimum equals the maximum, otherwise the allowed
            // range.
            problems << (info->payloadMin == info->payloadMax
                             ? QStringLiteral("ペイロード %1 バイト (%2 バイトのはず)")
                                   .arg(n)
                                   .arg(info->payloadMin)
                             : QStringLiteral("ペイロード %1 バイト (%2～%3 バイトのはず)")
                                   .arg(n)
                                   .arg(info->payloadMin)
                                   .arg(info->payloadMax));
        } else {
            out->meaning = PayloadMeaning(e.command, payload);
        }
    }
    out->problem = problems.join(QStringLiteral(", "));
}

void DescribeReply(const FrameEvent& e, FrameDescription* out) {
    const std::span<const std::uint8_t> f(e.bytes.data(), e.length);
    QStringList problems;
    switch (e.result) {
        case kLinkOk:
        case kLinkChecksumError:
            // A checksum error still arrives as a whole frame, so its status byte at index 2 is
            // shown too; that needs at least three bytes.
            if (f.size() >= 3) {
                out->status = Hex2(f[2]);
                if (const QString names = StatusBitNames(f[2]); !names.isEmpty()) {
                    out->status += QLatin1Char(' ') + names;
                }
            }
            if (e.result == kLinkChecksumError) {
                // A length byte below kFrameOverhead cannot describe a frame, so FramingProblem is
                // not asked; otherwise any specific finding of FramingProblem replaces the plain
                // checksum text. An empty frame shows length 0.
                QString framing = f.empty() || f[0] < kFrameOverhead
                                      ? QStringLiteral("長さバイト %1 ではフレームにならない")
                                            .arg(f.empty() ? 0 : f[0])
                                      : FramingProblem(f);
                problems << (framing.isEmpty() ? QStringLiteral("チェックサムエラー") : framing);
            }
            break;
        case kLinkReceiveTimeout:
            // With no bytes, the device never answered; otherwise the first byte is the announced
            // length and the size is how far reception got, e.g. stopped at 5 of 12 bytes.
            problems << (f.empty() ? QStringLiteral("応答なし (受信タイムアウト)")
                                   : QStringLiteral("受信タイムアウト: %1 バイトのうち %2 "
                                                    "バイトで途切れた")
                                         .arg(f[0])
                                         .arg(f.size()));
            break;
        case kLinkLengthError:
            // replySize is the longest reply the request allowed; the received length byte
            // announced more than that.
            problems << QStringLiteral("長さバイト %1 が受信枠 %2 バイトを超える")
                            .arg(f.empty() ? 0 : f[0])
                            .arg(e.replySize);
            break;
        case kLinkSendError:
            problems << QStringLiteral("送信できなかった");
            break;
        default:
            problems << QStringLiteral("結果 %1").arg(e.result);
            break;
    }
    // The address, meaning and data-length checks need a successful exchange and at least a header
    // and checksum.
    if (e.result == kLinkOk && f.size() >= static_cast<std::size_t>(kFrameOverhead)) {
        if (f[1] != e.address) {
            problems
                << QStringLiteral("応答のアドレス %1 (要求は %2)").arg(Hex2(f[1]), Hex2(e.address));
        }
        if (e.stale) {
            // Another request's reply: its data do not mean what this command's would.
            out->problem = problems.join(QStringLiteral(", "));
            return;
        }
        const std::span<const std::uint8_t> data = f.subspan(3, f.size() - kFrameOverhead);
        out->meaning = DataMeaning(e.command, data);
        // Fewer data than a command of fixed reply length asks for (a reply of records may
        // carry fewer), unless the status says why.
        const int asked = e.replySize - kFrameOverhead;
        const CommandInfo* info = FindCommand(e.command);
        // Skipped for unknown commands and for replies of any length, and also when the status has
        // a kFinalStatusMask bit or the resend bit set, since those already account for missing
        // data.
        if (info != nullptr && info->data != kAnyLength && static_cast<int>(data.size()) < asked &&
            (f[2] & kFinalStatusMask) == 0 && (f[2] & STATUS_RESEND) == 0) {
            const QString shortData =
                QStringLiteral("データ %1 バイト (要求 %2)").arg(data.size()).arg(asked);
            // The shortfall is appended to any decoded meaning rather than replacing it.
            out->meaning = out->meaning.isEmpty() ? shortData : out->meaning + u", " + shortData;
        }
    }
    out->problem = problems.join(QStringLiteral(", "));
}

}  // namespace

// Returns the table's own name string, or an empty string for an unknown code.
QString CommandName(std::uint8_t code) {
    const CommandInfo* info = FindCommand(code);
    return info != nullptr ? QLatin1String(info->name) : QString();
}

QString StatusBitNames(std::uint8_t status) {
    QStringList names;
    // Walks bits 0 to 7 so names come lowest bit first; for example, 0x05 gives the names of bits
    // 0 and 2.
    for (int bit = 0; bit < 8; ++bit) {
        if ((status & (1u << bit)) != 0) {
            names << QString::fromUtf8(kStatusBitNames[bit]);
        }
    }
    return names.join(QLatin1Char(' '));
}

FrameDescription DescribeFrame(const FrameEvent& e) {
    FrameDescription out;
    // Shows the request's address from the event; a reply's own address byte is compared against
    // it in DescribeReply.
    out.address = Hex2(e.address);
    out.command = CommandName(e.command);
    if (out.command.isEmpty()) {
        out.command = QStringLiteral("%1 未定義").arg(Hex2(e.command));
    }
    if (e.direction == FrameDirection::Sent) {
        DescribeRequest(e, &out);
    } else {
        DescribeReply(e, &out);
    }
    // The remark order is: polling and alarm flags, stale mark, retry and resend counts, problem,
    // meaning, then reply time for received frames.
    QStringList parts;
    if (e.poll) {
        parts << QStringLiteral("ポーリング");
    }
    if (e.alarmQuery) {
        parts << QStringLiteral("アラーム問合せ");
    }
    if (e.stale) {
        parts << QStringLiteral("古い応答 (破棄)");
    }
    // attempt counts from 1, so attempt 3 shows as retry 2.
    if (e.attempt > 1) {
        parts << QStringLiteral("リトライ %1").arg(e.attempt - 1);
    }
    if (e.resend > 0) {
        parts << QStringLiteral("再送 %1").arg(e.resend);
    }
    if (!out.problem.isEmpty()) {
        parts << out.problem;
    }
    if (!out.meaning.isEmpty()) {
        parts << out.meaning;
    }
    if (e.direction == FrameDirection::Received) {
        // elapsedUs in milliseconds with three decimals: 12345 µs gives "12.345 ms".
        parts << QStringLiteral("%1 ms").arg(static_cast<double>(e.elapsedUs) / 1000.0, 0, 'f', 3);
    }
    out.remark = parts.join(QStringLiteral(", "));
    return out;
}

QString FrameHex(const FrameEvent& e) {
    QString text;
    // Reserves two hex digits plus a blank per byte.
    text.reserve(e.length * 3);
    for (int i = 0; i < e.length; ++i) {
        if (i > 0) {
            text += QLatin1Char(' ');
        }
        text += Hex2(e.bytes[static_cast<std::size_t>(i)]);
    }
    return text;
}

QString DirectionText(FrameDirection direction) {
    return direction == FrameDirection::Sent ? QStringLiteral("送信") : QStringLiteral("受信");
}

// Signed seconds with six-digit microseconds. whole truncates toward zero, so the minus sign is
// added by hand when whole is 0: -500000 µs gives "-0.500000", -1500000 gives "-1.500000", and
// 2000001 gives "2.000001".
QString FrameTimeText(std::int64_t timeUs, std::int64_t originUs) {
    const std::int64_t us = timeUs - originUs;
    const std::int64_t whole = us / 1000000;
    const std::int64_t fraction = (us < 0 ? -us : us) % 1000000;
    return QStringLiteral("%1%2.%3")
        .arg(us < 0 && whole == 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(fraction, 6, 10, QLatin1Char('0'));
}

QString TraceLine(const FrameEvent& e, std::int64_t originUs) {
    return TraceLine(FrameTimeText(e.timeUs, originUs), e.direction, FrameHex(e), DescribeFrame(e));
}

// An empty hex string, as for a reply with no bytes, shows as "-"; status and remark are appended
// only when present.
QString TraceLine(const QString& time, FrameDirection direction, const QString& hex,
                  const FrameDescription& d) {
    QString line = time + QLatin1Char(' ') + DirectionText(direction) + QLatin1Char(' ') +
                   (hex.isEmpty() ? QStringLiteral("-") : hex) + QStringLiteral(" | ") + d.address +
                   QLatin1Char(' ') + d.command;
    if (!d.status.isEmpty()) {
        line += QStringLiteral(" 状態 ") + d.status;
    }
    if (!d.remark.isEmpty()) {
        line += QStringLiteral(", ") + d.remark;
    }
    return line;
}

// A sent frame counts only retries and resends. A received one is trouble when the exchange
// failed, when it was stale, or when its status byte at index 2 (present from three bytes on) has
// a final-status or resend bit set.
bool FrameHasTrouble(const FrameEvent& e) {
    if (e.direction == FrameDirection::Sent) {
        return e.attempt > 1 || e.resend > 0;
    }
    if (e.result != kLinkOk || e.stale) {
        return true;
    }
    return e.length >= 3 && (e.bytes[2] & (kFinalStatusMask | STATUS_RESEND)) != 0;
}

}  // namespace krn
