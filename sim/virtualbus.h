// The virtual KRN-T20: one or more controllers on an RS-485 bus that lives on the master side of a
// pseudo-terminal, or on an in-memory line inside the program (always on Windows). The program
// opens SlavePath() as its serial port and talks to the controllers with the ordinary frames;
// nothing here shares code with the program's link.
//
// Frame on the wire (both directions): length L, address, command (request) or status byte (reply),
// L-4 payload or data bytes, checksum = low 8 bits of the plain sum of every byte before it.
// Multi-byte values are little-endian. A reply goes out at once, or with `realtime` after the
// request's and its own wire time plus the controller's COMMTIMING (parameter 21, ms).
//
// What the bus does with the bytes it reads:
//   - the first byte of a frame is its length L; the frame is complete after L bytes;
//   - a partial frame is dropped when its next byte does not arrive within kFrameGap;
//   - a length byte below 4 is dropped on its own, a complete frame with a bad checksum is dropped
//     whole; neither is answered;
//   - a frame for an address that has no controller is recorded but not answered.
// Frames() holds every complete request (bad checksum included) and every reply as it was sent.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace krnsim {

// How long the bus waits for the rest of a frame before it drops the partial frame.
inline constexpr std::chrono::milliseconds kFrameGap{100};

enum class Fault {
    Silence,          // no reply at all; the controller never heard the frame (not executed)
    CutReply,         // reply cut after `arg` bytes (command executed)
    Delay,            // reply delayed by `arg` ms (command executed)
    BadChecksum,      // reply with a wrong checksum byte (command executed)
    OversizedLength,  // length byte larger than the frame actually sent (arg = the length byte;
                      // 0 = 255; command executed)
    Resend,           // reply with status 0x10 (resend request) and no data; the command is not
                      // executed
    CommandError,     // reply with status 0x20 (command error) and no data; the command is not
                      // executed
};

struct BusOptions {
    int baud = 9600;        // 9600 or 38400; only used with realtime
    bool realtime = false;  // wire time per byte (11 bits, 8E1) + the controller's COMMTIMING ms
    std::string
        settingIni;  // path of setting.ini; empty = setting.ini beside the running executable
    std::FILE* log = nullptr;  // when set, every frame both ways in hex with a time stamp
    bool recordFrames = true;  // keep every frame for Frames(); a long-running bus turns it off
    // "HOST:PORT": also serve the bus raw over TCP there (pty only; port 0 takes a free one).
    std::string listen;
#ifdef _WIN32
    bool inMemory = true;  // there are no pseudo-terminals
#else
    bool inMemory = false;  // an in-memory line instead of a pseudo-terminal
#endif
};

struct FrameRecord {
    std::chrono::steady_clock::time_point time;  // request: its last byte read; reply: its last
                                                 // byte written
    bool fromController;  // false: a request the bus saw; true: a reply a controller sent
    std::vector<std::uint8_t> bytes;  // as they went over the line (a cut reply is recorded cut)
};

class VirtualController;
class BusEngine;

class VirtualBus {
public:
    explicit VirtualBus(BusOptions options = {});
    ~VirtualBus();  // Stop()
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    // Adds a controller (address 0x00..0x0F) whose parameters start from the setting.ini values of
    // the actuator type `typeCode`. Called before Start(); a second call for the same address
    // returns the controller already there.
    VirtualController& AddController(int address, int typeCode = 111);
    bool Start(std::string* error = nullptr);  // opens the line, starts the bus thread
    void Stop();                               // stops and joins; idempotent
    std::string SlavePath() const;             // what the program opens as its serial port
    std::string ListenAddress() const;   // "HOST:PORT" of BusOptions::listen once bound, else empty
    VirtualController* At(int address);  // nullptr if no controller at that address
    std::vector<VirtualController*> Controllers();  // in address order
    std::vector<FrameRecord> Frames() const;        // every frame seen, in order
    void ClearFrames();
    // Waits (condition variable, bounded) until at least `count` frames have been recorded.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout);

    const BusOptions& Options() const;

private:
    std::unique_ptr<BusEngine> engine_;
};

// One controller on the bus. Every public method is thread-safe.
//
// Position: 0.01 mm, 0 at the origin. Closing moves towards larger positions when ORGDIRECTION
// (parameter 5) is 0 (origin at the open end) and towards smaller ones otherwise.
//
// Motion: speed at 100 % = ACTU_MAXSPEED / MOTOR_PULSE * REVDISTANT (parameters 30, 27, 28; with
// any of them 0, 10 mm/s). Jog steps run at (jog byte 1) %, point moves at point speed (capped by
// PROGRAM_MAXSPEED, or HOLDSPEED for the constant-speed grips) times the commanded percentage,
// origin return at ORGSPEED %; every speed at least 1 %. Each move ends with a settle time of
// kSettle during which the operation is still in progress. Soft limits (parameters 1 and 2, 0.1 mm)
// apply once the origin return is complete and only when SOFTLIMIT_PLUS > SOFTLIMIT_MINUS: a move
// that would leave them stops at the limit and raises alarm 32.
//
// Stroke ends: the soft limits when they apply, else 0 and STROKE (parameter 3, 0.1 mm). Modes C, K
// grip closing and O, J opening at hold speed towards the stroke end; G, H move to their target and
// grip on the way. A workpiece lies between the jaws (by default in the middle of the stroke ends,
// needing 30 % grip force): a grip move that meets it with enough force holds there (HOLD on,
// outside the in-position range), with less force it pushes past. J, K, L, M drive ZON between
// their two zone positions; POSO0..4 show the point reached last.
//
// Alarms: a move without origin return raises 35, a move to an empty point 38, any move with the
// servo off 36. An active alarm sets status bits 0x40 and 0x08. CMD_STOP, CMD_SERVO and
// ClearAlarm() reset it; a new move resets alarms 32, 35, 36 and 38 itself, while any other alarm
// (RaiseAlarm) blocks moves until reset.
class VirtualController {
public:
    static constexpr std::chrono::milliseconds kSettle{30};

    ~VirtualController();
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    int Address() const;
    int TypeCode() const;  // the actuator type it was created with
    // A fault applies to the next `count` frames addressed to this controller (-1 = until
    // cleared; 0 clears that fault). Faults of different kinds can be active together: Silence
    // wins, then CommandError, then Resend; CutReply, BadChecksum, OversizedLength and Delay
    // change the normal reply.
    void SetFault(Fault fault, int count = 1, int arg = 0);
    void ClearFaults();
    int FaultRemaining(Fault fault) const;  // frames still affected (-1 = until cleared, 0 = off)
    int FaultArg(Fault fault) const;
    void RaiseAlarm(int code);  // enters the history too (code 1..255)
    void ClearAlarm();
    std::uint8_t AlarmCode() const;  // the active alarm, 0 without one

    // State, for tests and the demo.
    std::array<std::uint8_t, 64> ParamBlock() const;
    void SetParamBlock(const std::array<std::uint8_t, 64>& block);  // word 18 kept as given
    // A parameter word that does not take writes (a worn memory cell): from now on word `number`
    // (0..31) holds `value` whatever 0x61 or 0x62 store, and the writes are still acknowledged.
    // A number outside 0..31 lets the word go again.
    void HoldParamWord(int number, int value);
    std::array<std::uint8_t, 16> PointRecord(int number) const;  // number 1..31
    void SetPointRecord(int number, const std::array<std::uint8_t, 16>& record);
    std::string Version() const;
    void SetVersion(const std::string& sixChars);
    std::int32_t Position() const;  // 0.01 mm
    void SetPosition(std::int32_t position);
    bool OriginDone() const;
    void SetOriginDone(bool done);
    bool ServoOn() const;
    std::array<std::uint8_t, 3> IoState() const;
    void SetInputs(std::uint8_t inputs);                // byte 0 of the I/O state
    std::array<std::uint8_t, 64> AlarmHistory() const;  // newest record first
    std::chrono::minutes RunTime() const;               // cumulative running time
    void SetRunTime(std::chrono::minutes runTime);
    // The workpiece the grip modes meet (position 0.01 mm, grip force needed in %).
    void SetWorkpiece(std::int32_t position, int forceNeeded);
    void RemoveWorkpiece();
    std::uint8_t StatusByte() const;                   // what the next reply would carry in byte 2
    bool Busy() const;                                 // a motion is in progress
    bool WaitIdle(std::chrono::milliseconds timeout);  // until no motion is in progress

private:
    friend class BusEngine;
    struct Impl;
    VirtualController(int address, int typeCode, std::string settingIni);
    std::unique_ptr<Impl> impl_;
};

// The actuator type name of a code ("A20-L3" for 111), which is also its setting.ini section;
// empty for an unknown code.
std::string ActuatorTypeName(int code);

}  // namespace krnsim
