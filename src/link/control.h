// CControl: one framed transaction with a controller on the bus. It sends a complete request frame
// and collects the reply frame, checking its length byte and checksum. Retries, resends and the
// meaning of commands belong to the communication thread (CCommLink).
//
// Frame, both directions: length L (whole frame), address (request) or any byte (reply), command
// (request) or status (reply), L-4 payload or data bytes, checksum = low 8 bits of the sum of all
// bytes before it.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

#include "link/serial.h"

namespace krn {

// Results of a transaction and of a request; every failure is negative.
inline constexpr int kLinkOk = 0;
inline constexpr int kLinkSendError = -1;       // the request could not be sent
inline constexpr int kLinkReceiveTimeout = -2;  // no byte, or no further byte, in time
inline constexpr int kLinkLengthError = -3;     // the reply's length byte exceeds the buffer
inline constexpr int kLinkChecksumError = -4;   // bad checksum, or a length byte below 4
inline constexpr int kLinkCancelled = -6;       // the link closed while the request ran
inline constexpr int kLinkClosed = -7;          // a request while the link is closed
inline constexpr int kLinkThreadTimeout = -8;   // a worker did not end within 5000 ms
inline constexpr int kLinkDeviceGone = -11;     // the port's device went away; the link closed

inline constexpr int kFrameOverhead = 4;  // length, address/status, command, checksum
inline constexpr int kMaxFrameLength = 255;

// Values copied from the settings when the link opens.
struct ControlTimings {
    int txTimeoutMs = 1000;  // TXTimeout
    int rxTimeoutMs = 1000;  // RXTimeout; 0 (or less) = no timeout of its own, see kNoTimeoutBound
    int enableWaitMs = 150;  // EnableWait
    bool kernelRs485 = false;
};

// The bytes that came back in one transaction, for whoever watches the traffic: the whole reply,
// or as much of one as had arrived when the exchange failed.
struct ReceivedBytes {
    int length = 0;
    std::uint8_t bytes[kMaxFrameLength] = {};
};

// What a transaction asks about the frames that arrive: whether a frame is the reply to the request
// on the line, and where the ones that are not (and bytes drained from the line) are told.
class IReplyFilter {
public:
    virtual ~IReplyFilter() = default;
    // `frame` is whole and its checksum right; false makes it a late reply to another request.
    virtual bool Fits(const std::uint8_t* frame, int length) const = 0;
    // Bytes that were discarded: a frame that did not fit, or what the drain took off the line.
    virtual void Discarded(const std::uint8_t* bytes, int length) = 0;
    // Whether anyone is told of discarded bytes: when not, what arrived unasked between two
    // requests goes with the purge before the next one without being looked at first.
    virtual bool TellsDiscarded() const { return true; }
};

class CControl {
public:
    // A transaction discards at most this many late frames; after them it ends as a timeout.
    static constexpr int kMaxStaleFrames = 8;
    // While draining, bytes that keep arriving hold the drain this long after each of them.
    static constexpr std::chrono::milliseconds kDrainQuiet{20};
    // The drain after a failure lasts the receive timeout, but no longer than this: a reply later
    // than that is still told apart by its length, its first point or its address, and a silent
    // controller's retries do not take twice as long.
    static constexpr std::chrono::milliseconds kDrainGuardMax{200};

    // A receive timeout of 0 means "no timeout"; a silent line still ends the wait after this
    // bound, so that nothing waits for ever. It stands for the pass limit of a spinning wait.
    static constexpr std::chrono::milliseconds kNoTimeoutBound{1000};

    CControl() = default;
    ~CControl() { Close(); }
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // Opens the port at `baudRate`, 8E1, with RTS switching and the given timings. 1 when it
    // opened the port; 0 when it could not or the link was already open (nothing changes then).
    int Open(const QString& portName, int baudRate, const ControlTimings& timings);
    void Close();
    bool IsOpen() const { return port_.IsOpen(); }
    QString LastOpenError() const { return port_.LastError(); }
    QString LastOpenFailureText() const { return port_.LastOpenFailureText(); }

    static std::uint8_t CheckSum(const std::uint8_t* bytes, int count);

    // Purges the port, sends `request` (a complete frame) and takes the reply frame into `reply`
    // (at most `replySize` bytes). Returns kLinkOk, one of -1..-4, or kLinkCancelled when Cancel
    // cut it short. The receive timeout bounds
    // the silence before the first byte and between arrivals, not the whole reply. With
    // `received`, what came back is copied there as well.
    //
    // With `filter`, a frame it says does not fit is discarded and the wait goes on, the receive
    // timeout again bounding each silence. After a failed transaction the line is drained before
    // the next one: whatever arrives within the guard time (the receive timeout, at most
    // kDrainGuardMax) from the failure is discarded, so that a late reply is not taken for the
    // next request's.
    int Transact(const std::uint8_t* request, int requestLength, std::uint8_t* reply, int replySize,
                 ReceivedBytes* received = nullptr, IReplyFilter* filter = nullptr);

    // After a failed transaction: waits out the guard time, discarding whatever arrives and
    // telling it to `filter`; at once when nothing is to be drained. False when cancelled
    // meanwhile. Transact does it by itself; called first, it keeps the order on the line.
    bool Drain(IReplyFilter* filter);

    CSerial& Port() { return port_; }

    // Ends the transaction under way and every later one at once with kLinkCancelled, until the
    // next Open. Any thread.
    void Cancel() { port_.Cancel(); }
    // Waits `ms` unless cancelled meanwhile: false when it was.
    bool Rest(int ms) const { return port_.Rest(ms); }

private:
    std::chrono::milliseconds ReceiveWait() const;
    // Copies what waits in the port's buffer (not taken) into `received`, if given.
    void KeepPending(ReceivedBytes* received) const;
    // The transaction itself, from the purge on.
    int Exchange(const std::uint8_t* request, int requestLength, std::uint8_t* reply, int replySize,
                 ReceivedBytes* received, IReplyFilter* filter);
    // Takes `count` bytes off the port and tells them to `filter`.
    void Discard(int count, IReplyFilter* filter);

    ControlTimings timings_;
    // When the last transaction failed and the line still has to be drained; empty when not.
    std::optional<std::chrono::steady_clock::time_point> drainFrom_;
    CSerial port_;
};

}  // namespace krn
