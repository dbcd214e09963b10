/*
 * Builds and parses the Telnet byte stream for a client of a serial device server. Greeting opens
 * option negotiation and marks what was asked in options_, so that Negotiate later takes the
 * server's replies as answers and does not echo them. Decode is a byte state machine whose state_
 * survives between calls: data bytes are passed through, option commands go to Negotiate, which
 * appends replies to the caller's buffer, and completed sub-negotiations go to Subnegotiation,
 * which records the server's line settings in answered_. SettingsRequest builds the com-port
 * commands, and SettingsAnswered and SettingsMismatch judge the recorded answers against them.
 */
#include "platform/telnetcodec.h"

namespace krn::platform {
namespace {

// Byte by byte: GCC 12 at -O3 takes a vector's insert of a short list into an empty vector for
// an overflow (a false warning that -Werror makes an error).
void Append(std::vector<std::uint8_t>* out, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        out->push_back(b);
    }
}

// Three bytes, IAC command option; for example WILL com-port is 255 251 44.
void Command(std::vector<std::uint8_t>* out, std::uint8_t command, std::uint8_t option) {
    Append(out, {TelnetCodec::kIac, command, option});
}

// IAC SB COM-PORT-OPTION command value... IAC SE, with 0xFF in the value doubled.
void ComPortCommand(std::vector<std::uint8_t>* out, std::uint8_t command,
                    const std::vector<std::uint8_t>& value) {
    // The framing bytes are written raw; only the value can hold 255, so only the value is
    // escaped.
    Append(out, {TelnetCodec::kIac, TelnetCodec::kSb, TelnetCodec::kOptionComPort, command});
    TelnetCodec::Escape(value.data(), value.size(), out);
    Append(out, {TelnetCodec::kIac, TelnetCodec::kSe});
}

// Any character other than 'O' or 'E', including lower case, is sent as no parity (code 1).
std::uint8_t ParityCode(char parity) {
    switch (parity) {
        case 'O':
            return TelnetCodec::kParityOdd;
        case 'E':
            return TelnetCodec::kParityEven;
        default:
            return TelnetCodec::kParityNone;
    }
}

}  // namespace

std::vector<std::uint8_t> TelnetCodec::Greeting() {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t option : {kOptionComPort, kOptionBinary, kOptionSuppressGoAhead}) {
        Command(&out, kWill, option);
        // Marking the request stops Negotiate from answering the server's DO with another WILL.
        options_[option].localAsked = true;
    }
    // Com-port control is not asked of the server, since RemoteWanted refuses it.
    for (const std::uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) {
        Command(&out, kDo, option);
        options_[option].remoteAsked = true;
    }
    return out;
}

std::vector<std::uint8_t> TelnetCodec::SettingsRequest(const LineSettings& line) {
    std::vector<std::uint8_t> out;
    // Sent big-endian in four bytes: 9600 is 0x2580, so the value is 00 00 25 80.
    const auto baud = static_cast<std::uint32_t>(line.baud);
    ComPortCommand(&out, kSetBaudRate,
                   {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                    static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    // Data bits and stop bits are sent as their plain numeric values.
    ComPortCommand(&out, kSetDataSize, {static_cast<std::uint8_t>(line.dataBits)});
    ComPortCommand(&out, kSetParity, {ParityCode(line.parity)});
    ComPortCommand(&out, kSetStopSize, {static_cast<std::uint8_t>(line.stopBits)});
    // Flow control is always requested as none, whatever `line` holds.
    ComPortCommand(&out, kSetControl, {kControlNoFlow});
    return out;
}

bool TelnetCodec::SettingsAnswered() const {
    // The control answer is not needed here; only the four line settings count.
    return answered_.baud && answered_.dataSize && answered_.parity && answered_.stopSize;
}

std::string TelnetCodec::SettingsMismatch(const LineSettings& line) const {
    std::string text;
    // An empty optional (not yet answered) adds nothing, so the text stays empty while answers are
    // pending. A server that answered 9600 to a request for 19200 gives "baud rate 9600 instead of
    // 19200"; further items are joined with ", ".
    const auto differs = [&text](const char* what, auto got, auto wanted) {
        if (got && *got != wanted) {
            text += std::string(text.empty() ? "" : ", ") + what + " " + std::to_string(*got) +
                    " instead of " + std::to_string(wanted);
        }
    };
    differs("baud rate", answered_.baud, static_cast<std::uint32_t>(line.baud));
    differs("data bits", answered_.dataSize, static_cast<std::uint8_t>(line.dataBits));
    // Parity is compared as protocol codes, so it reads like "parity 1 instead of 3".
    differs("parity", answered_.parity, ParityCode(line.parity));
    differs("stop bits", answered_.stopSize, static_cast<std::uint8_t>(line.stopBits));
    return text;
}

// For example {0x41, 0xFF} becomes 41 FF FF.
void TelnetCodec::Escape(const std::uint8_t* data, std::size_t count,
                         std::vector<std::uint8_t>* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out->push_back(data[i]);
        if (data[i] == kIac) {
            out->push_back(kIac);
        }
    }
}

std::size_t TelnetCodec::Decode(const std::uint8_t* in, std::size_t count, std::uint8_t* data,
                                std::vector<std::uint8_t>* answers) {
    // Each input byte yields at most one data byte, so `data` needs room for `count` bytes and
    // never more.
    std::size_t produced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = in[i];
        switch (state_) {
            case State::kData:
                if (byte == kIac) {
                    // An IAC at the end of the buffer leaves state_ at kIac, and the next call
                    // completes the command.
                    state_ = State::kIac;
                } else {
                    data[produced++] = byte;
                }
                break;
            case State::kIac:
                if (byte == kIac) {
                    data[produced++] = byte;  // a doubled 0xFF is one data byte
                    state_ = State::kData;
                } else if (byte >= kWill && byte <= kDont) {
                    command_ = byte;
                    state_ = State::kOption;
                } else if (byte == kSb) {
                    sub_.clear();
                    subOverflow_ = false;
                    state_ = State::kSub;
                } else {
                    state_ = State::kData;  // NOP, go-ahead, break and the like: nothing to do
                }
                break;
            case State::kOption:
                // The option byte completes the three-byte command.
                Negotiate(command_, byte, answers);
                state_ = State::kData;
                break;
            case State::kSub:
                if (byte == kIac) {
                    state_ = State::kSubIac;
                } else if (sub_.size() < kMaxSubnegotiation) {
                    sub_.push_back(byte);
                } else {
                    subOverflow_ = true;
                }
                break;
            case State::kSubIac:
                if (byte == kSe) {
                    // An overlong sub-negotiation is discarded whole rather than read in part.
                    if (!subOverflow_) {
                        Subnegotiation();
                    }
                    state_ = State::kData;
                } else {
                    // A doubled 0xFF inside, or (against the rules) anything else: keep the byte.
                    if (sub_.size() < kMaxSubnegotiation) {
                        sub_.push_back(byte);
                    } else {
                        subOverflow_ = true;
                    }
                    state_ = State::kSub;
                }
                break;
        }
    }
    return produced;
}

bool TelnetCodec::LocalWanted(std::uint8_t option) {
    // This end offers com-port control, binary and suppress-go-ahead.
    return option == kOptionComPort || option == kOptionBinary || option == kOptionSuppressGoAhead;
}

bool TelnetCodec::RemoteWanted(std::uint8_t option) {
    // The server is let do only binary and suppress-go-ahead.
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

void TelnetCodec::Negotiate(std::uint8_t command, std::uint8_t option,
                            std::vector<std::uint8_t>* answers) {
    // An answer to a request of ours is not answered again, and a refusal of something that was
    // never on is not confirmed: that keeps the two ends out of a loop.
    OptionState& o = options_[option];
    switch (command) {
        case kDo:
            if (!LocalWanted(option)) {
                // An unwanted option is refused with WONT every time it is asked.
                Command(answers, kWont, option);
                break;
            }
            // When the WILL went out in Greeting, this DO is its answer and nothing is sent back.
            if (!o.local && !o.localAsked) {
                Command(answers, kWill, option);
            }
            o.local = true;
            o.localAsked = false;
            if (option == kOptionComPort) {
                comPort_ = ComPort::kAccepted;
            }
            break;
        case kDont:
            // WONT is sent only to turn off what was on.
            if (o.local) {
                Command(answers, kWont, option);
            }
            o.local = false;
            o.localAsked = false;
            if (option == kOptionComPort) {
                // Set even if the option was never accepted, so ComPortState can tell refusal from
                // pending.
                comPort_ = ComPort::kRefused;
            }
            break;
        case kWill:
            if (!RemoteWanted(option)) {
                Command(answers, kDont, option);
                break;
            }
            if (!o.remote && !o.remoteAsked) {
                Command(answers, kDo, option);
            }
            o.remote = true;
            o.remoteAsked = false;
            break;
        case kWont:
            if (o.remote) {
                Command(answers, kDont, option);
            }
            o.remote = false;
            o.remoteAsked = false;
            break;
        // Decode passes only 251 to 254, so this branch is not reached from it.
        default:
            break;
    }
}

void TelnetCodec::Subnegotiation() {
    // sub_ holds what stood between SB and IAC SE: option, command, then value.
    if (sub_.size() < 2 || sub_[0] != kOptionComPort) {
        return;  // an option this client does not take part in
    }
    const std::uint8_t command = sub_[1];
    const std::size_t valueSize = sub_.size() - 2;
    const std::uint8_t* value = sub_.data() + 2;
    // The server answers with the client's code plus 100, so 101 carries the baud rate; for
    // example 101 00 00 25 80 records 9600. A value of any other length is ignored, and a later
    // answer overwrites an earlier one.
    if (command == kServerOffset + kSetBaudRate && valueSize == 4) {
        answered_.baud = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                         (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
    } else if (valueSize == 1 && command == kServerOffset + kSetDataSize) {
        answered_.dataSize = value[0];
    } else if (valueSize == 1 && command == kServerOffset + kSetParity) {
        answered_.parity = value[0];
    } else if (valueSize == 1 && command == kServerOffset + kSetStopSize) {
        answered_.stopSize = value[0];
    } else if (valueSize == 1 && command == kServerOffset + kSetControl) {
        answered_.control = value[0];
    }
    // Line and modem state notices and flow-control suspends: nothing for this program.
}

}  // namespace krn::platform
