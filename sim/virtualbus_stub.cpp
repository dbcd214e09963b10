// Placeholder bodies so that callers link while the bus is being completed.
#include "virtualbus.h"

#include <map>
#include <mutex>

namespace krnsim {

// Keeps only the address and type code; the ini path handed to the constructor is not stored.
struct VirtualController::Impl {
    int address = 0;
    int typeCode = 0;
};

// Holds just the options and the controller map; there is no line, thread or frame record behind
// it.
class BusEngine {
public:
    BusOptions options;
    std::map<int, std::unique_ptr<VirtualController>> controllers;
    // Returns a raw pointer, which AddController at once places in its unique_ptr slot.
    static VirtualController* Make(int address, int typeCode, const std::string& ini) {
        return new VirtualController(address, typeCode, ini);
    }
};

VirtualController::VirtualController(int address, int typeCode, std::string)
    : impl_(std::make_unique<Impl>()) {
    impl_->address = address;
    impl_->typeCode = typeCode;
}
VirtualController::~VirtualController() = default;
int VirtualController::Address() const {
    return impl_->address;
}
int VirtualController::TypeCode() const {
    return impl_->typeCode;
}
// The setters from here on ignore their arguments and the getters return fixed values, so nothing
// set through one method shows up in another; for example, Version() is always "T20V13" and
// ServoOn() always true.
void VirtualController::SetFault(Fault, int, int) {}
void VirtualController::ClearFaults() {}
void VirtualController::RaiseAlarm(int) {}
void VirtualController::ClearAlarm() {}
std::uint8_t VirtualController::AlarmCode() const {
    return 0;
}
std::array<std::uint8_t, 64> VirtualController::ParamBlock() const {
    return {};
}
void VirtualController::SetParamBlock(const std::array<std::uint8_t, 64>&) {}
std::array<std::uint8_t, 16> VirtualController::PointRecord(int) const {
    return {};
}
void VirtualController::SetPointRecord(int, const std::array<std::uint8_t, 16>&) {}
std::string VirtualController::Version() const {
    return "T20V13";
}
void VirtualController::SetVersion(const std::string&) {}
std::int32_t VirtualController::Position() const {
    return 0;
}
void VirtualController::SetPosition(std::int32_t) {}
bool VirtualController::OriginDone() const {
    return false;
}
void VirtualController::SetOriginDone(bool) {}
bool VirtualController::ServoOn() const {
    return true;
}
std::array<std::uint8_t, 3> VirtualController::IoState() const {
    return {};
}
void VirtualController::SetInputs(std::uint8_t) {}
std::array<std::uint8_t, 64> VirtualController::AlarmHistory() const {
    return {};
}
std::chrono::minutes VirtualController::RunTime() const {
    return {};
}
void VirtualController::SetRunTime(std::chrono::minutes) {}
void VirtualController::SetWorkpiece(std::int32_t, int) {}
void VirtualController::RemoveWorkpiece() {}
std::uint8_t VirtualController::StatusByte() const {
    return 0;
}
bool VirtualController::Busy() const {
    return false;
}
bool VirtualController::WaitIdle(std::chrono::milliseconds) {
    return true;
}

// The options are assigned after construction because this BusEngine has no constructor that takes
// them.
VirtualBus::VirtualBus(BusOptions options) : engine_(std::make_unique<BusEngine>()) {
    engine_->options = std::move(options);
}
VirtualBus::~VirtualBus() {
    Stop();
}
// A second call for the same address returns the first controller; the ini path passed on is the
// option as given, empty when unset.
VirtualController& VirtualBus::AddController(int address, int typeCode) {
    auto& slot = engine_->controllers[address];
    if (!slot) {
        slot.reset(BusEngine::Make(address, typeCode, engine_->options.settingIni));
    }
    return *slot;
}
// Always fails, and writes a fixed message when an error string is supplied; Stop() does nothing,
// so the destructor has nothing to join.
bool VirtualBus::Start(std::string* error) {
    if (error) {
        *error = "not available yet";
    }
    return false;
}
void VirtualBus::Stop() {}
std::string VirtualBus::SlavePath() const {
    return {};
}
// Returns nullptr for an address that was never added.
VirtualController* VirtualBus::At(int address) {
    auto it = engine_->controllers.find(address);
    return it == engine_->controllers.end() ? nullptr : it->second.get();
}
std::vector<VirtualController*> VirtualBus::Controllers() {
    std::vector<VirtualController*> out;
    for (auto& [a, c] : engine_->controllers) {
        out.push_back(c.get());
    }
    return out;
}
std::vector<FrameRecord> VirtualBus::Frames() const {
    return {};
}
void VirtualBus::ClearFrames() {}
bool VirtualBus::WaitForFrames(std::size_t, std::chrono::milliseconds) {
    return false;
}
const BusOptions& VirtualBus::Options() const {
    return engine_->options;
}

// Every code gives an empty name here.
std::string ActuatorTypeName(int) {
    return {};
}

}  // namespace krnsim
