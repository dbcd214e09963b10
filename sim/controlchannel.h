// The control channel: a line-based language to switch faults and alarms of running controllers,
// spoken in-process (RunControlCommand) or over a Unix stream socket (ControlServer).
//
//   [@ADDR] fault silence|checksum|resend|cmderror [COUNT]
//   [@ADDR] fault cut BYTES [COUNT]       reply cut after BYTES bytes
//   [@ADDR] fault delay MS [COUNT]        reply delayed by MS milliseconds
//   [@ADDR] fault length [BYTE [COUNT]]   length byte BYTE (0 or none = 255)
//   [@ADDR] fault clear                   every fault off
//   [@ADDR] alarm CODE | alarm clear
//   [@ADDR] param N VALUE                 parameter word N (0..31), VALUE -32768..65535
//   [@ADDR] point N FIELD VALUE           field mode|move|speed|grip|zon1|zon2 of point N (1..31);
//                                         mode, speed and grip 0..255 (a mode also as its letter)
//   [@ADDR] state                         one line per controller
//   help
//
// COUNT is the number of frames the fault applies to (default 1), or "always" until cleared.
// ADDR is decimal, or hexadecimal with 0x (@5, @0x0A); without it a line applies to every
// controller on the bus. Every line is answered with one line: "ok", "ok <details>" or
// "error: <reason>".
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "simfd.h"
#include "virtualbus.h"

namespace krnsim {

std::string RunControlCommand(VirtualBus& bus, const std::string& line);

// A bus address 0..15, decimal or hexadecimal with 0x.
bool ParseAddress(const std::string& text, int* address);

class ControlServer {
public:
    explicit ControlServer(VirtualBus& bus) : bus_(bus) {}
    ~ControlServer() { Stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on a Unix socket at `path`; a stale socket there is replaced, any other file is not.
    bool Start(const std::string& path, std::string* error = nullptr);
    void Stop();  // closes every connection, removes the socket; idempotent

private:
    void Run();

    VirtualBus& bus_;
    std::string path_;
    UniqueFd listener_;
    UniqueFd wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace krnsim
