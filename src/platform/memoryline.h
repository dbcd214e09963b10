// A serial line inside the process: the program's end opens like any serial port (by the name
// Path() gives, "memory:..."), the far end belongs to whoever created the line, such as a virtual
// controller that runs in the same program for the demo or the tests. Bytes arrive at once and in
// order; the line has no parity, no modem lines and no wire time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/serialport.h"

namespace krn::platform {

inline constexpr char kMemoryLinePrefix[] = "memory:";

// Bytes going one way, with a wait for them that another thread can interrupt.
class ByteQueue {
public:
    // Holds at most this many bytes: what a reader left lying longer is dropped, as a full
    // driver buffer drops input.
    static constexpr std::size_t kCapacity = 64 * 1024;

    void Push(const std::uint8_t* data, std::size_t count);
    // Takes up to `capacity` bytes without waiting.
    std::size_t Take(std::uint8_t* data, std::size_t capacity);
    void Clear();
    bool HasBytes();
    enum class Wait { kBytes, kTimeout, kInterrupted };
    // Waits until bytes are there, `deadline` passes or Interrupt() is called; an interruption is
    // used up by the wait it ends.
    Wait WaitUntil(std::chrono::steady_clock::time_point deadline);
    void Interrupt();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint8_t> bytes_;
    bool interrupted_ = false;
};

class MemoryLine {
public:
    // A new line, findable under Path() for as long as its creator keeps it.
    static std::shared_ptr<MemoryLine> Create(const std::string& label);
    // The line of that path, or nothing when there is none (any more).
    static std::shared_ptr<MemoryLine> Find(const std::string& path);
    static bool IsMemoryPath(const std::string& path);

    ~MemoryLine();
    MemoryLine(const MemoryLine&) = delete;
    MemoryLine& operator=(const MemoryLine&) = delete;

    const std::string& Path() const { return path_; }

    // The far end.
    ByteQueue& ToProgram() { return toProgram_; }
    ByteQueue& FromProgram() { return fromProgram_; }
    // The far end went away (its owner ends): from now on the program's writes fail, as on a
    // line whose other side is gone.
    void CloseFarEnd() { farClosed_ = true; }
    bool FarEndClosed() const { return farClosed_; }

    // The program's end is open in one port at a time: false when it is already taken.
    bool ClaimNearEnd();
    void ReleaseNearEnd();

private:
    explicit MemoryLine(std::string path) : path_(std::move(path)) {}

    const std::string path_;
    ByteQueue toProgram_;
    ByteQueue fromProgram_;
    std::mutex claimMutex_;
    bool claimed_ = false;
    std::atomic<bool> farClosed_{false};
};

// The program's end of a memory line as a serial port.
class MemorySerialPort final : public SerialPort {
public:
    MemorySerialPort() = default;
    ~MemorySerialPort() override { Close(); }
    MemorySerialPort(const MemorySerialPort&) = delete;
    MemorySerialPort& operator=(const MemorySerialPort&) = delete;

    bool Open(const std::string& path, const LineSettings& settings, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return line_ != nullptr; }
    bool HasWire() const override { return false; }
    bool SetRts(bool) override { return false; }
    bool SetDtr(bool) override { return false; }
    bool EnableKernelRs485(int) override { return false; }
    bool WriteAll(const std::uint8_t* data, std::size_t count,
                  std::chrono::steady_clock::time_point deadline) override;
    void Drain() override {}
    void DiscardInput() override;
    void DiscardOutput() override {}  // written bytes are delivered at once
    void DiscardBoth() override { DiscardInput(); }
    bool WaitForInput(std::chrono::steady_clock::time_point deadline) override;
    void InterruptWait() override;
    long ReadAvailable(std::uint8_t* data, std::size_t capacity) override;
    bool Gone() const override { return line_ != nullptr && line_->FarEndClosed(); }

private:
    std::shared_ptr<MemoryLine> line_;
    ByteQueue idle_;  // waited on while closed, so that InterruptWait always has a target
};

}  // namespace krn::platform
