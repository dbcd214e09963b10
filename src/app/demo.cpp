/*
 * Starts the demo bus. It creates a virtual bus with one controller at kDemoAddress, loads that
 * controller with the taught points of kPoints, and then starts the bus. The caller owns the bus
 * it gets back.
 */
#include "app/demo.h"

#include <string>

#include "data/pointdata.h"
#include "platform/datafiles.h"
#include "virtualbus.h"

namespace krn {
namespace {

// One taught point: its number, its mode letter and its motion values. These are packed in the
// same way as a point read from a controller.
struct DemoPoint {
    int number;
    char mode;
    qint32 moveAmount;  // 0.01 mm
    quint32 speed;      // %
    quint32 gripForce;  // %
    qint32 zonRange1;   // 0.01 mm
    qint32 zonRange2;
};

// A small job on the 15 mm jaws of the A20-L3: open wide, approach, grip, hand over, release.
constexpr DemoPoint kPoints[] = {
    {1, 'A', 0, 80, 0, 0, 0},       {2, 'A', 1200, 50, 0, 0, 0},  {3, 'C', 0, 20, 50, 0, 0},
    {4, 'O', 0, 20, 40, 0, 0},      {5, 'I', 250, 30, 0, 0, 0},   {6, 'G', 800, 60, 60, 0, 0},
    {7, 'K', 0, 15, 70, 500, 1000}, {8, 'H', 1000, 40, 45, 0, 0},
};

}  // namespace

std::unique_ptr<krnsim::VirtualBus> StartDemoBus(QString* error) {
    krnsim::BusOptions options;
    options.recordFrames = false;  // the demo runs for as long as the user likes
    options.settingIni = SettingIniPath().toStdString();
    auto bus = std::make_unique<krnsim::VirtualBus>(options);
    krnsim::VirtualController& controller = bus->AddController(kDemoAddress, kDemoActuatorCode);
    for (const DemoPoint& p : kPoints) {
        CPointData point;
        // The mode letter is stored as its character code, so 'A' becomes 65.
        point.mode = static_cast<quint32>(p.mode);
        point.moveAmount = p.moveAmount;
        point.speed = p.speed;
        point.gripForce = p.gripForce;
        point.zonRange1 = p.zonRange1;
        point.zonRange2 = p.zonRange2;
        const auto record = PackPointRecord(p.number, point);
        // Bytes past the packed record's length stay zero in the 16-byte record.
        std::array<std::uint8_t, 16> bytes{};
        std::copy(record.begin(), record.end(), bytes.begin());
        controller.SetPointRecord(p.number, bytes);
    }
    std::string reason;
    // On failure, `error` gets the bus's reason and the bus is destroyed on return.
    if (!bus->Start(&reason)) {
        *error = QString::fromStdString(reason);
        return nullptr;
    }
    return bus;
}

}  // namespace krn
