// Messages from the link's threads to the windows. Each message is a number from the table below
// and one integer argument (lParam); they reach the receiving object as posted events, in the order
// they were posted, and are handled later on the receiver's thread.
#pragma once

#include <QEvent>
#include <atomic>
#include <cstdint>

class QObject;

namespace krn {

inline constexpr int kAppMessageBase = 0x8000;  // the application's message range starts here

inline constexpr int UM_JOG_PRESS = kAppMessageBase + 0x01;      // id of the pressed jog button
inline constexpr int UM_JOG_RELEASE = kAppMessageBase + 0x02;    // id of the released jog button
inline constexpr int UM_STATUS = kAppMessageBase + 0x64;         // status byte
inline constexpr int UM_IO_STATUS = kAppMessageBase + 0x65;      // I/O bytes 0,1,2 in bits 0-23
inline constexpr int UM_POSITION = kAppMessageBase + 0x66;       // position, signed, 0.01 mm
inline constexpr int UM_OPERATION_END = kAppMessageBase + 0x68;  // 0 finished, -1 failed
inline constexpr int UM_ALARM = kAppMessageBase + 0x69;          // alarm code
inline constexpr int UM_COMM_ERROR = kAppMessageBase + 0x6a;     // link error code
inline constexpr int UM_CLEAR_MESSAGE = kAppMessageBase + 0x6b;  // 0
inline constexpr int UM_STEP = kAppMessageBase + 0x6c;           // point just reached
inline constexpr int UM_SEEK_PROGRESS = kAppMessageBase + 0x6d;  // bus address being tried

// Where a thread posts its messages. Post may be called from any thread and must not block.
struct IMessageSink {
    virtual ~IMessageSink() = default;
    virtual void Post(int message, std::intptr_t lParam) = 0;
};

// A message as a Qt event: the event type is the message number. The event is made on the
// posting thread and read on the receiver's; Qt's event queue orders the two, but inside a Qt
// library that a thread checker does not see into. The argument is therefore published with a
// release store and read with an acquire load, which orders the handover in our own code too.
class CMessageEvent : public QEvent {
public:
    CMessageEvent(int message, std::intptr_t lParam) : QEvent(static_cast<QEvent::Type>(message)) {
        lParam_.store(lParam, std::memory_order_release);
    }
    int Message() const { return static_cast<int>(type()); }
    std::intptr_t LParam() const { return lParam_.load(std::memory_order_acquire); }

private:
    std::atomic<std::intptr_t> lParam_{0};
};

// Posts each message to `receiver` with QCoreApplication::postEvent. The receiver must outlive
// the sink (the main frame owns both).
class QtMessageSink : public IMessageSink {
public:
    explicit QtMessageSink(QObject* receiver) : receiver_(receiver) {}
    void Post(int message, std::intptr_t lParam) override;

private:
    QObject* receiver_;
};

}  // namespace krn
