// The line the virtual bus listens on: the master side of a pseudo-terminal (the program opens
// the slave side as its serial port), or an in-memory line inside the same process (the program
// opens it by its "memory:" name). The bus thread is the only reader and writer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace krnsim {

class BusLine {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~BusLine() = default;
    // What the program opens as its serial port.
    virtual std::string Path() const = 0;
    // Waits until the program has written something, `deadline` passes or Wake() is called, and
    // takes what is there: the number of bytes, 0 when there was nothing.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity,
                             Clock::time_point deadline) = 0;
    // Sends bytes to the program. What it leaves unread for very long is dropped, as on a real
    // bus with nobody listening.
    virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Ends the current (or the next) Read at once. Any thread.
    virtual void Wake() = 0;
    // Where the bus also listens for a network client ("127.0.0.1:4001"), empty when it does not.
    virtual std::string ListenAddress() const { return {}; }
};

// A pseudo-terminal; nullptr with `error` when one cannot be set up. Not on Windows. With
// `listen` ("HOST:PORT"; port 0 takes a free one) the bus is also served raw over TCP there, to
// one client at a time: what the client sends goes onto the bus like the pty's bytes, and every
// reply goes to both. A second client is turned away while the first is connected.
std::unique_ptr<BusLine> OpenPtyLine(std::string* error, const std::string& listen = {});
// An in-memory line.
std::unique_ptr<BusLine> OpenMemoryLine();

}  // namespace krnsim
