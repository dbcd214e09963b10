/*
 * Chooses the SerialPort implementation for a path, testing for an in-memory line first and a
 * network line second; any other path gets the platform's serial device, picked at compile time.
 */
#include "platform/serialport.h"

#include "platform/memoryline.h"
#include "platform/netline.h"

#ifdef _WIN32
#include "platform/serialdevice_win.h"
#else
#include "platform/serialdevice.h"
#endif

namespace krn::platform {

std::unique_ptr<SerialPort> MakeSerialPort(const std::string& path) {
    if (MemoryLine::IsMemoryPath(path)) {
        return std::make_unique<MemorySerialPort>();
    }
    if (IsNetworkLinePath(path)) {
        return std::make_unique<NetworkLine>();
    }
#ifdef _WIN32
    return std::make_unique<Win32SerialDevice>();
#else
    return std::make_unique<SerialDevice>();
#endif
}

}  // namespace krn::platform
