// The Telnet side of a device server's serial port: the data bytes travel with 0xFF doubled, the
// two ends agree on options (binary transmission, no go-ahead, com-port control), and the client
// sets the line of the server's serial port by sub-negotiation, which the server answers with what
// it really set. This is the byte work only; the network line (netline.h) moves the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialport.h"

namespace krn::platform {

class TelnetCodec {
public:
    // Telnet commands and the options this client takes part in.
    static constexpr std::uint8_t kIac = 255;
    static constexpr std::uint8_t kDont = 254;
    static constexpr std::uint8_t kDo = 253;
    static constexpr std::uint8_t kWont = 252;
    static constexpr std::uint8_t kWill = 251;
    static constexpr std::uint8_t kSb = 250;
    static constexpr std::uint8_t kSe = 240;
    static constexpr std::uint8_t kOptionBinary = 0;
    static constexpr std::uint8_t kOptionSuppressGoAhead = 3;
    static constexpr std::uint8_t kOptionComPort = 44;

    // Com-port control commands from the client; the server answers each with its own code + 100.
    static constexpr std::uint8_t kSetBaudRate = 1;
    static constexpr std::uint8_t kSetDataSize = 2;
    static constexpr std::uint8_t kSetParity = 3;
    static constexpr std::uint8_t kSetStopSize = 4;
    static constexpr std::uint8_t kSetControl = 5;
    static constexpr std::uint8_t kServerOffset = 100;
    static constexpr std::uint8_t kParityNone = 1;
    static constexpr std::uint8_t kParityOdd = 2;
    static constexpr std::uint8_t kParityEven = 3;
    static constexpr std::uint8_t kControlNoFlow = 1;

    // A sub-negotiation longer than this is not one this client understands; the rest is dropped.
    static constexpr std::size_t kMaxSubnegotiation = 64;

    enum class ComPort { kPending, kAccepted, kRefused };

    // What the server answered to the settings, each once it has.
    struct ServerSettings {
        std::optional<std::uint32_t> baud;
        std::optional<std::uint8_t> dataSize;
        std::optional<std::uint8_t> parity;
        std::optional<std::uint8_t> stopSize;
        std::optional<std::uint8_t> control;
    };

    // What the client says first: it will do com-port control, and binary both ways without
    // go-ahead, so that every byte value passes and no carriage return gets a companion.
    std::vector<std::uint8_t> Greeting();

    // The sub-negotiations that set the server's line to `line`, without flow control.
    static std::vector<std::uint8_t> SettingsRequest(const LineSettings& line);
    // Whether the server's answers so far match `line`: its speed, size, parity and stop bits.
    // Empty when they do (or are still to come), else what differs, in words.
    std::string SettingsMismatch(const LineSettings& line) const;
    bool SettingsAnswered() const;

    // Appends `count` data bytes to `out`, each 0xFF doubled.
    static void Escape(const std::uint8_t* data, std::size_t count, std::vector<std::uint8_t>* out);

    // Takes `count` received bytes: the data bytes among them go to `data` (at most `count`; the
    // return value says how many), the answers this end owes the server are appended to
    // `answers`. A command split over two calls is completed by the second.
    std::size_t Decode(const std::uint8_t* in, std::size_t count, std::uint8_t* data,
                       std::vector<std::uint8_t>* answers);

    ComPort ComPortState() const { return comPort_; }
    const ServerSettings& Answered() const { return answered_; }

private:
    enum class State { kData, kIac, kOption, kSub, kSubIac };
    // Per option: whether this end does it (local) and lets the server do it (remote), and
    // whether it asked for that and waits for the answer.
    struct OptionState {
        bool local = false;
        bool localAsked = false;
        bool remote = false;
        bool remoteAsked = false;
    };

    static bool LocalWanted(std::uint8_t option);
    static bool RemoteWanted(std::uint8_t option);
    void Negotiate(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>* answers);
    void Subnegotiation();

    State state_ = State::kData;
    std::uint8_t command_ = 0;
    std::vector<std::uint8_t> sub_;
    bool subOverflow_ = false;
    std::array<OptionState, 256> options_{};
    ComPort comPort_ = ComPort::kPending;
    ServerSettings answered_;
};

}  // namespace krn::platform
