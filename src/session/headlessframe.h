// CHeadlessFrame: the controller session as a document's transfers see it, without any window.
// It hands requests, polling and opening and closing to a CCommLink it borrows, posts the
// status-bar messages to that link's sink, keeps the two unwritten-edit flags, and reports the
// progress window to an observer instead of drawing it. krnt20ctl and the transfer tests use it.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "data/framelink.h"

namespace krn {

class CCommLink;

class CHeadlessFrame : public IFrameLink {
public:
    enum class ProgressCall { Show, Update, Close };
    // Show: text and range; Update: text (empty = unchanged) and position; Close: empty and 0.
    using ProgressObserver = std::function<void(ProgressCall call, const QString& text, int value)>;
    // Answers the timing adjustment dialog; without one the adjustment is cancelled.
    using TimingAnswer = std::function<bool(TimingAdjustment* values)>;

    // `link` must outlive the frame.
    explicit CHeadlessFrame(CCommLink& link);

    void SetProgressObserver(ProgressObserver observer) { progress_ = std::move(observer); }
    void SetTimingAnswer(TimingAnswer answer) { timingAnswer_ = std::move(answer); }

    // Result and status byte (reply byte 2) of the last Request made through this frame.
    int LastResult() const { return lastResult_; }
    const CCommLink& Link() const { return link_; }
    std::uint8_t LastStatus() const { return lastStatus_; }

    int Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                std::uint8_t* reply, int replyDataLength) override;
    void SetPolling(bool on) override;
    bool OpenLink() override;
    void CloseLink() override;
    bool IsLinkOpen() const override;

    void ShowProgress(const QString& text, int range) override;
    void UpdateProgress(const QString& text, int position) override;
    void CloseProgress() override;

    void PostCommError(int code) override;
    void PostClearMessage() override;

    int GetAddress() const override;

    bool ParamsUnwritten() const override { return paramsUnwritten_; }
    void SetParamsUnwritten(bool on) override { paramsUnwritten_ = on; }
    bool PointsUnwritten() const override { return pointsUnwritten_; }
    void SetPointsUnwritten(bool on) override { pointsUnwritten_ = on; }

    // The link's own setting; nothing is saved.
    int EnableWait() const override;
    void SetEnableWait(int ms) override;
    bool SwitchesRts() const override;
    bool AskTimingAdjustment(TimingAdjustment* values) override;

    // The link's port name.
    QString PortName() const override;
    // What keeps a snapshot before every write; not owned, none by default.
    CSnapshotKeeper* Snapshots() override { return snapshots_; }
    void SetSnapshots(CSnapshotKeeper* keeper) { snapshots_ = keeper; }

private:
    CCommLink& link_;
    ProgressObserver progress_;
    TimingAnswer timingAnswer_;
    CSnapshotKeeper* snapshots_ = nullptr;
    int lastResult_ = 0;
    std::uint8_t lastStatus_ = 0;
    bool paramsUnwritten_ = false;
    bool pointsUnwritten_ = false;
};

}  // namespace krn
