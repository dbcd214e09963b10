/*
 * Passes each link call straight to the borrowed CCommLink and keeps only the last request's
 * result and status byte, besides the flags and snapshot keeper held in the header. Progress calls
 * become ProgressCall events for an optional observer, and timing questions go to an optional
 * answer callback.
 */
#include "session/headlessframe.h"

#include "link/commlink.h"

namespace krn {

CHeadlessFrame::CHeadlessFrame(CCommLink& link) : link_(link) {}

int CHeadlessFrame::Request(std::uint8_t command, const std::uint8_t* payload, int payloadLength,
                            std::uint8_t* reply, int replyDataLength) {
    lastResult_ = link_.Request(command, payload, payloadLength, reply, replyDataLength);
    // Byte 2 is taken from the reply buffer whatever the request returned; with no reply buffer
    // the status is 0.
    lastStatus_ = reply != nullptr ? reply[2] : 0;
    return lastResult_;
}

void CHeadlessFrame::SetPolling(bool on) {
    link_.SetPolling(on);
}

bool CHeadlessFrame::OpenLink() {
    return link_.OpenLink();
}

void CHeadlessFrame::CloseLink() {
    link_.CloseLink();
}

bool CHeadlessFrame::IsLinkOpen() const {
    return link_.IsLinkOpen();
}

// With no observer set, each of the three progress calls does nothing.
void CHeadlessFrame::ShowProgress(const QString& text, int range) {
    if (progress_) {
        progress_(ProgressCall::Show, text, range);
    }
}

void CHeadlessFrame::UpdateProgress(const QString& text, int position) {
    if (progress_) {
        progress_(ProgressCall::Update, text, position);
    }
}

void CHeadlessFrame::CloseProgress() {
    if (progress_) {
        progress_(ProgressCall::Close, QString(), 0);
    }
}

void CHeadlessFrame::PostCommError(int code) {
    link_.PostCommError(code);
}

void CHeadlessFrame::PostClearMessage() {
    link_.PostClearMessage();
}

int CHeadlessFrame::GetAddress() const {
    return link_.Address();
}

bool CHeadlessFrame::SwitchesRts() const {
    return link_.SwitchesRts();
}

QString CHeadlessFrame::PortName() const {
    return link_.PortName();
}

int CHeadlessFrame::EnableWait() const {
    return link_.Settings().enableWait;
}

void CHeadlessFrame::SetEnableWait(int ms) {
    // Works on a copy of the link's settings, so every field but enableWait keeps its current
    // value.
    LinkSettings settings = link_.Settings();
    settings.enableWait = ms;
    // Taking settings derives the port from Port and Baud: a port given by its path (krnt20ctl
    // --port, the tests' line) stays as it was.
    const QString port = link_.PortName();
    const int baud = link_.BaudRate();
    link_.SetSettings(settings);
    link_.SetPortName(port);
    link_.SetBaudRate(baud);
}

bool CHeadlessFrame::AskTimingAdjustment(TimingAdjustment* values) {
    return timingAnswer_ ? timingAnswer_(values) : false;
}

}  // namespace krn
