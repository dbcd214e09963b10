#include "platform/serialdevice.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace krn::platform {
namespace {

// Character devices of the pseudo-terminal slaves (/dev/pts/N): majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

std::string ErrnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

bool SpeedConstant(int baud, speed_t* out) {
    struct Pair {
        int baud;
        speed_t constant;
    };
    static constexpr Pair kSpeeds[] = {{1200, B1200},   {2400, B2400},    {4800, B4800},
                                       {9600, B9600},   {19200, B19200},  {38400, B38400},
                                       {57600, B57600}, {115200, B115200}};
    for (const Pair& p : kSpeeds) {
        if (p.baud == baud) {
            *out = p.constant;
            return true;
        }
    }
    return false;
}

bool SizeFlag(int dataBits, tcflag_t* out) {
    switch (dataBits) {
        case 5:
            *out = CS5;
            return true;
        case 6:
            *out = CS6;
            return true;
        case 7:
            *out = CS7;
            return true;
        case 8:
            *out = CS8;
            return true;
        default:
            return false;
    }
}

// Errors of a read or write that say the device itself is gone: a USB adapter pulled out (EIO,
// then ENODEV or ENXIO once its node is removed), or a pseudo-terminal whose far end closed (EIO).
bool DeviceGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Why `path` may not be opened, as far as its owner and mode tell; the group is empty when
// unknown.
OpenFailureInfo PermissionFailure(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {OpenFailure::kNotPermitted, {}, true};
    }
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    std::string name = std::to_string(st.st_gid);
    if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        name = found->gr_name;
    }
    return NotPermittedFailure(st.st_mode, st.st_gid, std::move(name));
}

}  // namespace

OpenFailureInfo NotPermittedFailure(unsigned mode, unsigned gid, std::string group) {
    OpenFailureInfo info;
    info.reason = OpenFailure::kNotPermitted;
    info.group = std::move(group);
    constexpr unsigned kGroupReadWrite = S_IRGRP | S_IWGRP;
    info.groupMayOpen = (mode & kGroupReadWrite) == kGroupReadWrite && gid != 0;
    return info;
}

OpenFailure OpenFailureFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:  // a node without hardware behind it
            return OpenFailure::kMissing;
        case EBUSY:  // held in exclusive mode by someone else
        case EWOULDBLOCK:
            return OpenFailure::kInUse;
        case EACCES:
        case EPERM:
            return OpenFailure::kNotPermitted;
        case ENOTTY:
            return OpenFailure::kNotSerial;
        default:
            return OpenFailure::kOther;
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

WakeUpFd::WakeUpFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeUpFd::Signal() {
    const std::uint64_t one = 1;
    // A full counter (never reached) or EAGAIN still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

void WakeUpFd::Consume() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_.Get(), &count, sizeof count);
}

bool SerialDevice::Open(const std::string& path, const LineSettings& settings, std::string* error) {
    if (IsOpen()) {
        SetError(error, "the device is already open");
        return false;
    }
    failure_ = {};
    const auto fail = [&](OpenFailure reason, std::string text) {
        failure_.reason = reason;
        if (reason == OpenFailure::kNotPermitted) {
            failure_ = PermissionFailure(path);
        }
        SetError(error, std::move(text));
        return false;
    };
    if (!wake_.Valid()) {
        return fail(OpenFailure::kOther, ErrnoText("eventfd", EMFILE));
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const int openError = errno;
        return fail(OpenFailureFromErrno(openError), ErrnoText(path.c_str(), openError));
    }
    if (!::isatty(fd.Get())) {
        return fail(OpenFailure::kNotSerial, path + ": not a terminal");
    }
    // The advisory lock keeps other copies of this program away (also when run as root, which
    // TIOCEXCL does not stop); TIOCEXCL keeps other programs from opening the line meanwhile.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return fail(OpenFailure::kInUse, path + ": in use by another program");
    }
    struct stat st {};
    pseudoTerminal_ = ::fstat(fd.Get(), &st) == 0 && S_ISCHR(st.st_mode) &&
                      major(st.st_rdev) >= kPtySlaveMajorFirst &&
                      major(st.st_rdev) <= kPtySlaveMajorLast;
    fd_ = std::move(fd);
    exclusive_ = ::ioctl(fd_.Get(), TIOCEXCL) == 0;
    if (!Configure(settings, error)) {
        Close();
        failure_.reason = OpenFailure::kSettings;
        return false;
    }
    return true;
}

bool SerialDevice::Configure(const LineSettings& settings, std::string* error) {
    speed_t speed = B0;
    tcflag_t size = CS8;
    if (!SpeedConstant(settings.baud, &speed)) {
        SetError(error, "unsupported baud rate " + std::to_string(settings.baud));
        return false;
    }
    if (!SizeFlag(settings.dataBits, &size) || (settings.stopBits != 1 && settings.stopBits != 2) ||
        (settings.parity != 'N' && settings.parity != 'E' && settings.parity != 'O')) {
        SetError(error, "unsupported line settings");
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd_.Get(), &tio) != 0) {
        SetError(error, ErrnoText("tcgetattr", errno));
        return false;
    }
    ::cfmakeraw(&tio);
    // No CTS/DSR handshake from the driver: on the RS-485 bus the adapter switches direction
    // itself or by the RTS this program drives, and its CTS and DSR follow nothing on the bus. A
    // handshake would hold writes on a half-duplex line until a signal that never comes.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CREAD | CLOCAL;
    // A pseudo-terminal carries no parity bit: it drops PARENB and then refuses a later change of
    // parity alone, so ask it for none.
    const bool parity = settings.parity != 'N' && !pseudoTerminal_;
    if (parity) {
        tio.c_cflag |= PARENB;
        if (settings.parity == 'O') {
            tio.c_cflag |= PARODD;
        }
    }
    if (settings.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    if (parity && settings.parityCheck) {
        tio.c_iflag |= INPCK;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0) {
        SetError(error, ErrnoText("tcsetattr", errno));
        return false;
    }
    // tcsetattr succeeds when any one change took; read back what the driver really set.
    termios check{};
    if (::tcgetattr(fd_.Get(), &check) != 0 || ::cfgetospeed(&check) != speed ||
        (check.c_cflag & CSIZE) != size || (check.c_cflag & PARENB) != (tio.c_cflag & PARENB) ||
        (check.c_cflag & PARODD) != (tio.c_cflag & PARODD) ||
        (check.c_cflag & CSTOPB) != (tio.c_cflag & CSTOPB)) {
        SetError(error, "the device does not take the line settings");
        return false;
    }
    ::tcflush(fd_.Get(), TCIOFLUSH);
    return true;
}

void SerialDevice::Close() {
    if (!fd_.Valid()) {
        return;
    }
    // Lift the exclusive mode first: it stays on the device after the close and would refuse the
    // next open while anyone else (a virtual controller, say) still holds the line. A device
    // that is gone takes no more calls: its exclusive mode and RS-485 settings went with it.
    if (dead_) {
        exclusive_ = false;
        rs485Changed_ = false;
    }
    if (exclusive_) {
        ::ioctl(fd_.Get(), TIOCNXCL);
        exclusive_ = false;
    }
    // The driver keeps its RS-485 mode across opens; give the line back as it was.
    if (rs485Changed_) {
        ::ioctl(fd_.Get(), TIOCSRS485, &savedRs485_);
        rs485Changed_ = false;
    }
    fd_.Reset();
    pseudoTerminal_ = false;
    hungUp_ = false;
    dead_ = false;
}

bool SerialDevice::ModemIoctl(unsigned long request, int bits) {
    if (!fd_.Valid() || dead_) {
        return false;
    }
    // ENOTTY or EINVAL: this line has no such signal (pseudo-terminals, some adapters).
    return ::ioctl(fd_.Get(), request, &bits) == 0;
}

bool SerialDevice::SetRts(bool on) {
    return ModemIoctl(on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

bool SerialDevice::SetDtr(bool on) {
    return ModemIoctl(on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

bool SerialDevice::EnableKernelRs485(int delayAfterSendMs) {
    if (!fd_.Valid() || dead_) {
        return false;
    }
    serial_rs485 before{};
    if (::ioctl(fd_.Get(), TIOCGRS485, &before) != 0) {
        return false;
    }
    serial_rs485 rs485 = before;
    rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.delay_rts_before_send = 0;
    rs485.delay_rts_after_send = delayAfterSendMs > 0 ? static_cast<__u32>(delayAfterSendMs) : 0;
    if (::ioctl(fd_.Get(), TIOCSRS485, &rs485) != 0) {
        return false;
    }
    savedRs485_ = before;
    rs485Changed_ = true;
    return true;
}

bool SerialDevice::WriteAll(const std::uint8_t* data, std::size_t count,
                            std::chrono::steady_clock::time_point deadline) {
    if (!fd_.Valid() || dead_) {
        return false;
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_.Get(), data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            if (DeviceGoneError(errno)) {
                dead_ = true;
            }
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd pfd{fd_.Get(), POLLOUT, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            dead_ = true;  // hung up: nothing written now would ever arrive
            return false;
        }
    }
    return true;
}

void SerialDevice::Drain() {
    if (!fd_.Valid() || dead_) {
        return;
    }
    // Without flow control the port always empties, in the wire time of what was written.
    while (::tcdrain(fd_.Get()) != 0 && errno == EINTR) {
    }
}

void SerialDevice::DiscardInput() {
    if (fd_.Valid() && !dead_) {
        ::tcflush(fd_.Get(), TCIFLUSH);
    }
}

void SerialDevice::DiscardOutput() {
    if (fd_.Valid() && !dead_) {
        ::tcflush(fd_.Get(), TCOFLUSH);
    }
}

void SerialDevice::DiscardBoth() {
    if (fd_.Valid() && !dead_) {
        ::tcflush(fd_.Get(), TCIOFLUSH);
    }
}

bool SerialDevice::WaitForInput(std::chrono::steady_clock::time_point deadline) {
    const bool device = fd_.Valid() && !dead_;
    if (deadline <= std::chrono::steady_clock::now()) {
        // Only a look at the device; a pending wake stays for the next wait.
        pollfd fd{fd_.Get(), POLLIN, 0};
        if (!device || ::poll(&fd, 1, 0) <= 0 || fd.revents == 0) {
            return false;
        }
        hungUp_ = (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return true;
    }
    for (;;) {
        pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, device ? 2 : 1, PollTimeoutMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (fds[0].revents != 0) {
            wake_.Consume();
            return false;
        }
        if (device && fds[1].revents != 0) {
            hungUp_ = (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            return true;
        }
        if (ready == 0 && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

long SerialDevice::ReadAvailable(std::uint8_t* data, std::size_t capacity) {
    if (!fd_.Valid() || dead_) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(fd_.Get(), data, capacity);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // With VMIN and VTIME 0 an empty line reads 0 bytes, not EAGAIN; that is also what a
        // reader sees when a purge took the bytes that woke it. Whether the line hung up is for
        // poll() to say (POLLHUP), not for a read of nothing.
        if ((n == 0 || errno == EAGAIN) && !hungUp_) {
            return 0;
        }
        dead_ = true;  // EIO and the like, or nothing after a hang-up: the device is gone
        return -1;
    }
}

}  // namespace krn::platform
