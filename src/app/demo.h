// The demo: one virtual controller on a pseudo-terminal inside the program, with a few taught
// points, so that the tool can be tried without hardware.
#pragma once

#include <QString>
#include <memory>

namespace krnsim {
class VirtualBus;
}

namespace krn {

inline constexpr int kDemoAddress = 0;
inline constexpr int kDemoActuatorCode = 111;

// A running bus with the demo controller at kDemoAddress; nullptr with `error` when the
// pseudo-terminal cannot be set up.
std::unique_ptr<krnsim::VirtualBus> StartDemoBus(QString* error);

}  // namespace krn
