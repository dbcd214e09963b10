// CFrameQueue: hands the link's frames from its thread to one reader on another thread. The link's
// side never waits: a frame that finds the queue full is dropped and counted. One writer (the
// link's thread, which may change from one opening of the link to the next) and one reader at a
// time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/frameobserver.h"

namespace krn {

class CFrameQueue : public IFrameObserver {
public:
    static constexpr std::size_t kDefaultCapacity = 4096;

    explicit CFrameQueue(std::size_t capacity = kDefaultCapacity);
    CFrameQueue(const CFrameQueue&) = delete;
    CFrameQueue& operator=(const CFrameQueue&) = delete;

    // The writer's side: copies the frame in, or counts it as dropped when the queue is full.
    void OnFrame(const FrameEvent& event) noexcept override;

    // The reader's side: appends what is queued (oldest first) to `out`; returns how many.
    std::size_t Take(std::vector<FrameEvent>* out);
    // Waits until a frame is queued, Wake is called or `deadline` passes; true when a frame is
    // queued. A frame that arrives just as the reader goes to sleep may be seen only at the
    // deadline, so readers wait in short slices.
    bool WaitForFrames(std::chrono::steady_clock::time_point deadline);
    // Ends a WaitForFrames early (from any thread).
    void Wake();

    std::size_t Capacity() const { return capacity_; }
    // Frames dropped because the queue was full, since it was made.
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    bool HasFrames() const;

    const std::size_t capacity_;
    std::unique_ptr<FrameEvent[]> ring_;
    // Counts of frames written and read; slot = count % capacity. Only the writer moves tail_,
    // only the reader moves head_.
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<std::uint64_t> dropped_{0};

    std::atomic<bool> readerWaiting_{false};
    std::mutex mutex_;  // only for the reader's sleep
    std::condition_variable arrived_;
    bool woken_ = false;
};

}  // namespace krn
