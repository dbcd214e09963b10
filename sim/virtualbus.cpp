/*
 * Simulates a serial bus by reading request bytes from a line, which is a pseudo-terminal or an
 * in-memory line, and answering them from VirtualController objects. BusEngine owns the line and a
 * single thread. That thread cuts the incoming bytes into frames with a FrameAssembler, hands each
 * good frame to the controller at its address, and queues the reply with the time it may start on
 * the wire. VirtualBus only forwards to the engine. The controller map, the frame record and the
 * two published paths sit under the engine mutex, while the reply queue and lineFreeAt_ are
 * touched by the bus thread alone.
 */
#include "virtualbus.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "busline.h"
#include "simcontroller.h"
#include "simframe.h"
#include "simini.h"

namespace krnsim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// No wait of the bus thread is longer than this, whatever it waits for.
constexpr milliseconds kLongestWait{500};

// Upper-case two-digit hex with single spaces between bytes, so {0x05, 0xA1} gives "05 A1"; the
// 4-byte buffer fits a space, two digits and the terminating NUL.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += buffer;
    }
    return text;
}

}  // namespace

// The bus: the pty, the thread that reads requests and writes replies, and the frame record.
class BusEngine {
public:
    // The ini path is resolved once here, so every controller added later gets the same path, and
    // an empty option falls back to DefaultSettingIniPath().
    explicit BusEngine(BusOptions options_) : options(std::move(options_)) {
        iniPath = options.settingIni.empty() ? DefaultSettingIniPath() : options.settingIni;
    }

    // VirtualController's constructor is private and BusEngine is its friend, so VirtualBus
    // creates controllers through this function.
    static std::unique_ptr<VirtualController> MakeController(int address, int typeCode,
                                                             const std::string& ini) {
        return std::unique_ptr<VirtualController>(new VirtualController(address, typeCode, ini));
    }
    // Reaches the controller's Impl through the same friendship; Impl::Handle takes the
    // controller's own lock, not the engine mutex.
    static ReplyPlan Handle(VirtualController& controller, const std::vector<std::uint8_t>& frame,
                            Clock::time_point now) {
        return controller.impl_->Handle(frame, now);
    }

    bool Start(std::string* error);
    void Stop();
    void Run();

    const BusOptions options;
    std::string iniPath;

    // framesChanged is notified after each recorded frame and is waited on under this mutex by
    // WaitForFrames.
    mutable std::mutex mutex;  // guards everything below except the fds and the thread
    std::condition_variable framesChanged;
    std::map<int, std::unique_ptr<VirtualController>> controllers;
    std::vector<FrameRecord> frames;
    std::string slavePath;
    std::string listenAddress;

private:
    // A reply waiting for the wire; `sent` counts bytes already written, so a realtime reply can
    // go out in pieces over several loop turns.
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        Clock::time_point start;  // when the first byte begins on the wire
        std::size_t sent = 0;
    };

    nanoseconds ByteTime() const;
    nanoseconds WireTime(std::size_t bytes) const {
        return ByteTime() * static_cast<std::int64_t>(bytes);
    }
    void Record(bool fromController, const std::vector<std::uint8_t>& bytes, Clock::time_point at);
    void Log(const char* what, const std::vector<std::uint8_t>& bytes, Clock::time_point at);
    void OnEvent(const FrameAssembler::Event& event);
    void SendDue(Clock::time_point now);
    std::optional<Clock::time_point> NextSend() const;

    std::unique_ptr<BusLine> line_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    Clock::time_point epoch_ = Clock::now();
    // Touched by the bus thread only.
    std::deque<Outgoing> outgoing_;
    Clock::time_point lineFreeAt_{};
};

// With 11 bits per byte, 9600 baud gives 11e9 / 9600 = 1,145,833 ns per byte and 38400 gives
// 286,458 ns; a baud of zero or below is treated as 9600.
nanoseconds BusEngine::ByteTime() const {
    // 8E1: start bit, 8 data bits, parity, stop bit.
    const int baud = options.baud > 0 ? options.baud : 9600;
    return nanoseconds(11LL * 1'000'000'000LL / baud);
}

// A second call while the thread runs succeeds without doing anything. If no line can be opened it
// returns false and leaves the engine as it was. Only the pty path receives the error pointer.
bool BusEngine::Start(std::string* error) {
    if (thread_.joinable()) {
        return true;
    }
    std::unique_ptr<BusLine> line =
        options.inMemory ? OpenMemoryLine() : OpenPtyLine(error, options.listen);
    if (line == nullptr) {
        return false;
    }
    line_ = std::move(line);
    {
        std::lock_guard lock(mutex);
        // Published under the mutex because SlavePath() and ListenAddress() read these fields from
        // other threads.
        slavePath = line_->Path();
        listenAddress = line_->ListenAddress();
    }
    // Log time stamps count from this moment.
    epoch_ = Clock::now();
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// stopping_ must be set before Wake() so that the Read blocked in Run() returns and the loop sees
// the flag. The queue is cleared only after the join because only the bus thread uses it, and
// replies still pending are dropped.
void BusEngine::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    line_->Wake();
    thread_.join();
    outgoing_.clear();
    line_.reset();
}

// The notify happens after the lock is released, so a woken waiter can take the mutex at once;
// with recordFrames off nothing is stored or notified.
void BusEngine::Record(bool fromController, const std::vector<std::uint8_t>& bytes,
                       Clock::time_point at) {
    if (!options.recordFrames) {
        return;
    }
    {
        std::lock_guard lock(mutex);
        frames.push_back({at, fromController, bytes});
    }
    framesChanged.notify_all();
}

// Each line shows the seconds since Start() with microsecond digits, then the tag padded to five
// columns, then the hex bytes. The flush makes the log readable while the bus runs.
void BusEngine::Log(const char* what, const std::vector<std::uint8_t>& bytes,
                    Clock::time_point at) {
    if (options.log == nullptr) {
        return;
    }
    const double seconds = std::chrono::duration<double>(at - epoch_).count();
    std::fprintf(options.log, "%12.6f %-5s %s\n", seconds, what, Hex(bytes).c_str());
    std::fflush(options.log);
}

// Short and partial input is only logged. A frame with a bad checksum is recorded and logged but
// never answered. Only a complete good frame is looked up by its address byte (byte 1) and handed
// to a controller.
void BusEngine::OnEvent(const FrameAssembler::Event& event) {
    switch (event.kind) {
        case FrameAssembler::Kind::BadLength:
            Log("short", event.bytes, event.lastByte);
            return;
        case FrameAssembler::Kind::Incomplete:
            Log("part", event.bytes, event.lastByte);
            return;
        case FrameAssembler::Kind::BadChecksum:
            Record(false, event.bytes, event.lastByte);
            Log("bad", event.bytes, event.lastByte);
            return;
        case FrameAssembler::Kind::Frame:
            break;
    }
    Record(false, event.bytes, event.lastByte);
    Log("req", event.bytes, event.lastByte);
    // The pointer is taken under the engine mutex but used after it is released; the shown code
    // only ever adds entries to the map.
    VirtualController* controller = nullptr;
    {
        std::lock_guard lock(mutex);
        const auto it = controllers.find(event.bytes[1]);
        if (it != controllers.end()) {
            controller = it->second.get();
        }
    }
    if (controller == nullptr) {
        return;  // nobody at that address: the line stays quiet
    }
    ReplyPlan plan = Handle(*controller, event.bytes, event.lastByte);
    // A Silence fault, or a CutReply with a length of 0, both end here: "mute" is logged with no
    // bytes and nothing is queued.
    if (plan.silent || plan.bytes.empty()) {
        Log("mute", {}, event.lastByte);
        return;
    }
    // On a real line the request is complete one wire time after its first byte; the controller
    // then waits its COMMTIMING before it drives the line.
    Clock::time_point start = event.lastByte + plan.delay;
    if (options.realtime) {
        start = std::max(start, event.firstByte + WireTime(event.bytes.size()) +
                                    milliseconds(plan.commTiming) + plan.delay);
    }
    // A reply never starts before the previous one has finished. Outside realtime the line is
    // taken to be free at the start time itself, so replies keep only their queue order.
    start = std::max(start, lineFreeAt_);
    lineFreeAt_ = start + (options.realtime ? WireTime(plan.bytes.size()) : nanoseconds(0));
    outgoing_.push_back({std::move(plan.bytes), start, 0});
}

// In realtime mode the thread wakes when the next unsent byte has fully elapsed; for example, with
// sent = 0 it wakes at start plus one byte time.
std::optional<Clock::time_point> BusEngine::NextSend() const {
    if (outgoing_.empty()) {
        return std::nullopt;
    }
    const Outgoing& next = outgoing_.front();
    if (!options.realtime) {
        return next.start;
    }
    return next.start + WireTime(next.sent + 1);
}

// In realtime mode the due count is the number of whole byte times elapsed since start, capped at
// the reply size: 2.5 byte times gives 2 bytes. Otherwise the whole reply is due once its start
// has passed. Only the new bytes are written, and an unfinished front reply holds back every reply
// behind it.
void BusEngine::SendDue(Clock::time_point now) {
    while (!outgoing_.empty()) {
        Outgoing& next = outgoing_.front();
        std::size_t due = next.bytes.size();
        if (options.realtime) {
            const auto elapsed = now - next.start;
            due = elapsed < nanoseconds(0)
                      ? 0
                      : std::min<std::size_t>(next.bytes.size(),
                                              static_cast<std::size_t>(elapsed / ByteTime()));
        } else if (now < next.start) {
            due = 0;
        }
        if (due > next.sent) {
            line_->Write(next.bytes.data() + next.sent, due - next.sent);
            next.sent = due;
        }
        if (next.sent < next.bytes.size()) {
            return;
        }
        // The record time is the loop time at which the last byte was written, not the scheduled
        // end.
        Record(true, next.bytes, now);
        Log("rep", next.bytes, now);
        outgoing_.pop_front();
    }
}

// Each turn first sends whatever is due and drops partial frames whose gap has expired. It then
// blocks in Read until the earliest of the next send time, the assembler's deadline, or
// kLongestWait, so stopping_ is checked at least every 500 ms.
void BusEngine::Run() {
    FrameAssembler assembler(kFrameGap);
    std::vector<FrameAssembler::Event> events;
    std::uint8_t buffer[512];
    while (!stopping_) {
        auto now = Clock::now();
        SendDue(now);
        events.clear();
        assembler.Expire(now, events);
        for (const auto& event : events) {
            OnEvent(event);
        }

        auto wakeAt = now + kLongestWait;
        if (const auto send = NextSend()) {
            wakeAt = std::min(wakeAt, *send);
        }
        if (const auto drop = assembler.Deadline()) {
            wakeAt = std::min(wakeAt, *drop);
        }
        const std::size_t n = line_->Read(buffer, sizeof buffer, wakeAt);
        if (n > 0) {
            // Bytes are time-stamped after Read returns, because that is the time the assembler
            // measures the frame gap from.
            now = Clock::now();
            events.clear();
            assembler.Feed(buffer, n, now, events);
            for (const auto& event : events) {
                OnEvent(event);
            }
        }
    }
}

// ---- VirtualBus -------------------------------------------------------------------------------

VirtualBus::VirtualBus(BusOptions options) : engine_(std::make_unique<BusEngine>(options)) {}

// Stopping here joins the thread before engine_ is destroyed, so the bus thread never runs on a
// freed engine.
VirtualBus::~VirtualBus() {
    Stop();
}

// operator[] inserts an empty slot, which is filled only once. A second call with another typeCode
// therefore returns the first controller, which keeps its original type.
VirtualController& VirtualBus::AddController(int address, int typeCode) {
    std::lock_guard lock(engine_->mutex);
    auto& slot = engine_->controllers[address];
    if (!slot) {
        slot = BusEngine::MakeController(address, typeCode, engine_->iniPath);
    }
    return *slot;
}

bool VirtualBus::Start(std::string* error) {
    return engine_->Start(error);
}

void VirtualBus::Stop() {
    engine_->Stop();
}

std::string VirtualBus::ListenAddress() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->listenAddress;
}

std::string VirtualBus::SlavePath() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->slavePath;
}

VirtualController* VirtualBus::At(int address) {
    std::lock_guard lock(engine_->mutex);
    const auto it = engine_->controllers.find(address);
    return it == engine_->controllers.end() ? nullptr : it->second.get();
}

std::vector<VirtualController*> VirtualBus::Controllers() {
    std::lock_guard lock(engine_->mutex);
    std::vector<VirtualController*> list;
    for (const auto& [address, controller] : engine_->controllers) {
        list.push_back(controller.get());
    }
    return list;
}

// Returns a copy taken under the lock, so the bus thread can keep appending while the caller
// reads.
std::vector<FrameRecord> VirtualBus::Frames() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->frames;
}

void VirtualBus::ClearFrames() {
    std::lock_guard lock(engine_->mutex);
    engine_->frames.clear();
}

// The predicate is checked under the mutex after every notify; the call returns false if the
// timeout passes with fewer than `count` frames recorded, and a ClearFrames() meanwhile lowers the
// count.
bool VirtualBus::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(engine_->mutex);
    return engine_->framesChanged.wait_for(lock, timeout,
                                           [&] { return engine_->frames.size() >= count; });
}

const BusOptions& VirtualBus::Options() const {
    return engine_->options;
}

}  // namespace krnsim
