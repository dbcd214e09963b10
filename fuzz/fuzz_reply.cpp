// Arbitrary bytes as the controller's answer to a request, through the whole receiving side of
// the link: the communication thread's request, the transaction that reads the length byte and
// the checksum, the resend and alarm handling, and the trace's reading of the frame. The first
// byte chooses how much reply data the request expects; the rest is what the controller sends
// back, to every frame of the request. Nothing may crash, hang or read past a buffer, and the
// result must be one of the link's codes.
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/commandcodes.h"
#include "link/commlink.h"
#include "link/framedecoder.h"
#include "platform/memoryline.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_reply: %s\n", what);
    std::abort();
}

// Answers every request on the line with the current reply bytes.
class Responder {
public:
    Responder() : line_(krn::platform::MemoryLine::Create("fuzz-reply")) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Responder() {
        stop_ = true;
        line_->FromProgram().Interrupt();
        thread_.join();
    }
    const std::string& Path() const { return line_->Path(); }
    void SetReply(std::vector<std::uint8_t> reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }

private:
    void Run() {
        std::uint8_t request[512];
        while (!stop_) {
            using W = krn::platform::ByteQueue::Wait;
            if (line_->FromProgram().WaitUntil(std::chrono::steady_clock::now() + 1s) !=
                W::kBytes) {
                continue;
            }
            line_->FromProgram().Take(request, sizeof request);
            std::lock_guard lock(mutex_);
            line_->ToProgram().Push(reply_.data(), reply_.size());
        }
    }

    std::shared_ptr<krn::platform::MemoryLine> line_;
    std::mutex mutex_;
    std::vector<std::uint8_t> reply_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads every frame the way the trace and the traffic monitor do.
class Reader : public krn::IFrameObserver {
public:
    void OnFrame(const krn::FrameEvent& event) noexcept override {
        const krn::FrameDescription d = krn::DescribeFrame(event);
        const QString line = krn::TraceLine(event, 0);
        if (line.isEmpty() || d.command.isEmpty()) {
            Broken("a frame was not put into words");
        }
        (void)krn::FrameHasTrouble(event);
    }
};

struct NoSink : krn::IMessageSink {
    void Post(int, std::intptr_t) override {}
};

struct Fixture {
    Fixture() : link(&sink) {
        krn::LinkSettings s;
        s.rxTimeout = 1;  // a reply cut short ends at once
        s.cmdWait = 0;
        s.retryMax = 0;
        s.resendMax = 1;
        s.enableWait = 0;
        s.address = 1;
        link.SetSettings(s);
        link.SetPortName(QString::fromStdString(responder.Path()));
        link.SetPolling(false);
        link.SetFrameObserver(&reader);
        if (!link.OpenLink()) {
            Broken("the memory line does not open");
        }
    }
    ~Fixture() {
        link.CloseLink();
        link.SetFrameObserver(nullptr);
    }
    Responder responder;
    NoSink sink;
    Reader reader;
    krn::CCommLink link;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0) {
        return 0;
    }
    // Reply data lengths of the command set: 0..64, and up to the largest a frame can carry.
    const int replyDataLength = data[0] % (krn::CCommLink::kMaxReplyData + 1);
    fixture.responder.SetReply(std::vector<std::uint8_t>(data + 1, data + size));
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(replyDataLength) + 4 + 16, 0xA5);
    const int result =
        fixture.link.Request(krn::CMD_POSITION, nullptr, 0, reply.data(), replyDataLength);
    for (std::size_t i = static_cast<std::size_t>(replyDataLength) + 4; i < reply.size(); ++i) {
        if (reply[i] != 0xA5) {
            Broken("the request wrote past its reply buffer");
        }
    }
    if (result != krn::kLinkOk &&
        (result < krn::kLinkChecksumError || result > krn::kLinkSendError)) {
        Broken("a request ended with a code the link does not have");
    }
    return 0;
}
