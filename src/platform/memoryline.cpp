/*
 * Connects in-process serial lines to ports by name. Create registers each new line in a
 * process-wide map under a unique path, and Find turns a path back into the line while its creator
 * still holds it. MemorySerialPort claims the line's near end, so only one port uses it at a time.
 * Bytes flow through two ByteQueues, one per direction: the port pushes into FromProgram and takes
 * and waits on ToProgram, whose waits other threads can end with Interrupt.
 */
#include "platform/memoryline.h"

#include <algorithm>
#include <map>

namespace krn::platform {
namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Holds weak pointers, so registration never keeps a line alive; only the creator's shared pointer
// decides how long Find can reach it.
std::map<std::string, std::weak_ptr<MemoryLine>>& Registry() {
    static std::map<std::string, std::weak_ptr<MemoryLine>> lines;
    return lines;
}

}  // namespace

// ---- ByteQueue --------------------------------------------------------------------------------

void ByteQueue::Push(const std::uint8_t* data, std::size_t count) {
    if (count == 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Overflow drops everything still unread, not just the oldest bytes: with 60 KiB waiting,
        // a push of 8 KiB would make 68 KiB, so the 60 KiB go and only the new 8 KiB stay.
        if (bytes_.size() + count > kCapacity) {
            bytes_.clear();
        }
        bytes_.insert(bytes_.end(), data, data + std::min(count, kCapacity));
    }
    changed_.notify_all();
}

std::size_t ByteQueue::Take(std::uint8_t* data, std::size_t capacity) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(capacity, bytes_.size());
    std::copy_n(bytes_.begin(), n, data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void ByteQueue::Clear() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

ByteQueue::Wait ByteQueue::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return interrupted_ || !bytes_.empty(); });
    // An interruption wins over waiting bytes and is reset here, so one Interrupt ends one wait;
    // the bytes stay for the next Take.
    if (interrupted_) {
        interrupted_ = false;
        return Wait::kInterrupted;
    }
    return bytes_.empty() ? Wait::kTimeout : Wait::kBytes;
}

bool ByteQueue::HasBytes() {
    std::lock_guard lock(mutex_);
    return !bytes_.empty();
}

void ByteQueue::Interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
}

// ---- MemoryLine -------------------------------------------------------------------------------

std::shared_ptr<MemoryLine> MemoryLine::Create(const std::string& label) {
    static std::atomic<unsigned> counter{0};
    // The counter makes paths unique even when labels repeat: the first two lines created, both
    // labelled "a", end in "a-1" and "a-2".
    const std::string path = kMemoryLinePrefix + label + "-" + std::to_string(++counter);
    // Built with new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<MemoryLine> line(new MemoryLine(path));
    std::lock_guard lock(RegistryMutex());
    Registry()[path] = line;
    return line;
}

std::shared_ptr<MemoryLine> MemoryLine::Find(const std::string& path) {
    std::lock_guard lock(RegistryMutex());
    const auto it = Registry().find(path);
    // lock yields null once the last owner has let go, even while the entry is still in the map.
    return it == Registry().end() ? nullptr : it->second.lock();
}

bool MemoryLine::IsMemoryPath(const std::string& path) {
    return path.rfind(kMemoryLinePrefix, 0) == 0;
}

MemoryLine::~MemoryLine() {
    std::lock_guard lock(RegistryMutex());
    const auto it = Registry().find(path_);
    // By now this line's own weak pointer has expired; the check leaves alone an entry that points
    // to a live line.
    if (it != Registry().end() && it->second.expired()) {
        Registry().erase(it);
    }
}

bool MemoryLine::ClaimNearEnd() {
    std::lock_guard lock(claimMutex_);
    if (claimed_) {
        return false;
    }
    claimed_ = true;
    return true;
}

void MemoryLine::ReleaseNearEnd() {
    std::lock_guard lock(claimMutex_);
    claimed_ = false;
}

// ---- MemorySerialPort -------------------------------------------------------------------------

bool MemorySerialPort::Open(const std::string& path, const LineSettings&, std::string* error) {
    // Reset first so that failure_ reports only this attempt; the settings go unused because the
    // line has none.
    failure_ = {};
    const auto fail = [&](const std::string& why, OpenFailure reason = OpenFailure::kOther) {
        failure_.reason = reason;
        if (error != nullptr) {
            *error = path + ": " + why;
        }
        return false;
    };
    if (IsOpen()) {
        return fail("already open");
    }
    std::shared_ptr<MemoryLine> line = MemoryLine::Find(path);
    if (line == nullptr) {
        return fail("no such line", OpenFailure::kMissing);
    }
    if (!line->ClaimNearEnd()) {
        return fail("in use by another port", OpenFailure::kInUse);
    }
    line_ = std::move(line);
    return true;
}

void MemorySerialPort::Close() {
    if (line_ != nullptr) {
        line_->ReleaseNearEnd();
        line_.reset();
    }
}

bool MemorySerialPort::WriteAll(const std::uint8_t* data, std::size_t count,
                                std::chrono::steady_clock::time_point) {
    if (line_ == nullptr || line_->FarEndClosed()) {
        return false;
    }
    line_->FromProgram().Push(data, count);
    return true;
}

void MemorySerialPort::DiscardInput() {
    if (line_ != nullptr) {
        line_->ToProgram().Clear();
    }
}

bool MemorySerialPort::WaitForInput(std::chrono::steady_clock::time_point deadline) {
    // While closed, the wait runs on idle_, which nothing fills, so it lasts until the deadline or
    // an InterruptWait.
    ByteQueue& queue = line_ != nullptr ? line_->ToProgram() : idle_;
    const auto now = std::chrono::steady_clock::now();
    if (deadline <= now) {
        return line_ != nullptr && queue.HasBytes();  // a look; an interruption stays
    }
    // A wait that ends without input after a minute says "maybe": the caller reads nothing and
    // waits again.
    constexpr std::chrono::minutes kLongestWait{1};
    switch (queue.WaitUntil(std::min(deadline, now + kLongestWait))) {
        case ByteQueue::Wait::kBytes:
            return true;
        case ByteQueue::Wait::kInterrupted:
            return false;
        case ByteQueue::Wait::kTimeout:
            break;
    }
    return std::chrono::steady_clock::now() < deadline;
}

void MemorySerialPort::InterruptWait() {
    (line_ != nullptr ? line_->ToProgram() : idle_).Interrupt();
}

long MemorySerialPort::ReadAvailable(std::uint8_t* data, std::size_t capacity) {
    if (line_ == nullptr) {
        // -1 tells the caller there is no line; an open line with nothing waiting gives 0.
        return -1;
    }
    return static_cast<long>(line_->ToProgram().Take(data, capacity));
}

}  // namespace krn::platform
