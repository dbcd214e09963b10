// "通信モニタ": the frames on the bus as the link sends and receives them, and the link's
// statistics since the window opened. The window is modeless and goes when it is closed; it
// watches the link it is given
// through the link's frame observer from its opening to its end, whether the link is open or not,
// and never sends anything itself.
//
// The table follows the newest frame unless the user has scrolled up; it can be paused (frames
// keep being counted and wait to be listed), emptied, narrowed to one bus address and saved as
// text, and keeps the last CTrafficModel::kMaxRows frames. The polling frames can be left out of
// the table: those that arrive are then counted, not listed, those listed are hidden and those
// waiting while paused dropped.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>

#include "link/framequeue.h"
#include "link/linkstatistics.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class QTimer;

namespace krn {

class CTrafficModel;

class CTrafficMonitorDlg : public QDialog {
    Q_OBJECT

public:
    // How often the window takes the frames the link has queued for it.
    static constexpr int kTakePeriodMs = 100;
    static constexpr int kAllAddresses = -1;
    static constexpr int kBusAddresses = 16;

    // The figures beside the table, in the order they are shown.
    enum Figure {
        kRequests,
        kPolls,
        kRetries,
        kResendRequests,
        kTimeouts,
        kChecksumErrors,
        kLengthErrors,
        kSendErrors,
        kAlarmQueries,
        kDropped,
        kFigureCount
    };

    // Watches `link` (the link itself, or the session that owns it), which must outlive the
    // window. The window takes the link's one observer place while it lives.
    explicit CTrafficMonitorDlg(IFrameSource& link, QWidget* parent = nullptr);
    ~CTrafficMonitorDlg() override;

    // Takes what the link reported since the last time and accepts it. The window's timer calls
    // it.
    void TakeFrames();
    // Frames as the link reports them, oldest first: into the statistics, then into the table
    // (or among the frames waiting while paused).
    void Accept(const std::vector<FrameEvent>& frames);

    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    void SetShowPolling(bool show);
    bool ShowsPolling() const;
    // kAllAddresses or a bus address 0..15.
    void SetAddressFilter(int address);
    // Empties the table and the frames waiting while paused; the statistics stay.
    void ClearFrames();
    // Writes the listed frames (one trace line each) and the statistics to `path`; on failure the
    // old file stays and `error` is "ファイルに書き込めませんでした。" with the system's reason.
    bool SaveTo(const QString& path, QString* error) const;

    // Time 0 of the table's times (FrameClockMicros when the window opened).
    std::int64_t OriginUs() const { return originUs_; }
    CTrafficModel* Model() const { return model_; }
    // The table's rows as listed, after the address filter.
    QSortFilterProxyModel* Listed() const { return listed_; }
    QTableView* Table() const { return table_; }
    const CLinkStatistics& Statistics() const { return stats_; }
    // The figure as shown beside the table.
    QString FigureText(Figure figure) const;
    long long HiddenPolls() const { return hiddenPolls_; }
    int WaitingWhilePaused() const { return static_cast<int>(waiting_.size()); }
    // The reply times as shown: one row per address, cells "%02X", count, median, worst (ms).
    QTableWidget* ReplyTimes() const { return replyTimes_; }

private:
    void OnSave();
    void OnShowPollingToggled(bool show);
    void UpdateFigures();
    void UpdateFooter();
    void List(const std::vector<FrameEvent>& frames);

    IFrameSource& link_;
    CFrameQueue queue_;
    CLinkStatistics stats_;
    const std::int64_t originUs_;
    bool paused_ = false;
    long long hiddenPolls_ = 0;
    std::uint64_t shownDropped_ = 0;
    std::deque<FrameEvent> waiting_;  // taken while paused, listed on resuming

    CTrafficModel* model_ = nullptr;
    QSortFilterProxyModel* listed_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* pause_ = nullptr;
    QComboBox* address_ = nullptr;
    QCheckBox* showPolling_ = nullptr;
    QLabel* figures_[kFigureCount] = {};
    QTableWidget* replyTimes_ = nullptr;
    QLabel* footer_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace krn
