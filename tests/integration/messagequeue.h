// A message sink for the link tests: a queue under a mutex with a condition variable, so that
// every hand-over from the link's thread to the test is visible to ThreadSanitizer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "link/messages.h"

struct Message {
    int message;
    std::intptr_t lParam;
    bool operator==(const Message&) const = default;
};

class MessageQueue : public krn::IMessageSink {
public:
    void Post(int message, std::intptr_t lParam) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({message, lParam});
        }
        changed_.notify_all();
    }

    std::vector<Message> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

    // Waits until `done` holds for the messages so far, or `timeout` passes.
    bool WaitUntil(const std::function<bool(const std::vector<Message>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
    }

    // Waits until `count` messages of type `message` have arrived.
    bool WaitForCount(int message, int count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitUntil(
            [&](const std::vector<Message>& all) {
                int n = 0;
                for (const Message& m : all) {
                    n += m.message == message ? 1 : 0;
                }
                return n >= count;
            },
            timeout);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
};
