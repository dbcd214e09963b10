// CTrafficModel: the frames of the traffic monitor as a table (time, direction, address, command,
// status, bytes, remark), the newest last. It keeps at most kMaxRows frames: appending beyond that
// drops the oldest. Each frame is put into words once, when it arrives.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/framedecoder.h"
#include "link/frameobserver.h"

namespace krn {

class CTrafficModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kTime, kDirection, kAddress, kCommand, kStatus, kBytes, kRemark, kColumnCount };
    static constexpr int kMaxRows = 10000;
    // A frame's role: true for the polling requests and their replies.
    static constexpr int kPollRole = Qt::UserRole + 1;

    // Times are shown in seconds since `originUs` (FrameClockMicros).
    explicit CTrafficModel(std::int64_t originUs, QObject* parent = nullptr);

    // Appends `frames` in order, dropping the oldest rows beyond kMaxRows.
    void Append(const std::vector<FrameEvent>& frames);
    void Clear();

    // The frame of `row` as one line of a trace (the format of krnt20ctl --trace).
    QString TraceLineAt(int row) const;
    // The bus address of the frame in `row`.
    int AddressAt(int row) const;
    // Whether the frame in `row` belongs to the polling.
    bool IsPollAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        std::int64_t timeUs = 0;
        FrameDirection direction = FrameDirection::Sent;
        std::uint8_t address = 0;
        bool trouble = false;
        bool poll = false;
        QString hex;
        FrameDescription description;
    };
    static Row MakeRow(const FrameEvent& frame);

    std::int64_t originUs_;
    QFont bytesFont_;
    std::deque<Row> rows_;
};

}  // namespace krn
