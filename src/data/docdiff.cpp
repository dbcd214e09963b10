/*
 * Finds what differs between two parameter sets or two point tables and turns each difference into
 * an entry with a label, two display texts and the two stored numbers. ParamDifferences walks the
 * slots in SlotsInListOrder order and compares stored values. ParamBlockDifferences first puts
 * both sides in the form verify compares, the document as sent and the block as read, then hands
 * them to ParamDifferences. PointDifferences walks every point and its fields in kFields order,
 * deciding with SameField and rendering with ValueOf, while TellApart separates differing values
 * that render alike.
 */
#include "data/docdiff.h"

#include <QStringList>
#include <array>

#include "platform/cp932.h"

namespace krn {
namespace {

constexpr quint32 kLargestByte = 0xFF;

QString WordTooNarrow() {
    return QStringLiteral("（16 ビットに収まりません）");
}
QString ByteTooNarrow() {
    return QStringLiteral("（8 ビットに収まりません）");
}

// A slot's stored number as the slot reads it: unsigned slots from 0 to 4294967295.
qint64 SlotNumber(const CParamData& params, int slot) {
    // Widened to qint64 so both ranges fit: a stored -1 reads as -1 in a signed slot and as
    // 4294967295 in an unsigned one, and this is the number TellApart appends.
    return ParamInfoOf(slot).isSigned ? qint64{params[slot]} : qint64{params.Unsigned(slot)};
}

bool FitsItsWord(const CParamData& params, int slot) {
    // Keeps the low 16 bits, widens them back as reading a block would and compares with the
    // stored value; a stored 70000 keeps 4464, which no 16-bit widening turns back into 70000, so
    // it does not fit.
    return WidenParamWord(slot, static_cast<quint16>(params[slot])) == params[slot];
}

QString ParamWhat(int slot) {
    const QString label = QString::fromUtf16(ParamInfoOf(slot).label);
    return label.isEmpty() ? QStringLiteral("予約パラメータ %1").arg(slot) : label;
}

// The list's text of a slot; the number where the list shows nothing (a code without a type name,
// the reserved slot).
QString ParamText(const CParamData& params, int slot) {
    QString text = ParamValueText(params, slot);
    if (text.isEmpty()) {
        text = QString::number(SlotNumber(params, slot));
    }
    // The note is added whichever text was chosen, the list's text or the bare number, so a value
    // the block word cannot carry is marked either way.
    if (!FitsItsWord(params, slot)) {
        text += WordTooNarrow();
    }
    return text;
}

// Two different values that would read the same get their numbers, so that every line shows
// what differs.
void TellApart(DocDifference& d) {
    // Callers reach this only for values that differ, so equal texts mean two stored values render
    // alike; appending each number makes the pair distinguishable.
    if (d.first == d.second) {
        d.first += QStringLiteral(" (%1)").arg(d.firstValue);
        d.second += QStringLiteral(" (%1)").arg(d.secondValue);
    }
}

// The slots in the order of the parameter list, then the ones it does not show.
std::vector<int> SlotsInListOrder() {
    // The flags record which slots some group lists, so the second loop can append the rest in
    // ascending slot order instead of leaving them out of the comparison.
    std::vector<int> order;
    std::array<bool, kParamSlotCount> listed{};
    for (const ParamGroupInfo& group : ParamGroups()) {
        for (const int slot : group.slots) {
            order.push_back(slot);
            listed[static_cast<size_t>(slot)] = true;
        }
    }
    for (int slot = 0; slot < kParamSlotCount; ++slot) {
        if (!listed[static_cast<size_t>(slot)]) {
            order.push_back(slot);
        }
    }
    return order;
}

QString ModeText(quint32 code) {
    if (const PointMode* mode = FindPointMode(code)) {
        return mode->Text();
    }
    // A code not in the mode table reads as no mode: kEmptyMode alone shows bare, and any other
    // unknown code carries its number so two unknown codes differ.
    return code == kEmptyMode ? QStringLiteral("なし") : QStringLiteral("なし (%1)").arg(code);
}

// One byte on the wire: a larger number is sent as its low 8 bits.
QString ByteFieldText(const QString& text, quint32 value) {
    // Compares the full 32-bit value, so 256 gets the note even though its low byte is 0.
    return value > kLargestByte ? text + ByteTooNarrow() : text;
}

// The text and the stored number of one field of a point.
struct FieldValue {
    QString text;
    qint64 number = 0;
};

// Returns the text the list shows and the number TellApart would append; a comment has no number
// and gets 0.
FieldValue ValueOf(const CPointData& point, PointField field) {
    switch (field) {
        case PointField::Mode:
            return {ByteFieldText(ModeText(point.mode), point.mode), point.mode};
        case PointField::MoveAmount:
            return {HundredthsText(point.moveAmount), point.moveAmount};
        case PointField::Speed:
            // Printed through qint32, so a stored 4294967295 shows as -1 and, being above 255,
            // also carries the 8-bit note.
            return {ByteFieldText(QString::number(static_cast<qint32>(point.speed)), point.speed),
                    point.speed};
        case PointField::GripForce:
            return {ByteFieldText(QString::number(static_cast<qint32>(point.gripForce)),
                                  point.gripForce),
                    point.gripForce};
        case PointField::ZonRange1:
            return {HundredthsText(point.zonRange1), point.zonRange1};
        case PointField::ZonRange2:
            return {HundredthsText(point.zonRange2), point.zonRange2};
        case PointField::Comment:
            break;
    }
    return {cp932::DecodeForDisplay(point.comment), 0};
}

// Compares stored values, not texts, so values that render alike still count as different;
// comments are compared byte for byte.
bool SameField(const CPointData& a, const CPointData& b, PointField field) {
    switch (field) {
        case PointField::Mode:
            return a.mode == b.mode;
        case PointField::MoveAmount:
            return a.moveAmount == b.moveAmount;
        case PointField::Speed:
            return a.speed == b.speed;
        case PointField::GripForce:
            return a.gripForce == b.gripForce;
        case PointField::ZonRange1:
            return a.zonRange1 == b.zonRange1;
        case PointField::ZonRange2:
            return a.zonRange2 == b.zonRange2;
        case PointField::Comment:
            break;
    }
    return a.comment == b.comment;
}

// The point list's column of each field: the fields follow the columns after the number.
int ColumnOf(PointField field) {
    // Mode maps to column 1 and Comment to column 7, which the assertion below ties to the list's
    // last column.
    return static_cast<int>(field) + 1;
}
static_assert(static_cast<int>(PointField::Comment) + 1 == kPointListColumns - 1);

constexpr PointField kFields[] = {
    PointField::Mode,      PointField::MoveAmount, PointField::Speed,  PointField::GripForce,
    PointField::ZonRange1, PointField::ZonRange2,  PointField::Comment};

}  // namespace

DocDifferences ParamDifferences(const CParamData& first, const CParamData& second) {
    DocDifferences out;
    for (const int slot : SlotsInListOrder()) {
        if (first[slot] == second[slot]) {
            continue;
        }
        DocDifference d;
        d.slot = slot;
        d.what = ParamWhat(slot);
        d.first = ParamText(first, slot);
        d.second = ParamText(second, slot);
        d.firstValue = SlotNumber(first, slot);
        d.secondValue = SlotNumber(second, slot);
        TellApart(d);
        out.push_back(std::move(d));
    }
    return out;
}

DocDifferences ParamBlockDifferences(const CParamData& document,
                                     std::span<const std::uint8_t, kParamBlockSize> block) {
    CParamData sent = document;
    // The document is compared as sent, with the reserved slot zeroed, on a copy so the caller's
    // data stays as it is.
    sent[RESERVED_18] = 0;
    CParamData held;
    UnpackParamBlock(block, &held);
    // Reading never takes word 18; verify wants it as it came.
    const size_t reserved = 2 * RESERVED_18;
    // Words lie two bytes each, low byte first, so bytes 0x34 then 0x12 give 0x1234, taken as an
    // unsigned 16-bit value.
    held[RESERVED_18] = block[reserved] | (block[reserved + 1] << 8);
    return ParamDifferences(sent, held);
}

DocDifferences PointDifferences(const PointTable& first, const PointTable& second,
                                bool compareComments) {
    DocDifferences out;
    // Points are indexed from 0 here but numbered from 1 in entries and labels, so index 1 becomes
    // "ポイント 02".
    for (int i = 0; i < kPointCount; ++i) {
        const CPointData& a = first[static_cast<size_t>(i)];
        const CPointData& b = second[static_cast<size_t>(i)];
        for (const PointField field : kFields) {
            // With compareComments false the comment field is skipped before any comparison, so a
            // comment-only difference produces no entry.
            if ((field == PointField::Comment && !compareComments) || SameField(a, b, field)) {
                continue;
            }
            const FieldValue va = ValueOf(a, field);
            const FieldValue vb = ValueOf(b, field);
            DocDifference d;
            d.point = i + 1;
            d.field = field;
            d.what = QStringLiteral("ポイント %1 %2")
                         .arg(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                              PointColumnCaption(ColumnOf(field)));
            d.first = va.text;
            d.second = vb.text;
            d.firstValue = va.number;
            d.secondValue = vb.number;
            // Comments carry 0 as their number, so TellApart would append " (0)" to both sides;
            // the hex bytes are shown instead.
            if (field == PointField::Comment && d.first == d.second) {
                // Bytes that read alike (not cp932, or a character with two codes): show them.
                d.first += QStringLiteral(" [%1]").arg(QString::fromLatin1(a.comment.toHex(' ')));
                d.second += QStringLiteral(" [%1]").arg(QString::fromLatin1(b.comment.toHex(' ')));
            } else {
                TellApart(d);
            }
            out.push_back(std::move(d));
        }
    }
    return out;
}

QString DifferencesText(const DocDifferences& differences, const QString& firstName,
                        const QString& secondName) {
    QStringList lines;
    for (const DocDifference& d : differences) {
        lines << QStringLiteral("%1: %2 %3 / %4 %5")
                     .arg(d.what, firstName, d.first, secondName, d.second);
    }
    return lines.join(u'\n');
}

const char* PointFieldKey(PointField field) {
    // The spellings match the keys the JSON document uses for point fields; Comment falls through
    // to the final return.
    switch (field) {
        case PointField::Mode:
            return "mode";
        case PointField::MoveAmount:
            return "moveAmount";
        case PointField::Speed:
            return "speed";
        case PointField::GripForce:
            return "gripForce";
        case PointField::ZonRange1:
            return "zonRange1";
        case PointField::ZonRange2:
            return "zonRange2";
        case PointField::Comment:
            break;
    }
    return "comment";
}

}  // namespace krn
