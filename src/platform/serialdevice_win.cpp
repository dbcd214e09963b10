#include "platform/serialdevice_win.h"

#include <algorithm>
#include <string>

#include "platform/wintext.h"

namespace krn::platform {
namespace {

// The driver's queues, as the controller's frames are at most a few hundred bytes.
constexpr DWORD kQueueSize = 1024;
// A write may take this long per byte in the driver (the line's handshake can hold it).
constexpr DWORD kWriteMsPerByte = 100;
// Waits that have nothing to wait for end after this long and say "maybe" to their caller.
constexpr DWORD kLongestWaitMs = 60'000;
// Taking bytes the driver already holds never takes longer than this.
constexpr DWORD kTakeQueuedMs = 1000;

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

std::string OpenErrorText(const std::string& path, DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return path + ": no such port";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return path + ": in use by another program";
        default:
            return path + ": " + SystemErrorText(code);
    }
}

// ERROR_ACCESS_DENIED is what a COM port that another program holds answers: Windows opens
// ports without sharing, and any user may open a free one.
OpenFailure OpenFailureFromCode(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return OpenFailure::kMissing;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return OpenFailure::kInUse;
        default:
            return OpenFailure::kOther;
    }
}

// Errors a handle answers once its device has gone away after the open: a USB adapter pulled out
// answers ERROR_BAD_COMMAND or ERROR_DEVICE_REMOVED, some drivers ERROR_ACCESS_DENIED or
// ERROR_GEN_FAILURE, a removed node ERROR_FILE_NOT_FOUND or ERROR_DEVICE_NOT_CONNECTED.
bool DeviceGoneCode(DWORD code) {
    switch (code) {
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_ACCESS_DENIED:
        case ERROR_GEN_FAILURE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_INVALID_HANDLE:
            return true;
        default:
            return false;
    }
}

BYTE ParityConstant(char parity) {
    switch (parity) {
        case 'E':
            return EVENPARITY;
        case 'O':
            return ODDPARITY;
        default:
            return NOPARITY;
    }
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    return static_cast<DWORD>(std::min<long long>(left.count(), kLongestWaitMs));
}

// Ends an overlapped operation that may still be running and waits (bounded) for its end, so
// that its OVERLAPPED and buffer may be reused. The bytes it moved, if any.
DWORD CancelAndWait(HANDLE port, OVERLAPPED* overlapped, HANDLE event) {
    ::CancelIoEx(port, overlapped);
    DWORD moved = 0;
    if (::WaitForSingleObject(event, kTakeQueuedMs) == WAIT_OBJECT_0) {
        ::GetOverlappedResult(port, overlapped, &moved, FALSE);
    }
    return moved;
}

}  // namespace

Win32SerialDevice::Win32SerialDevice()
    : readEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      restEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      wakeEvent_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

std::string Win32SerialDevice::DevicePath(const std::string& name) {
    if (name.rfind("\\\\", 0) == 0) {
        return name;
    }
    return "\\\\.\\" + name;
}

bool Win32SerialDevice::Open(const std::string& path, const LineSettings& settings,
                             std::string* error) {
    if (IsOpen()) {
        SetError(error, "the port is already open");
        return false;
    }
    failure_ = {};
    failure_.reason = OpenFailure::kOther;  // until the port is ours
    if (!readEvent_.Valid() || !writeEvent_.Valid() || !restEvent_.Valid() || !wakeEvent_.Valid()) {
        SetError(error, "CreateEvent: " + SystemErrorText(::GetLastError()));
        return false;
    }
    if (settings.dataBits < 5 || settings.dataBits > 8 ||
        (settings.stopBits != 1 && settings.stopBits != 2) ||
        (settings.parity != 'N' && settings.parity != 'E' && settings.parity != 'O')) {
        failure_.reason = OpenFailure::kSettings;
        SetError(error, "unsupported line settings");
        return false;
    }
    const std::string device = DevicePath(path);
    // No sharing: the port is ours alone while it is open.
    UniqueHandle port(::CreateFileW(WideFromUtf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.Valid()) {
        const DWORD code = ::GetLastError();
        failure_.reason = OpenFailureFromCode(code);
        SetError(error, OpenErrorText(path, code));
        return false;
    }
    // From here on the port is ours and what fails is the port refusing its settings.
    failure_.reason = OpenFailure::kSettings;
    const auto fail = [&](const char* what) {
        SetError(error, path + ": " + what + ": " + SystemErrorText(::GetLastError()));
        return false;
    };
    if (!::SetupComm(port.Get(), kQueueSize, kQueueSize) ||
        !::PurgeComm(port.Get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return fail("SetupComm");
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port.Get(), &dcb)) {
        return fail("GetCommState");
    }
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = ParityConstant(settings.parity);
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != 'N' && settings.parityCheck ? TRUE : FALSE;
    // Output waits for CTS and DSR, as the RS-485 converters these controllers are wired through
    // expect; RTS is the program's to drive as the transmit enable.
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.ErrorChar = static_cast<char>(0xFF);
    if (!::SetCommState(port.Get(), &dcb)) {
        // A pseudo-terminal behind a compatibility layer drops the parity bit and then refuses a
        // change of parity alone. Such a line has no RTS either (ERROR_NOT_SUPPORTED), which a
        // real port has: only there is the line taken without parity.
        const DWORD code = ::GetLastError();
        const bool noModemLines =
            !::EscapeCommFunction(port.Get(), SETRTS) && ::GetLastError() == ERROR_NOT_SUPPORTED;
        if (code != ERROR_INVALID_PARAMETER || !noModemLines || dcb.Parity == NOPARITY) {
            ::SetLastError(code);
            return fail("SetCommState");
        }
        dcb.Parity = NOPARITY;
        dcb.fParity = FALSE;
        if (!::SetCommState(port.Get(), &dcb)) {
            return fail("SetCommState");
        }
    }
    DCB check{};
    check.DCBlength = sizeof check;
    if (!::GetCommState(port.Get(), &check)) {
        return fail("GetCommState");
    }
    if (check.BaudRate != dcb.BaudRate || check.ByteSize != dcb.ByteSize) {
        SetError(error, path + ": the port does not take the line settings");
        return false;
    }
    // A real port keeps the parity it was given; only a pseudo-terminal behind a compatibility
    // layer drops it, and that line has no wire to wait for either.
    hasWire_ = check.Parity == ParityConstant(settings.parity);
    // No read timeouts: a read waits for all the bytes it asks for, and only the pending one-byte
    // read asks for a byte that has not arrived yet. Writes: kWriteMsPerByte in the driver.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    if (!::SetCommTimeouts(port.Get(), &timeouts)) {
        return fail("SetCommTimeouts");
    }
    std::lock_guard lock(mutex_);
    port_ = std::move(port);
    readPending_ = false;
    dead_ = false;
    gone_ = false;
    failure_ = {};
    return true;
}

void Win32SerialDevice::Close() {
    if (!IsOpen()) {
        return;
    }
    {
        // A pending read refers to this object's buffer: it is cancelled even on a gone device.
        std::lock_guard lock(mutex_);
        CancelReadLocked();
    }
    if (!gone_) {
        ::PurgeComm(port_.Get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }
    port_.Reset();
    hasWire_ = true;
}

bool Win32SerialDevice::SetRts(bool on) {
    return IsOpen() && !gone_ && ::EscapeCommFunction(port_.Get(), on ? SETRTS : CLRRTS) != 0;
}

bool Win32SerialDevice::SetDtr(bool on) {
    return IsOpen() && !gone_ && ::EscapeCommFunction(port_.Get(), on ? SETDTR : CLRDTR) != 0;
}

bool Win32SerialDevice::WriteAll(const std::uint8_t* data, std::size_t count,
                                 std::chrono::steady_clock::time_point deadline) {
    if (!IsOpen() || gone_) {
        return false;
    }
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = writeEvent_.Get();
        ::ResetEvent(writeEvent_.Get());
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, kQueueSize));
        DWORD written = 0;
        if (!::WriteFile(port_.Get(), data + done, chunk, nullptr, &overlapped)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_IO_PENDING) {
                if (DeviceGoneCode(code)) {
                    gone_ = true;
                }
                return false;
            }
        }
        if (::WaitForSingleObject(writeEvent_.Get(), MillisecondsUntil(deadline)) !=
            WAIT_OBJECT_0) {
            CancelAndWait(port_.Get(), &overlapped, writeEvent_.Get());
            return false;
        }
        if (!::GetOverlappedResult(port_.Get(), &overlapped, &written, FALSE)) {
            if (DeviceGoneCode(::GetLastError())) {
                gone_ = true;
            }
            return false;
        }
        if (written == 0) {
            return false;  // the driver's write timeout ran out (the handshake held it back)
        }
        done += written;
    }
    return true;
}

void Win32SerialDevice::Drain() {
    if (IsOpen() && !gone_) {
        ::FlushFileBuffers(port_.Get());
    }
}

void Win32SerialDevice::IssueReadLocked() {
    if (readPending_ || dead_ || !IsOpen()) {
        return;
    }
    readOverlapped_ = OVERLAPPED{};
    readOverlapped_.hEvent = readEvent_.Get();
    ::ResetEvent(readEvent_.Get());
    if (!::ReadFile(port_.Get(), &firstByte_, 1, nullptr, &readOverlapped_) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        dead_ = true;
        gone_ = true;
        return;
    }
    // Completed at once or pending: either way the event tells, and ReadAvailable collects it.
    readPending_ = true;
}

void Win32SerialDevice::CancelReadLocked() {
    if (readPending_) {
        CancelAndWait(port_.Get(), &readOverlapped_, readEvent_.Get());
        readPending_ = false;
    }
}

void Win32SerialDevice::DiscardInput() {
    if (!IsOpen() || gone_) {
        return;
    }
    std::lock_guard lock(mutex_);
    // A byte the pending read already took arrived before the discard: it goes too.
    CancelReadLocked();
    ::PurgeComm(port_.Get(), PURGE_RXABORT | PURGE_RXCLEAR);
}

void Win32SerialDevice::DiscardOutput() {
    if (IsOpen() && !gone_) {
        ::PurgeComm(port_.Get(), PURGE_TXABORT | PURGE_TXCLEAR);
    }
}

void Win32SerialDevice::DiscardBoth() {
    DiscardOutput();
    DiscardInput();
}

bool Win32SerialDevice::WaitForInput(std::chrono::steady_clock::time_point deadline) {
    bool dead = true;
    {
        std::lock_guard lock(mutex_);
        IssueReadLocked();
        dead = dead_ || !readPending_;
    }
    if (dead) {
        return true;  // ReadAvailable tells the reader that the device is gone
    }
    const bool forever = deadline == std::chrono::steady_clock::time_point::max();
    const DWORD ms = forever ? kLongestWaitMs : MillisecondsUntil(deadline);
    if (ms == 0) {
        // Only a look at the pending read; a pending wake stays for the next wait.
        return ::WaitForSingleObject(readEvent_.Get(), 0) == WAIT_OBJECT_0;
    }
    const HANDLE events[2] = {wakeEvent_.Get(), readEvent_.Get()};
    const DWORD r = ::WaitForMultipleObjects(2, events, FALSE, ms);
    if (r == WAIT_OBJECT_0 + 1) {
        return true;
    }
    // Interrupted, or the time ran out: without a deadline a minute's wait says "maybe".
    return r == WAIT_TIMEOUT && forever;
}

void Win32SerialDevice::InterruptWait() {
    ::SetEvent(wakeEvent_.Get());
}

long Win32SerialDevice::ReadAvailable(std::uint8_t* data, std::size_t capacity) {
    std::lock_guard lock(mutex_);
    if (!IsOpen() || dead_) {
        return -1;
    }
    if (!readPending_ || capacity == 0) {
        return 0;
    }
    DWORD got = 0;
    if (!::GetOverlappedResult(port_.Get(), &readOverlapped_, &got, FALSE)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_INCOMPLETE) {
            return 0;  // still waiting for a byte
        }
        readPending_ = false;
        if (code == ERROR_OPERATION_ABORTED) {
            return 0;
        }
        dead_ = true;  // the device went away
        gone_ = true;
        return -1;
    }
    readPending_ = false;
    if (got == 0) {
        return 0;
    }
    data[0] = firstByte_;
    long total = 1;
    // Whatever else has arrived comes along: the driver holds it, so the read ends at once.
    COMSTAT status{};
    DWORD errors = 0;
    if (::ClearCommError(port_.Get(), &errors, &status) && status.cbInQue > 0 && capacity > 1) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, capacity - 1));
        OVERLAPPED overlapped{};
        overlapped.hEvent = restEvent_.Get();
        ::ResetEvent(restEvent_.Get());
        DWORD rest = 0;
        if (::ReadFile(port_.Get(), data + 1, want, nullptr, &overlapped) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            if (::WaitForSingleObject(restEvent_.Get(), kTakeQueuedMs) == WAIT_OBJECT_0) {
                ::GetOverlappedResult(port_.Get(), &overlapped, &rest, FALSE);
            } else {
                rest = CancelAndWait(port_.Get(), &overlapped, restEvent_.Get());
            }
        }
        total += static_cast<long>(rest);
    }
    return total;
}

}  // namespace krn::platform
