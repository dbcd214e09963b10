// The COM ports present on this Windows machine, with the names the system shows for them.
#pragma once

#include <string>
#include <vector>

namespace krn::platform {

struct ComPortInfo {
    std::string name;          // "COM3": what the port settings store and the device is opened by
    std::string friendlyName;  // "USB Serial Port (COM3)", or the name when the system has none
};

// Every COM port present, in number order (COM2 before COM10): the ports of the serial-port
// device class with their friendly names, and any further port the system's serial map lists.
std::vector<ComPortInfo> ListComPorts();

}  // namespace krn::platform
