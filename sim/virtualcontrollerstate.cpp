// The virtual controller's own methods: what the bus, the control channel and the tests ask of
// and set on one controller, each under the controller's lock.
#include <algorithm>
#include <chrono>

#include "simcontroller.h"

namespace krnsim {

using std::chrono::milliseconds;

// The controller's state lives in an Impl reached through impl_. Nearly every method takes Impl's
// mutex, so the bus, the control channel and tests can call from different threads.
VirtualController::VirtualController(int address, int typeCode, std::string settingIni)
    : impl_(std::make_unique<Impl>(address, typeCode, std::move(settingIni))) {}

// The destructor is defaulted here rather than in the header because std::unique_ptr<Impl> needs
// the complete Impl type to delete it.
VirtualController::~VirtualController() = default;

int VirtualController::Address() const {
    return impl_->address;
}

int VirtualController::TypeCode() const {
    return impl_->typeCode;
}

// A count of 0 resets the slot to its default and discards arg. Any negative count is stored as
// -1. For example, SetFault(f, -5, 3) stores {-1, 3}, while SetFault(f, 0, 9) leaves an empty
// slot. The Fault value is cast straight to an array index, so it must lie within faults.
void VirtualController::SetFault(Fault fault, int count, int arg) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[static_cast<std::size_t>(fault)] =
        count == 0 ? Impl::FaultSlot{} : Impl::FaultSlot{count < 0 ? -1 : count, arg};
}

void VirtualController::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.fill({});
}

int VirtualController::FaultRemaining(Fault fault) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->faults[static_cast<std::size_t>(fault)].remaining;
}

int VirtualController::FaultArg(Fault fault) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->faults[static_cast<std::size_t>(fault)].arg;
}

// Update runs first so that time-driven changes up to now are applied before the raise, and both
// calls use the same now. Codes outside 1..255 (for example 0 or 300) are silently ignored, but
// Update still runs.
void VirtualController::RaiseAlarm(int code) {
    std::lock_guard lock(impl_->mutex);
    const auto now = Clock::now();
    impl_->Update(now);
    if (code >= 1 && code <= 255) {
        impl_->Raise(static_cast<std::uint8_t>(code), now);
    }
}

// Update is applied before alarm is zeroed. Anything Update sets from elapsed time therefore
// happens first, and the clear comes after it.
void VirtualController::ClearAlarm() {
    std::lock_guard lock(impl_->mutex);
    impl_->Update(Clock::now());
    impl_->alarm = 0;
}

std::uint8_t VirtualController::AlarmCode() const {
    std::lock_guard lock(impl_->mutex);
    impl_->Update(Clock::now());
    return impl_->alarm;
}

std::array<std::uint8_t, 64> VirtualController::ParamBlock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->params;
}

void VirtualController::SetParamBlock(const std::array<std::uint8_t, 64>& block) {
    std::lock_guard lock(impl_->mutex);
    impl_->params = block;
}

// Numbers 0..31 record the held word and value and write them through PutWord. Any other number,
// such as -1 or 32, releases the hold and writes nothing.
void VirtualController::HoldParamWord(int number, int value) {
    std::lock_guard lock(impl_->mutex);
    if (number < 0 || number > 31) {
        impl_->heldWord = -1;
        return;
    }
    impl_->heldWord = number;
    impl_->heldValue = value;
    impl_->PutWord(number, value);
}

// Points are numbered from 1 and stored at index number-1. An out-of-range number returns an
// all-zero record without taking the lock.
std::array<std::uint8_t, 16> VirtualController::PointRecord(int number) const {
    if (number < 1 || number > kPointCount) {
        return {};
    }
    std::lock_guard lock(impl_->mutex);
    return impl_->points[static_cast<std::size_t>(number - 1)];
}

// Byte 0 of the stored record is overwritten with the point number, whatever the caller put there.
// Out-of-range numbers are ignored.
void VirtualController::SetPointRecord(int number, const std::array<std::uint8_t, 16>& record) {
    if (number < 1 || number > kPointCount) {
        return;
    }
    std::lock_guard lock(impl_->mutex);
    auto& stored = impl_->points[static_cast<std::size_t>(number - 1)];
    stored = record;
    stored[0] = static_cast<std::uint8_t>(number);
}

std::string VirtualController::Version() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->version;
}

// substr keeps at most the first six characters. A shorter string is stored unpadded.
void VirtualController::SetVersion(const std::string& sixChars) {
    std::lock_guard lock(impl_->mutex);
    impl_->version = sixChars.substr(0, 6);
}

std::int32_t VirtualController::Position() const {
    std::lock_guard lock(impl_->mutex);
    const auto now = Clock::now();
    impl_->Update(now);
    return impl_->CurrentPosition(now);
}

// Stopping the motion and setting target equal to position leaves nothing in progress. notify_all
// wakes any WaitIdle caller so it re-checks and finds the controller idle.
void VirtualController::SetPosition(std::int32_t position) {
    std::lock_guard lock(impl_->mutex);
    impl_->motion.active = false;
    impl_->position = position;
    impl_->target = position;
    impl_->holding = false;
    impl_->motionChanged.notify_all();
}

bool VirtualController::OriginDone() const {
    std::lock_guard lock(impl_->mutex);
    impl_->Update(Clock::now());
    return impl_->originDone;
}

// Update runs before the assignment, so the value given here is what remains afterwards.
void VirtualController::SetOriginDone(bool done) {
    std::lock_guard lock(impl_->mutex);
    impl_->Update(Clock::now());
    impl_->originDone = done;
}

bool VirtualController::ServoOn() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->servoOn;
}

std::array<std::uint8_t, 3> VirtualController::IoState() const {
    std::lock_guard lock(impl_->mutex);
    const auto now = Clock::now();
    impl_->Update(now);
    return impl_->Io(now);
}

void VirtualController::SetInputs(std::uint8_t inputs) {
    std::lock_guard lock(impl_->mutex);
    impl_->inputs = inputs;
}

std::array<std::uint8_t, 64> VirtualController::AlarmHistory() const {
    std::lock_guard lock(impl_->mutex);
    impl_->Update(Clock::now());
    return impl_->history;
}

std::chrono::minutes VirtualController::RunTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->RunTime(Clock::now());
}

// runBase is placed runTime before now. For example, 90 minutes gives runBase = now - 90 min.
// Negative durations are clamped to zero.
void VirtualController::SetRunTime(std::chrono::minutes runTime) {
    std::lock_guard lock(impl_->mutex);
    impl_->runBase = Clock::now() - std::max(runTime, std::chrono::minutes(0));
}

// present is set to true and the second flag to false.
void VirtualController::SetWorkpiece(std::int32_t position, int forceNeeded) {
    std::lock_guard lock(impl_->mutex);
    impl_->workpiece = {true, false, position, forceNeeded};
}

void VirtualController::RemoveWorkpiece() {
    std::lock_guard lock(impl_->mutex);
    impl_->workpiece.present = false;
}

std::uint8_t VirtualController::StatusByte() const {
    std::lock_guard lock(impl_->mutex);
    const auto now = Clock::now();
    impl_->Update(now);
    return impl_->Status(now);
}

bool VirtualController::Busy() const {
    std::lock_guard lock(impl_->mutex);
    impl_->Update(Clock::now());
    return impl_->motion.active;
}

// Each pass brings the state up to now and returns true once motion is inactive, or false once the
// deadline has passed. A zero timeout therefore checks exactly once.
bool VirtualController::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto now = Clock::now();
        impl_->Update(now);
        if (!impl_->motion.active) {
            return true;
        }
        if (now >= deadline) {
            return false;
        }
        // The wait releases the lock while sleeping. It wakes on a notify or no later than the
        // earlier of the deadline and motion.end, the moment the move is due to end. Spurious
        // wakeups simply loop and check again.
        impl_->motionChanged.wait_until(lock, std::min(deadline, impl_->motion.end));
    }
}

}  // namespace krnsim
