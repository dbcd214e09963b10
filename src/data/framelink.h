// What a document needs to talk to a controller: the link, the progress window, the status-bar
// messages, the bus address and the two unwritten-edit flags. The desktop program's controller
// session implements it; krnt20ctl and the tests use a headless implementation on the same
// communication thread.
#pragma once

#include <QString>
#include <cstdint>

namespace krn {

class CSnapshotKeeper;

// What the timing adjustment dialog hands back: the two values as typed, and whether only the
// program's own value is to be set.
struct TimingAdjustment {
    QString pcText;
    QString controllerText;
    bool pcOnly = false;
};

class IFrameLink {
public:
    virtual ~IFrameLink() = default;

    // Submits one command and waits for its result: 0 or a negative link error code. `reply`
    // holds at least replyDataLength + 4 bytes and receives the reply frame (byte 2 = status).
    virtual int Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                        std::uint8_t* reply, int replyDataLength) = 0;
    virtual void SetPolling(bool on) = 0;
    // True when the link is open afterwards.
    virtual bool OpenLink() = 0;
    virtual void CloseLink() = 0;
    virtual bool IsLinkOpen() const = 0;
    // Why the link is not there, as a line under a failure: the port that did not open with its
    // reason, or that its device went away; empty when the link opened and is there.
    virtual QString LinkFailureText() const { return {}; }

    // The progress window over the main window: a text above a bar of 0..range.
    virtual void ShowProgress(const QString& text, int range) = 0;
    // Sets the text unless `text` is empty, and the bar's position.
    virtual void UpdateProgress(const QString& text, int position) = 0;
    virtual void CloseProgress() = 0;

    // UM_COMM_ERROR with the code, and UM_CLEAR_MESSAGE, to the main window.
    virtual void PostCommError(int code) = 0;
    virtual void PostClearMessage() = 0;

    // The bus address of the controller, 0..15.
    virtual int GetAddress() const = 0;

    // Parameters / points edited since they were last written to or read from the controller.
    virtual bool ParamsUnwritten() const = 0;
    virtual void SetParamsUnwritten(bool on) = 0;
    virtual bool PointsUnwritten() const = 0;
    virtual void SetPointsUnwritten(bool on) = 0;

    // How long the line driver stays enabled after a request (EnableWait, ms). Setting it takes
    // effect at the next opening of the link and is saved where the frame keeps its settings.
    virtual int EnableWait() const = 0;
    virtual void SetEnableWait(int ms) = 0;
    // Whether the program itself holds the line driver for EnableWait after each request (the
    // line has RTS and no driver switches it): only then must the controller wait at least as
    // long before it answers. As found when the link last opened.
    virtual bool SwitchesRts() const = 0;
    // The timing adjustment dialog opened on `values`; OK stores what the user typed there and
    // returns true.
    virtual bool AskTimingAdjustment(TimingAdjustment* values) = 0;
    // Why a request failed with `code` (a link error, the refusal, a port that did not open), as
    // the line under a failure message says it; empty when there are no words for it.
    virtual QString FailureText(int code) const {
        Q_UNUSED(code);
        return {};
    }

    // The port's name as the settings name it ("COM1"), or the device path it was given as.
    virtual QString PortName() const { return {}; }
    // What keeps a snapshot before every write (snapshotkeep.h); none: writes are not kept.
    virtual CSnapshotKeeper* Snapshots() { return nullptr; }
};

}  // namespace krn
