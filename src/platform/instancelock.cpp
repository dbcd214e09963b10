/*
 * Implements the single-instance lock and document hand-over outside Windows. TryLock takes a
 * QLockFile in the runtime folder. Listen, which needs that lock, binds a Unix stream socket
 * beside it; its Channel accepts connections from the event loop. HandOver, run by a later start,
 * connects, sends one "OPEN <path>" line and reads one answer line. Both sides use non-blocking
 * descriptors with poll and a deadline, so neither waits past its bound.
 */
#include "platform/instancelock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <cstring>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#endif

namespace krn::platform {

QString InstanceLock::LockFilePath(const QString& name) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the temp folder is used; ChannelPath falls back the same way, so
    // the lock file and socket lie in one folder.
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder + u'/' + name + QStringLiteral(".lock");
}

#ifndef _WIN32

namespace {

using Clock = std::chrono::steady_clock;

// How long the running copy gives a later start, once connected, to send its request and to take
// the answer: the start writes at once, so this bounds only a start that hangs.
constexpr int kServeMs = 2000;

QString ChannelPath(const QString& name) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder + u'/' + name + QStringLiteral(".sock");
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The path must be non-empty and shorter than sun_path, so the zeroed address keeps a terminating
// null.
bool ToAddress(const QByteArray& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Clamped to zero once the deadline has passed, so a late call polls once without blocking.
int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, MillisLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // POLLHUP counts as ready so that the following read or send sees the closed peer and
        // fails at once instead of waiting out the deadline.
        return ready > 0 && (p.revents & (events | POLLHUP)) != 0;
    }
}

// One line (without its newline) within `deadline`; false on timeout, a closed or failed
// connection, or a line longer than any request or answer can be.
bool ReadLine(int fd, Clock::time_point deadline, QByteArray* line) {
    // A line that grows past this limit ends the read. The longest valid request is "OPEN ",
    // kMaxPathBytes of path and a newline.
    constexpr int kMaxLine = InstanceLock::kMaxPathBytes + 64;
    line->clear();
    for (;;) {
        // Bytes after the newline are dropped: each connection carries one line each way.
        if (const qsizetype end = line->indexOf('\n'); end >= 0) {
            line->truncate(end);
            return true;
        }
        if (line->size() > kMaxLine || !WaitFor(fd, POLLIN, deadline)) {
            return false;
        }
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A non-blocking read may still find nothing after poll; the loop polls again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero bytes means the peer closed before a whole line came.
        if (got <= 0) {
            return false;
        }
        line->append(buffer, got);
    }
}

bool WriteAll(int fd, const QByteArray& data, Clock::time_point deadline) {
    qsizetype done = 0;
    while (done < data.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) {
            return false;
        }
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t put = ::send(fd, data.constData() + done,
                                   static_cast<std::size_t>(data.size() - done), MSG_NOSIGNAL);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += put;
    }
    return true;
}

// Reads errno, so it must be called right after the failing call.
QString SystemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

// The listening socket of the running copy and its notifier; the socket file goes with it.
class InstanceLock::Channel {
public:
    Channel(int fd, QByteArray path, DocumentOpener open)
        : fd_(fd),
          path_(std::move(path)),
          open_(std::move(open)),
          notifier_(fd, QSocketNotifier::Read) {
        // Each activation serves one waiting connection on the thread whose event loop runs the
        // notifier.
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Serve(); });
    }
    ~Channel() {
        // The notifier is disabled before its descriptor closes. Removing the socket file makes a
        // later start's connect fail with ENOENT.
        notifier_.setEnabled(false);
        ::close(fd_);
        ::unlink(path_.constData());
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

private:
    void Serve() {
        // Descriptor closes the connection on every return; a failed accept just waits for the
        // next activation.
        const Descriptor client(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client.Get() < 0) {
            return;
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kServeMs);
        QByteArray line;
        // A line that is not a request gets no answer; the start then sees the connection close.
        if (!ReadLine(client.Get(), deadline, &line) || !line.startsWith(kOpenRequest)) {
            return;
        }
        const QString path =
            QString::fromUtf8(line.mid(static_cast<qsizetype>(std::strlen(kOpenRequest))));
        QString error;
        // No second request is taken while this one opens its document.
        notifier_.setEnabled(false);
        // An empty path is refused without calling the opener and answered "ERR " with an empty
        // reason.
        const bool opened = !path.isEmpty() && open_(path, &error);
        notifier_.setEnabled(true);
        QByteArray answer =
            opened ? QByteArray(kOpened) : QByteArray(kFailed) + error.toUtf8().replace('\n', ' ');
        // The write gets a fresh bound, since the opener may have taken longer than kServeMs; a
        // failed write is ignored.
        WriteAll(client.Get(), answer + '\n', Clock::now() + std::chrono::milliseconds(kServeMs));
    }

    int fd_;
    QByteArray path_;
    DocumentOpener open_;
    QSocketNotifier notifier_;
};

InstanceLock::InstanceLock(const QString& name) : name_(name) {}

bool InstanceLock::Listen(DocumentOpener open, QString* error) {
    // A second call once listening succeeds without doing anything.
    if (channel_ != nullptr) {
        return true;
    }
    if (file_ == nullptr) {
        *error = QStringLiteral("this copy does not hold the lock");
        return false;
    }
    const QByteArray path = QFile::encodeName(ChannelPath(name_));
    sockaddr_un address;
    if (!ToAddress(path, &address)) {
        *error = QStringLiteral("the channel's path is too long: %1").arg(QFile::decodeName(path));
        return false;
    }
    // Descriptor closes this socket on every return, success included, which is why the Channel
    // gets a dup of it.
    auto fd = std::make_unique<Descriptor>(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd->Get() < 0) {
        *error = SystemError("socket");
        return false;
    }
    // A channel left behind belongs to a copy that no longer runs: this copy holds the lock.
    ::unlink(path.constData());
    if (::bind(fd->Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = SystemError("bind");
        return false;
    }
    // The runtime folder is the user's own; the channel is too.
    ::chmod(path.constData(), S_IRUSR | S_IWUSR);
    // Starts beyond four waiting connections may fail to connect. On failure here the bound socket
    // file is removed again.
    if (::listen(fd->Get(), 4) != 0) {
        *error = SystemError("listen");
        ::unlink(path.constData());
        return false;
    }
    const int listening = ::dup(fd->Get());
    if (listening < 0) {
        *error = SystemError("dup");
        ::unlink(path.constData());
        return false;
    }
    channel_ = std::make_unique<Channel>(listening, path, std::move(open));
    return true;
}

bool InstanceLock::HandOver(const QString& name, const QString& path, int timeoutMs,
                            QString* error) {
    const QByteArray file = path.toUtf8();
    // The path must fit one request line, under the same bound the running copy reads with.
    if (file.isEmpty() || file.size() > kMaxPathBytes || file.contains('\n')) {
        *error = QStringLiteral("the path cannot be handed over: %1").arg(path);
        return false;
    }
    const QByteArray channel = QFile::encodeName(ChannelPath(name));
    sockaddr_un address;
    if (!ToAddress(channel, &address)) {
        *error =
            QStringLiteral("the channel's path is too long: %1").arg(QFile::decodeName(channel));
        return false;
    }
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0) {
        *error = SystemError("socket");
        return false;
    }
    // ENOENT means no socket file. ECONNREFUSED means a file nobody listens on, as a copy that
    // ended without removing it leaves. Both read as no copy taking documents.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = errno == ENOENT || errno == ECONNREFUSED
                     ? QStringLiteral("the running copy takes no documents")
                     : SystemError("connect");
        return false;
    }
    // One deadline covers the request, the running copy's opening of the document and the answer.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray answer;
    if (!WriteAll(fd.Get(), kOpenRequest + file + '\n', deadline) ||
        !ReadLine(fd.Get(), deadline, &answer)) {
        *error =
            QStringLiteral("the running copy did not answer within %1 s").arg(timeoutMs / 1000.0);
        return false;
    }
    // Only an exact "OK" is success; "ERR " carries the reason after it, and any other line is
    // reported as unknown.
    if (answer == kOpened) {
        return true;
    }
    *error = answer.startsWith(kFailed)
                 ? QString::fromUtf8(answer.mid(static_cast<qsizetype>(std::strlen(kFailed))))
                 : QStringLiteral("the running copy gave no answer it knows");
    return false;
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::TryLock() {
    if (file_ != nullptr) {
        return true;
    }
    auto file = std::make_unique<QLockFile>(LockFilePath(name_));
    // The lock lasts as long as this copy runs, however long that is; only the lock of a copy
    // that no longer runs is taken over.
    file->setStaleLockTime(0);
    // tryLock(0) does not wait: a lock held by a running copy fails at once.
    if (!file->tryLock(0)) {
        return false;
    }
    // Held until the InstanceLock is destroyed; later calls return true without touching the file.
    file_ = std::move(file);
    return true;
}

#endif

}  // namespace krn::platform
