/*
 * Keeps the traffic log's rows as a table model. Each frame event becomes one row, holding its
 * time, direction, address, trouble and poll flags, hex bytes and description. The rows are capped
 * at kMaxRows by dropping the oldest. data serves the rows to views by column and role, showing
 * times relative to the model's origin, and the row accessors give one row's trace line, address
 * and poll flag.
 */
#include "operation/trafficmodel.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>
#include <algorithm>

namespace krn {
namespace {

// The text color of rows whose frame has trouble.
const QColor kTroubleColor{200, 0, 0};

}  // namespace

// The byte column uses the system's fixed-width font, fetched once here.
CTrafficModel::CTrafficModel(std::int64_t originUs, QObject* parent)
    : QAbstractTableModel(parent),
      originUs_(originUs),
      bytesFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {}

// The hex text, description and trouble flag are worked out once per frame here, so data() only
// reads them; the time stays raw and becomes text against the origin when it is shown.
CTrafficModel::Row CTrafficModel::MakeRow(const FrameEvent& frame) {
    Row row;
    row.timeUs = frame.timeUs;
    row.direction = frame.direction;
    row.address = frame.address;
    row.trouble = FrameHasTrouble(frame);
    row.poll = frame.poll;
    row.hex = FrameHex(frame);
    row.description = DescribeFrame(frame);
    return row;
}

void CTrafficModel::Append(const std::vector<FrameEvent>& frames) {
    if (frames.empty()) {
        return;
    }
    // Only the newest kMaxRows of the batch can stay.
    const std::size_t take = std::min(frames.size(), static_cast<std::size_t>(kMaxRows));
    const auto first = frames.end() - static_cast<std::ptrdiff_t>(take);
    // This is how many old rows must go so that the total stays at most kMaxRows. If kMaxRows were
    // 1000, then 900 rows plus a batch of 300 give an overflow of 200: rows 0 to 199 are removed,
    // and the new rows take 700 to 999. A full-size batch removes every old row.
    const std::size_t overflow = rows_.size() + take > static_cast<std::size_t>(kMaxRows)
                                     ? rows_.size() + take - kMaxRows
                                     : 0;
    if (overflow > 0) {
        // The removal is announced and done before the insertion, so at each step views see row
        // numbers that match rows_.
        beginRemoveRows({}, 0, static_cast<int>(overflow) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(overflow));
        endRemoveRows();
    }
    const int start = static_cast<int>(rows_.size());
    beginInsertRows({}, start, start + static_cast<int>(take) - 1);
    for (auto it = first; it != frames.end(); ++it) {
        rows_.push_back(MakeRow(*it));
    }
    endInsertRows();
}

void CTrafficModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString CTrafficModel::TraceLineAt(int row) const {
    // at() throws std::out_of_range for a row outside the model, whereas data() returns an empty
    // value instead.
    const Row& r = rows_.at(static_cast<std::size_t>(row));
    return TraceLine(FrameTimeText(r.timeUs, originUs_), r.direction, r.hex, r.description);
}

int CTrafficModel::AddressAt(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).address;
}

bool CTrafficModel::IsPollAt(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).poll;
}

int CTrafficModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CTrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CTrafficModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        // The custom poll role gives a row's poll flag for any column.
        case kPollRole:
            return r.poll;
        case Qt::DisplayRole:
            switch (index.column()) {
                case kTime:
                    return FrameTimeText(r.timeUs, originUs_);
                case kDirection:
                    return DirectionText(r.direction);
                case kAddress:
                    return r.description.address;
                case kCommand:
                    return r.description.command;
                case kStatus:
                    return r.description.status;
                case kBytes:
                    return r.hex;
                case kRemark:
                    return r.description.remark;
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            // The bytes and remark columns repeat their display text as a tooltip; the other
            // columns have none.
            return index.column() == kBytes || index.column() == kRemark ? data(index) : QVariant();
        case Qt::ForegroundRole:
            return r.trouble ? QBrush(kTroubleColor) : QVariant();
        case Qt::FontRole:
            return index.column() == kBytes ? QVariant(bytesFont_) : QVariant();
        case Qt::TextAlignmentRole:
            // Only the time column is right-aligned; the rest keep the view's default.
            return index.column() == kTime ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                           : QVariant();
        default:
            return {};
    }
}

QVariant CTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers are given.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char16_t* const kHeaders[kColumnCount] = {
        u"時刻", u"方向", u"アドレス", u"コマンド", u"状態", u"バイト", u"備考",
    };
    // Sections outside 0 to kColumnCount - 1 get no header.
    return section >= 0 && section < kColumnCount ? QString::fromUtf16(kHeaders[section])
                                                  : QVariant();
}

}  // namespace krn
