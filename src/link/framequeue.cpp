/*
 * A single-writer, single-reader ring. OnFrame copies into slot tail % capacity and advances
 * tail_; Take copies from head_ up to tail_ and advances head_; WaitForFrames and Wake let the
 * reader sleep without blocking the writer.
 */
#include "link/framequeue.h"

#include <algorithm>

namespace krn {

// A capacity of 0 is raised to 1 so the modulo and the full test keep working.
CFrameQueue::CFrameQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      ring_(std::make_unique<FrameEvent[]>(capacity_)) {}

void CFrameQueue::OnFrame(const FrameEvent& event) noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    // The counts only grow, so tail minus head is the number queued even across wraparound; the
    // acquire pairs with Take's release so a slot is reused only after it was read.
    if (tail - head_.load(std::memory_order_acquire) >= capacity_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ring_[tail % capacity_] = event;
    tail_.store(tail + 1, std::memory_order_seq_cst);
    // Notified without the reader's mutex, so that the writer never waits for the reader; the
    // reader waits in bounded slices to cover a notification that comes just before its sleep.
    if (readerWaiting_.load(std::memory_order_seq_cst)) {
        arrived_.notify_one();
    }
}

bool CFrameQueue::HasFrames() const {
    return tail_.load(std::memory_order_seq_cst) != head_.load(std::memory_order_relaxed);
}

std::size_t CFrameQueue::Take(std::vector<FrameEvent>* out) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    for (std::uint64_t i = head; i != tail; ++i) {
        out->push_back(ring_[i % capacity_]);
    }
    // The release store hands the copied slots back to the writer only after they have been read.
    head_.store(tail, std::memory_order_release);
    return static_cast<std::size_t>(tail - head);
}

bool CFrameQueue::WaitForFrames(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    readerWaiting_.store(true, std::memory_order_seq_cst);
    arrived_.wait_until(lock, deadline, [&] { return woken_ || HasFrames(); });
    readerWaiting_.store(false, std::memory_order_relaxed);
    woken_ = false;
    return HasFrames();
}

void CFrameQueue::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    arrived_.notify_all();
}

}  // namespace krn
