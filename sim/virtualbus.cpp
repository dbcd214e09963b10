#include "virtualbus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "simcontroller.h"
#include "simfd.h"
#include "simframe.h"
#include "simini.h"

namespace krnsim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// No wait of the bus thread is longer than this, whatever it waits for.
constexpr milliseconds kLongestWait{500};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += buffer;
    }
    return text;
}

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// The bus: the pty, the thread that reads requests and writes replies, and the frame record.
class BusEngine {
public:
    explicit BusEngine(BusOptions options_) : options(std::move(options_)) {
        iniPath = options.settingIni.empty() ? DefaultSettingIniPath() : options.settingIni;
    }

    static std::unique_ptr<VirtualController> MakeController(int address, int typeCode,
                                                             const std::string& ini) {
        return std::unique_ptr<VirtualController>(new VirtualController(address, typeCode, ini));
    }
    static ReplyPlan Handle(VirtualController& controller, const std::vector<std::uint8_t>& frame,
                            Clock::time_point now) {
        return controller.impl_->Handle(frame, now);
    }

    bool Start(std::string* error);
    void Stop();
    void Run();

    const BusOptions options;
    std::string iniPath;

    mutable std::mutex mutex;  // guards everything below except the fds and the thread
    std::condition_variable framesChanged;
    std::map<int, std::unique_ptr<VirtualController>> controllers;
    std::vector<FrameRecord> frames;
    std::string slavePath;

private:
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
    void WriteLine(const std::uint8_t* bytes, std::size_t count);

    UniqueFd master_;
    UniqueFd slave_;  // kept open so that the master never reads EIO while the program is away
    UniqueFd wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    Clock::time_point epoch_ = Clock::now();
    // Touched by the bus thread only.
    std::deque<Outgoing> outgoing_;
    Clock::time_point lineFreeAt_{};
};

nanoseconds BusEngine::ByteTime() const {
    // 8E1: start bit, 8 data bits, parity, stop bit.
    const int baud = options.baud > 0 ? options.baud : 9600;
    return nanoseconds(11LL * 1'000'000'000LL / baud);
}

bool BusEngine::Start(std::string* error) {
    if (thread_.joinable()) {
        return true;
    }
    const auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return false;
    };
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid()) {
        return fail(SystemError("posix_openpt"));
    }
    if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        return fail(SystemError("grantpt/unlockpt"));
    }
    char name[256] = {};
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
        return fail(SystemError("ptsname_r"));
    }
    const int flags = ::fcntl(master.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SystemError("fcntl"));
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!slave.Valid()) {
        return fail(SystemError("open slave"));
    }
    termios tio{};
    if (::tcgetattr(slave.Get(), &tio) != 0) {
        return fail(SystemError("tcgetattr"));
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave.Get(), TCSANOW, &tio) != 0) {
        return fail(SystemError("tcsetattr"));
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.Valid()) {
        return fail(SystemError("eventfd"));
    }
    master_ = std::move(master);
    slave_ = std::move(slave);
    wake_ = std::move(wake);
    {
        std::lock_guard lock(mutex);
        slavePath = name;
    }
    epoch_ = Clock::now();
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void BusEngine::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    const std::uint64_t one = 1;
    while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    outgoing_.clear();
    wake_.Reset();
    slave_.Reset();
    master_.Reset();
}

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

void BusEngine::Log(const char* what, const std::vector<std::uint8_t>& bytes,
                    Clock::time_point at) {
    if (options.log == nullptr) {
        return;
    }
    const double seconds = std::chrono::duration<double>(at - epoch_).count();
    std::fprintf(options.log, "%12.6f %-5s %s\n", seconds, what, Hex(bytes).c_str());
    std::fflush(options.log);
}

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
    start = std::max(start, lineFreeAt_);
    lineFreeAt_ = start + (options.realtime ? WireTime(plan.bytes.size()) : nanoseconds(0));
    outgoing_.push_back({std::move(plan.bytes), start, 0});
}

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

void BusEngine::WriteLine(const std::uint8_t* bytes, std::size_t count) {
    bool flushed = false;
    while (count > 0) {
        const ssize_t n = ::write(master_.Get(), bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && !flushed) {
            // Nobody has read the line for a long time and its buffer is full: what was sent then
            // is lost, as on a real bus with nobody listening.
            ::tcflush(slave_.Get(), TCIFLUSH);
            flushed = true;
            continue;
        }
        return;  // the rest cannot be delivered
    }
}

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
            WriteLine(next.bytes.data() + next.sent, due - next.sent);
            next.sent = due;
        }
        if (next.sent < next.bytes.size()) {
            return;
        }
        Record(true, next.bytes, now);
        Log("rep", next.bytes, now);
        outgoing_.pop_front();
    }
}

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
        const auto wait = std::max(nanoseconds(0), wakeAt - now);
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            for (;;) {
                const ssize_t n = ::read(master_.Get(), buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                now = Clock::now();
                events.clear();
                assembler.Feed(buffer, static_cast<std::size_t>(n), now, events);
                for (const auto& event : events) {
                    OnEvent(event);
                }
            }
        } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            // Cannot happen while the bus holds its own slave fd; never spin if it does.
            pollfd wakeOnly = {wake_.Get(), POLLIN, 0};
            ::poll(&wakeOnly, 1, 20);
        }
    }
}

// ---- VirtualBus -------------------------------------------------------------------------------

VirtualBus::VirtualBus(BusOptions options) : engine_(std::make_unique<BusEngine>(options)) {}

VirtualBus::~VirtualBus() {
    Stop();
}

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

std::vector<FrameRecord> VirtualBus::Frames() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->frames;
}

void VirtualBus::ClearFrames() {
    std::lock_guard lock(engine_->mutex);
    engine_->frames.clear();
}

bool VirtualBus::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(engine_->mutex);
    return engine_->framesChanged.wait_for(lock, timeout,
                                           [&] { return engine_->frames.size() >= count; });
}

const BusOptions& VirtualBus::Options() const {
    return engine_->options;
}

}  // namespace krnsim
