/*
 * Parses and serves a line-based text control protocol for the simulated bus. RunControlCommand
 * splits a line into words, picks its targets (one controller through an @ADDR prefix, or every
 * controller on the bus) and hands the verb to the fault, alarm, param, point or state handler.
 * Each handler checks all its words before touching any controller and returns a single 'ok ...'
 * or 'error: ...' line. ControlServer listens on a Unix-domain socket and runs Run on its own
 * thread, which polls a wake eventfd, the listener and up to kMaxClients clients, passes each
 * complete newline-terminated line through RunControlCommand and sends the answer back. Stop does
 * nothing unless Start has succeeded; otherwise it wakes the thread, joins it and removes the
 * socket file.
 */
#include "controlchannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace krnsim {
namespace {

// Unterminated input a client may have buffered; past this, the client is sent 'line too long' and
// dropped.
constexpr std::size_t kMaxLine = 1024;
// Connections beyond this many are accepted but not added to the client list.
constexpr std::size_t kMaxClients = 16;
// Poll timeout, so the server thread rechecks stopping_ at least this often even without a
// wake-up.
constexpr int kLongestWaitMs = 500;
// Range limits only: parameter words are 0..31 and point numbers 1..31.
constexpr int kParamWords = 32;
constexpr int kPointNumbers = 31;

// Accepts an optional leading '-' and one to nine decimal digits, nothing else (no '+', spaces or
// hex). Nine digits keep the result within int: '999999999' parses and '1000000000' is refused. On
// failure *value is left unchanged.
bool ParseNumber(const std::string& text, int* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size() || text.size() - i > 9) {
        return false;
    }
    int number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        number = number * 10 + (text[i] - '0');
    }
    *value = negative ? -number : number;
    return true;
}

// Maps a control word to a Fault and says whether a numeric argument follows: None, Required (cut,
// delay) or Optional (length).
struct FaultWord {
    const char* word;
    Fault fault;
    enum { None, Required, Optional } arg;
};

constexpr FaultWord kFaultWords[] = {
    {"silence", Fault::Silence, FaultWord::None},
    {"cut", Fault::CutReply, FaultWord::Required},
    {"delay", Fault::Delay, FaultWord::Required},
    {"checksum", Fault::BadChecksum, FaultWord::None},
    {"length", Fault::OversizedLength, FaultWord::Optional},
    {"resend", Fault::Resend, FaultWord::None},
    {"cmderror", Fault::CommandError, FaultWord::None},
};

std::string Error(const std::string& reason) {
    return "error: " + reason;
}

// The grammar is KIND [ARG] [COUNT]. ARG is read only for kinds that take one, so in 'length 7'
// the 7 is the argument, while in 'checksum 3' the 3 is the count. COUNT defaults to 1, 'always'
// gives -1, and any number from -1 up is passed on; ARG defaults to 0. Example: 'fault cut 5
// always' sets CutReply with argument 5 and count -1 on each target.
std::string FaultCommand(const std::vector<VirtualController*>& targets,
                         const std::vector<std::string>& args) {
    if (args.empty()) {
        return Error("fault needs a kind");
    }
    if (args[0] == "clear") {
        if (args.size() != 1) {
            return Error("fault clear takes nothing more");
        }
        for (auto* controller : targets) {
            controller->ClearFaults();
        }
        return "ok";
    }
    const FaultWord* kind = nullptr;
    // The scan does not stop at a match, but the table's words are distinct, so at most one
    // matches.
    for (const auto& word : kFaultWords) {
        if (args[0] == word.word) {
            kind = &word;
        }
    }
    if (kind == nullptr) {
        return Error("unknown fault '" + args[0] + "'");
    }
    std::size_t next = 1;
    int arg = 0;
    if (kind->arg != FaultWord::None && next < args.size()) {
        if (!ParseNumber(args[next], &arg) || arg < 0) {
            return Error("bad number '" + args[next] + "'");
        }
        ++next;
    } else if (kind->arg == FaultWord::Required) {
        return Error(std::string("fault ") + kind->word + " needs a number");
    }
    int count = 1;
    if (next < args.size()) {
        if (args[next] == "always") {
            count = -1;
        } else if (!ParseNumber(args[next], &count) || count < -1) {
            return Error("bad count '" + args[next] + "'");
        }
        ++next;
    }
    if (next != args.size()) {
        return Error("too many words");
    }
    for (auto* controller : targets) {
        controller->SetFault(kind->fault, count, arg);
    }
    return "ok";
}

std::string AlarmCommand(const std::vector<VirtualController*>& targets,
                         const std::vector<std::string>& args) {
    // Takes exactly one word: 'clear', or a code of 1..255 raised on every target; 0 is refused.
    if (args.size() != 1) {
        return Error("alarm needs a code or 'clear'");
    }
    if (args[0] == "clear") {
        for (auto* controller : targets) {
            controller->ClearAlarm();
        }
        return "ok";
    }
    int code = 0;
    if (!ParseNumber(args[0], &code) || code < 1 || code > 255) {
        return Error("alarm code must be 1..255");
    }
    for (auto* controller : targets) {
        controller->RaiseAlarm(code);
    }
    return "ok";
}

// param N VALUE: word N of the parameter block. A request that writes the block at the same moment
// may win over this line; the line is for changing a controller between transfers.
std::string ParamCommand(const std::vector<VirtualController*>& targets,
                         const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return Error("param needs a number and a value");
    }
    int number = 0;
    int value = 0;
    if (!ParseNumber(args[0], &number) || number < 0 || number >= kParamWords) {
        return Error("parameter number must be 0..31");
    }
    if (!ParseNumber(args[1], &value) || value < -32768 || value > 65535) {
        return Error("parameter value must be -32768..65535");
    }
    // Stores the value little-endian in bytes 2N and 2N+1 of a copy of the block, then writes the
    // copy back: 'param 3 300' puts 0x2C at byte 6 and 0x01 at byte 7. Negative values keep their
    // low 16 bits, so -1 and 65535 give the same bytes FF FF.
    for (auto* controller : targets) {
        auto block = controller->ParamBlock();
        block[static_cast<std::size_t>(2 * number)] = static_cast<std::uint8_t>(value & 0xFF);
        block[static_cast<std::size_t>(2 * number + 1)] = static_cast<std::uint8_t>(value >> 8);
        controller->SetParamBlock(block);
    }
    return "ok";
}

// One settable field of a point record, given by its byte offset and width.
struct PointFieldWord {
    const char* word;
    std::size_t offset;  // in the 16-byte point record
    std::size_t size;    // 1 (0..255) or 4 (signed)
};

// Offsets run 1..15 of the record; byte 0 cannot be set from here.
constexpr PointFieldWord kPointFields[] = {
    {"mode", 1, 1}, {"move", 2, 4}, {"speed", 6, 1},
    {"grip", 7, 1}, {"zon1", 8, 4}, {"zon2", 12, 4},
};

// point N FIELD VALUE: one field of point N; a mode may also be given as its letter.
std::string PointCommand(const std::vector<VirtualController*>& targets,
                         const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Error("point needs a number, a field and a value");
    }
    int number = 0;
    if (!ParseNumber(args[0], &number) || number < 1 || number > kPointNumbers) {
        return Error("point number must be 1..31");
    }
    const PointFieldWord* field = nullptr;
    for (const auto& f : kPointFields) {
        if (args[1] == f.word) {
            field = &f;
        }
    }
    if (field == nullptr) {
        return Error("unknown point field '" + args[1] + "' (mode, move, speed, grip, zon1, zon2)");
    }
    int value = 0;
    const std::string& text = args[2];
    // Only the mode field (offset 1) takes a single capital letter, stored as its character code.
    // Every other value goes through ParseNumber; one-byte fields must be 0..255, while four-byte
    // fields take any number ParseNumber accepts.
    if (field->offset == 1 && text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z') {
        value = text[0];
    } else if (!ParseNumber(text, &value) || (field->size == 1 && (value < 0 || value > 255))) {
        return Error("bad value '" + text + "'");
    }
    for (auto* controller : targets) {
        auto record = controller->PointRecord(number);
        // Writes the field little-endian from the value's two's-complement bits: 'move 1000'
        // writes E8 03 00 00 into bytes 2..5, and 'move -1' fills them with FF.
        for (std::size_t i = 0; i < field->size; ++i) {
            record[field->offset + i] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        }
        controller->SetPointRecord(number, record);
    }
    return "ok";
}

// Builds 'ok' followed by one ' @AA key=value ...;' group per target, then drops the final
// semicolon, giving for example 'ok @01 position=0 status=00 alarm=0 origin=0 servo=0 busy=0'.
std::string StateCommand(const std::vector<VirtualController*>& targets) {
    std::string text = "ok";
    char line[160];
    for (auto* c : targets) {
        std::snprintf(line, sizeof line,
                      " @%02X position=%d status=%02X alarm=%d origin=%d servo=%d busy=%d;",
                      c->Address(), static_cast<int>(c->Position()), c->StatusByte(),
                      c->AlarmCode(), c->OriginDone() ? 1 : 0, c->ServoOn() ? 1 : 0,
                      c->Busy() ? 1 : 0);
        text += line;
    }
    if (text.back() == ';') {
        text.pop_back();
    }
    return text;
}

}  // namespace

// Accepts decimal through ParseNumber, or '0x' with one or two hex digits, and only values 0..15.
// '0x0A' and '10' both give 10; '0x10' is 16 and refused; '0x' alone falls to ParseNumber and
// fails.
bool ParseAddress(const std::string& text, int* address) {
    int value = -1;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 4) {
            return false;
        }
        char* end = nullptr;
        value = static_cast<int>(std::strtol(text.c_str() + 2, &end, 16));
        // strtol stops at the first character that is not hex; anything left over rejects the
        // word.
        if (*end != '\0') {
            return false;
        }
    } else if (!ParseNumber(text, &value)) {
        return false;
    }
    if (value < 0 || value > 15) {
        return false;
    }
    *address = value;
    return true;
}

// Splits on whitespace, so extra or leading spaces do not matter. 'help' is answered even when the
// bus has no controllers; every other verb needs at least one target. 'state' is recognised only
// with no further words.
std::string RunControlCommand(VirtualBus& bus, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return Error("empty line");
    }
    std::vector<VirtualController*> targets;
    // '@3 alarm 7' targets only the controller at address 3; without the prefix the command goes
    // to every controller the bus lists.
    if (words[0].front() == '@') {
        int address = 0;
        if (!ParseAddress(words[0].substr(1), &address)) {
            return Error("bad address '" + words[0] + "'");
        }
        auto* controller = bus.At(address);
        if (controller == nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "no controller at address %02X", address);
            return Error(text);
        }
        targets.push_back(controller);
        words.erase(words.begin());
        if (words.empty()) {
            return Error("nothing to do");
        }
    } else {
        targets = bus.Controllers();
    }
    const std::string verb = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (verb == "help") {
        return "ok fault silence|checksum|resend|cmderror [COUNT] | fault cut BYTES [COUNT] | "
               "fault delay MS [COUNT] | fault length [BYTE [COUNT]] | fault clear | "
               "alarm CODE|clear | param N VALUE | point N mode|move|speed|grip|zon1|zon2 VALUE | "
               "state; COUNT = frames or 'always'; prefix @ADDR for one controller";
    }
    if (targets.empty()) {
        return Error("no controller on the bus");
    }
    if (verb == "fault") {
        return FaultCommand(targets, args);
    }
    if (verb == "alarm") {
        return AlarmCommand(targets, args);
    }
    if (verb == "param") {
        return ParamCommand(targets, args);
    }
    if (verb == "point") {
        return PointCommand(targets, args);
    }
    if (verb == "state" && args.empty()) {
        return StateCommand(targets);
    }
    return Error("unknown command '" + verb + "'");
}

// Refuses a second start while the thread runs. The path must fit in sun_path together with its
// terminating zero. A leftover socket file at the path is removed first so bind can succeed, while
// any other kind of file there is refused.
bool ControlServer::Start(const std::string& path, std::string* error) {
    const auto fail = [error](std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return false;
    };
    if (thread_.joinable()) {
        return fail("the control channel is already running");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return fail("control socket path is empty or too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            return fail(path + " exists and is not a socket");
        }
        ::unlink(path.c_str());
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.Valid()) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 4) != 0) {
        return fail(path + ": " + std::strerror(errno));
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.Valid()) {
        ::unlink(path.c_str());
        return fail(std::string("eventfd: ") + std::strerror(errno));
    }
    // Members are set only after every step has succeeded, so a failed Start leaves the server as
    // it was.
    path_ = path;
    listener_ = std::move(listener);
    wake_ = std::move(wake);
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ControlServer::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    // stopping_ is set before the eventfd is written so the woken thread sees it. The join comes
    // before the descriptors are reset, because Run polls them.
    stopping_ = true;
    const std::uint64_t one = 1;
    while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    listener_.Reset();
    wake_.Reset();
    ::unlink(path_.c_str());
}

// fds holds the wake eventfd at 0, the listener at 1 and client i at i + 2. The client list
// changes only after the per-client pass, and a new client is appended last, so these indices hold
// throughout the pass.
void ControlServer::Run() {
    struct Client {
        UniqueFd fd;
        std::string input;
    };
    std::vector<Client> clients;
    // The send does not block, and answer reports false unless the whole line went out in one
    // call.
    const auto answer = [](Client& client, const std::string& text) {
        const std::string line = text + "\n";
        // A client that does not read its answers is dropped rather than waited for.
        return ::send(client.fd.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
               static_cast<ssize_t>(line.size());
    };
    while (!stopping_) {
        std::vector<pollfd> fds = {{wake_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
        for (const auto& client : clients) {
            fds.push_back({client.fd.Get(), POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), kLongestWaitMs);
        // EINTR and a timeout simply go round again and recheck stopping_; any other poll error
        // ends the thread.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        // A wake-up from Stop ends the loop at once, without serving pending client input.
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        std::vector<bool> keep(clients.size(), true);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const short events = fds[i + 2].revents;
            if (events == 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = ::recv(clients[i].fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            // 0 is the peer closing and drops the client; a would-block or interrupted recv keeps
            // it.
            if (n <= 0) {
                keep[i] = n < 0 && (errno == EAGAIN || errno == EINTR);
                continue;
            }
            clients[i].input.append(buffer, static_cast<std::size_t>(n));
            // Answers every complete line in the buffer in order and keeps a partial one for the
            // next read; a trailing '\r' is stripped so CRLF clients work. Example: the input
            // 'state\nalarm 3\nfa' gets two answers and leaves 'fa' buffered.
            for (auto newline = clients[i].input.find('\n'); newline != std::string::npos;
                 newline = clients[i].input.find('\n')) {
                std::string line = clients[i].input.substr(0, newline);
                clients[i].input.erase(0, newline + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!answer(clients[i], RunControlCommand(bus_, line))) {
                    keep[i] = false;
                    break;
                }
            }
            // Checked after the complete lines have been taken out, so only the unterminated
            // remainder counts toward kMaxLine.
            if (keep[i] && clients[i].input.size() > kMaxLine) {
                answer(clients[i], Error("line too long"));
                keep[i] = false;
            }
        }
        // Erased from the back so the indices still to be visited stay valid.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (!keep[i]) {
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // Accepted only after the client pass, so the fds indices used above stay matched;
            // once kMaxClients clients are connected, the new socket is not added to the list.
            UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (fd.Valid() && clients.size() < kMaxClients) {
                clients.push_back({std::move(fd), {}});
            }
        }
    }
}

}  // namespace krnsim
