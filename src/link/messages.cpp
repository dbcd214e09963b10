/*
 * Posts each message to the receiver as a CMessageEvent; without a receiver, it drops it.
 */
#include "link/messages.h"

#include <QCoreApplication>

namespace krn {

void QtMessageSink::Post(int message, std::intptr_t lParam) {
    if (receiver_ != nullptr) {
        QCoreApplication::postEvent(receiver_, new CMessageEvent(message, lParam));
    }
}

}  // namespace krn
