// The serial devices present on this machine, as the port dialog and krnt20ctl ports offer them:
// USB adapters (ttyUSB, ttyACM) and the built-in ports (ttyS) that have a UART behind them, each
// with the stable name its adapter has under /dev/serial/by-id, which survives replugging.
#pragma once

#include <string>
#include <vector>

namespace krn::platform {

struct SerialPortInfo {
    std::string path;      // the device node, /dev/ttyUSB0
    std::string byIdPath;  // /dev/serial/by-id/usb-...-port0 when the adapter has one, else empty
    bool accessible = false;  // this user may open it for reading and writing
    std::string group;        // the group that owns the node: membership gives access
};

// USB adapters first (ttyUSB, then ttyACM), then the built-in ports, each kind in number order.
// `root` is put before /dev and /sys (tests give a folder that stands for the system).
std::vector<SerialPortInfo> ListSerialPorts(const std::string& root = std::string());

}  // namespace krn::platform
