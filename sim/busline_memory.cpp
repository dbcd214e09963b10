/*
 * Implements BusLine inside the process over a krn::platform::MemoryLine. Read waits on and takes
 * from the program-to-bus queue, Write pushes onto the bus-to-program queue, and Wake interrupts
 * the queue that Read waits on. The program opens the same line by its Path, and destroying the
 * bus line calls CloseFarEnd on it.
 */
#include <memory>

#include "busline.h"
#include "platform/memoryline.h"

namespace krnsim {
namespace {

class MemoryBusLine final : public BusLine {
public:
    MemoryBusLine() : line_(krn::platform::MemoryLine::Create("krnsim")) {}
    ~MemoryBusLine() override { line_->CloseFarEnd(); }
    MemoryBusLine(const MemoryBusLine&) = delete;
    MemoryBusLine& operator=(const MemoryBusLine&) = delete;

    std::string Path() const override { return line_->Path(); }

    std::size_t Read(std::uint8_t* buffer, std::size_t capacity,
                     Clock::time_point deadline) override {
        auto& queue = line_->FromProgram();
        // Any wait result other than kBytes gives 0, so a passed deadline and a Wake both end the
        // Read empty.
        if (queue.WaitUntil(deadline) != krn::platform::ByteQueue::Wait::kBytes) {
            return 0;
        }
        return queue.Take(buffer, capacity);
    }

    void Write(const std::uint8_t* bytes, std::size_t count) override {
        line_->ToProgram().Push(bytes, count);
    }

    void Wake() override { line_->FromProgram().Interrupt(); }

private:
    std::shared_ptr<krn::platform::MemoryLine> line_;
};

}  // namespace

std::unique_ptr<BusLine> OpenMemoryLine() {
    return std::make_unique<MemoryBusLine>();
}

#ifdef _WIN32
// Where there are no pseudo-terminals, this only reports why and returns nullptr; the listen
// address is ignored.
std::unique_ptr<BusLine> OpenPtyLine(std::string* error, const std::string&) {
    if (error != nullptr) {
        *error = "this system has no pseudo-terminals";
    }
    return nullptr;
}
#endif

}  // namespace krnsim
