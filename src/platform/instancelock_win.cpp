// The single-instance lock on Windows (a named mutex of the session) and the named pipe on which
// the copy that holds it takes documents from later starts.
#include "platform/instancelock.h"

#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wintext.h"

namespace krn::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the running copy gives a later start, once connected, to send its request and to take
// the answer: the start writes at once, so this bounds only a start that hangs.
constexpr int kServeMs = 2000;
// How long a request waits for the thread that listens to open its document.
constexpr int kOpenMs = 10000;
// After a connection that failed before it was served, the listener waits this long before it
// takes the next one, so that a pipe that keeps failing does not keep it spinning.
constexpr DWORD kRetryMs = 200;
// The longest single wait: a longer one is made of several.
constexpr DWORD kLongestWaitMs = 60000;
constexpr int kMaxLine = InstanceLock::kMaxPathBytes + 64;

// One Win32 handle that closes itself.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    OwnedHandle& operator=(OwnedHandle&&) = delete;

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

DWORD MillisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left < static_cast<long long>(kLongestWaitMs) ? static_cast<DWORD>(left)
                                                         : kLongestWaitMs;
}

QString SystemError(const char* what, DWORD code) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromStdString(SystemErrorText(code)));
}

// The SID of the user this copy runs for, as text; empty when it cannot be read.
std::wstring UserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return {};
    }
    const OwnedHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) {
        return {};
    }
    // Allocated as a whole, so that the structure at its start is aligned.
    std::vector<std::max_align_t> buffer(size / sizeof(std::max_align_t) + 1);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) {
        return {};
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
                                  &text)) {
        return {};
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// The pipe of `name`: the user's own, in the user's session (as the lock is one per session).
// Empty when the user cannot be told.
std::wstring PipeName(const QString& name, const std::wstring& sid) {
    if (sid.empty()) {
        return {};
    }
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + name.toStdWString() + L'-' + sid + L'-' + std::to_wstring(session);
}

// Waits for the overlapped operation of `overlapped` on `pipe` until `deadline` or until `stop`
// (none when null) is set. When it has not completed by then it is cancelled and its end waited
// for, so that its OVERLAPPED and buffer may go: a cancelled pipe operation ends at once.
bool Finish(HANDLE pipe, OVERLAPPED* overlapped, DWORD* moved, HANDLE stop,
            Clock::time_point deadline) {
    const HANDLE events[2] = {overlapped->hEvent, stop};
    DWORD waited = WAIT_TIMEOUT;
    do {
        waited =
            ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, events, FALSE, MillisLeft(deadline));
    } while (waited == WAIT_TIMEOUT && Clock::now() < deadline);
    if (waited != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, overlapped);
        ::GetOverlappedResult(pipe, overlapped, moved, TRUE);
        return false;
    }
    return ::GetOverlappedResult(pipe, overlapped, moved, FALSE) != 0;
}

// One overlapped read (into `in`) or write (of `out`), bounded as Finish is.
bool Transfer(HANDLE pipe, const char* out, char* in, DWORD size, DWORD* moved, HANDLE event,
              HANDLE stop, Clock::time_point deadline) {
    *moved = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ::ResetEvent(event);
    const BOOL started = out != nullptr ? ::WriteFile(pipe, out, size, nullptr, &overlapped)
                                        : ::ReadFile(pipe, in, size, nullptr, &overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    return Finish(pipe, &overlapped, moved, stop, deadline);
}

// One line (without its newline) within `deadline`; false on timeout, a closed or failed
// connection, or a line longer than any request or answer can be.
bool ReadLine(HANDLE pipe, HANDLE event, HANDLE stop, Clock::time_point deadline,
              QByteArray* line) {
    line->clear();
    for (;;) {
        if (const qsizetype end = line->indexOf('\n'); end >= 0) {
            line->truncate(end);
            return true;
        }
        if (line->size() > kMaxLine) {
            return false;
        }
        char buffer[512];
        DWORD got = 0;
        if (!Transfer(pipe, nullptr, buffer, sizeof buffer, &got, event, stop, deadline) ||
            got == 0) {
            return false;
        }
        line->append(buffer, static_cast<qsizetype>(got));
    }
}

bool WriteAll(HANDLE pipe, HANDLE event, HANDLE stop, const QByteArray& data,
              Clock::time_point deadline) {
    qsizetype done = 0;
    while (done < data.size()) {
        DWORD put = 0;
        if (!Transfer(pipe, data.constData() + done, nullptr,
                      static_cast<DWORD>(data.size() - done), &put, event, stop, deadline) ||
            put == 0) {
            return false;
        }
        done += static_cast<qsizetype>(put);
    }
    return true;
}

// Waits for a later start to connect to `pipe`; false when stopped or when the connection failed.
bool Accept(HANDLE pipe, HANDLE event, HANDLE stop) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ::ResetEvent(event);
    if (::ConnectNamedPipe(pipe, &overlapped)) {
        return true;
    }
    switch (::GetLastError()) {
        case ERROR_PIPE_CONNECTED:
            return true;
        case ERROR_IO_PENDING: {
            DWORD unused = 0;
            return Finish(pipe, &overlapped, &unused, stop, Clock::time_point::max());
        }
        default:
            return false;
    }
}

}  // namespace

// The pipe of the running copy and the thread that listens on it. A request is handed to the
// thread that called Listen through its event loop; the listener waits, within a bound, for the
// answer. One start is served at a time; the next waits for the pipe.
class InstanceLock::Channel {
public:
    Channel(OwnedHandle pipe, OwnedHandle stop, OwnedHandle io, DocumentOpener open)
        : pipe_(std::move(pipe)),
          stop_(std::move(stop)),
          io_(std::move(io)),
          open_(std::move(open)),
          thread_([this] { Run(); }) {}
    // On the thread that called Listen: a request still queued there goes with the receiver.
    ~Channel() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        answered_.notify_all();
        ::SetEvent(stop_.Get());
        thread_.join();
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

private:
    // One document on its way to the thread that called Listen and back; guarded by mutex_.
    struct Request {
        QString path;
        bool claimed = false;  // that thread has begun to open it, or the listener gave it up
        bool done = false;
        bool opened = false;
        QString error;
    };

    void Run() {
        while (!stopping_) {
            if (Accept(pipe_.Get(), io_.Get(), stop_.Get())) {
                Serve();
            } else if (!stopping_) {
                // A start that came and went before it was seen, or a pipe that fails.
                ::WaitForSingleObject(stop_.Get(), kRetryMs);
            }
            ::DisconnectNamedPipe(pipe_.Get());
        }
    }

    void Serve() {
        QByteArray line;
        if (!ReadLine(pipe_.Get(), io_.Get(), stop_.Get(),
                      Clock::now() + std::chrono::milliseconds(kServeMs), &line) ||
            !line.startsWith(kOpenRequest)) {
            return;
        }
        const QString path =
            QString::fromUtf8(line.mid(static_cast<qsizetype>(std::strlen(kOpenRequest))));
        QString error;
        const bool opened = !path.isEmpty() && Open(path, &error);
        const QByteArray answer =
            opened ? QByteArray(kOpened) : QByteArray(kFailed) + error.toUtf8().replace('\n', ' ');
        if (!WriteAll(pipe_.Get(), io_.Get(), stop_.Get(), answer + '\n',
                      Clock::now() + std::chrono::milliseconds(kServeMs))) {
            return;
        }
        // Disconnecting drops what the start has not read yet: wait until it closes its end.
        char rest = 0;
        DWORD unused = 0;
        Transfer(pipe_.Get(), nullptr, &rest, 1, &unused, io_.Get(), stop_.Get(),
                 Clock::now() + std::chrono::milliseconds(kServeMs));
    }

    // On the listener: has the thread that called Listen open `path`, and waits for its answer.
    bool Open(const QString& path, QString* error) {
        auto request = std::make_shared<Request>();
        request->path = path;
        QMetaObject::invokeMethod(
            &receiver_, [this, request] { Answer(*request); }, Qt::QueuedConnection);
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, std::chrono::milliseconds(kOpenMs),
                           [&] { return request->done || stopping_; });
        if (request->done) {
            *error = request->error;
            return request->opened;
        }
        const bool begun = request->claimed;
        // Not begun yet: it is not opened later either, once the start has been told no.
        request->claimed = true;
        *error =
            stopping_ ? QStringLiteral("the running copy is closing")
            : begun
                ? QStringLiteral("the running copy did not open it within %1 s").arg(kOpenMs / 1000)
                : QStringLiteral("the running copy is busy");
        return false;
    }

    // On the thread that called Listen.
    void Answer(Request& request) {
        {
            const std::lock_guard lock(mutex_);
            if (request.claimed || stopping_) {
                return;
            }
            request.claimed = true;
        }
        QString error;
        const bool opened = open_(request.path, &error);
        {
            const std::lock_guard lock(mutex_);
            request.opened = opened;
            request.error = error;
            request.done = true;
        }
        answered_.notify_all();
    }

    OwnedHandle pipe_;
    OwnedHandle stop_;  // manual reset: set once, when the channel goes
    OwnedHandle io_;    // manual reset: the listener's overlapped operation
    DocumentOpener open_;
    QObject receiver_;  // lives on the thread that called Listen
    std::mutex mutex_;
    std::condition_variable answered_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;  // last: it starts once everything it uses is there
};

InstanceLock::InstanceLock(const QString& name) : name_(name) {}

bool InstanceLock::Listen(DocumentOpener open, QString* error) {
    if (channel_ != nullptr) {
        return true;
    }
    if (mutex_ == nullptr) {
        *error = QStringLiteral("this copy does not hold the lock");
        return false;
    }
    const std::wstring sid = UserSid();
    const std::wstring name = PipeName(name_, sid);
    if (name.empty()) {
        *error = SystemError("the user's account", ::GetLastError());
        return false;
    }
    // The user alone may connect; no other instance of the pipe may be made while this one is.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring access = L"D:P(A;;GA;;;" + sid + L')';
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        *error =
            SystemError("ConvertStringSecurityDescriptorToSecurityDescriptor", ::GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    OwnedHandle pipe(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kMaxLine,
        kMaxLine, 0, &attributes));
    const DWORD code = ::GetLastError();
    ::LocalFree(descriptor);
    if (!pipe.Valid()) {
        *error = SystemError("CreateNamedPipe", code);
        return false;
    }
    OwnedHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle io(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop.Valid() || !io.Valid()) {
        *error = SystemError("CreateEvent", ::GetLastError());
        return false;
    }
    channel_ =
        std::make_unique<Channel>(std::move(pipe), std::move(stop), std::move(io), std::move(open));
    return true;
}

bool InstanceLock::HandOver(const QString& name, const QString& path, int timeoutMs,
                            QString* error) {
    const QByteArray file = path.toUtf8();
    if (file.isEmpty() || file.size() > kMaxPathBytes || file.contains('\n')) {
        *error = QStringLiteral("the path cannot be handed over: %1").arg(path);
        return false;
    }
    const std::wstring channel = PipeName(name, UserSid());
    if (channel.empty()) {
        *error = SystemError("the user's account", ::GetLastError());
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const QString late =
        QStringLiteral("the running copy did not answer within %1 s").arg(timeoutMs / 1000.0);
    const QString none = QStringLiteral("the running copy takes no documents");
    OwnedHandle pipe;
    for (;;) {
        // The running copy may know who asks, but cannot act as this user.
        pipe.Reset(::CreateFileW(
            channel.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.Valid()) {
            break;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            *error = none;
            return false;
        }
        if (code != ERROR_PIPE_BUSY) {
            *error = SystemError("CreateFile", code);
            return false;
        }
        // Another start is being served: wait for the pipe to be free again.
        const DWORD left = MillisLeft(deadline);
        if (left == 0) {
            *error = late;
            return false;
        }
        if (!::WaitNamedPipeW(channel.c_str(), left)) {
            const DWORD waited = ::GetLastError();
            if (waited == ERROR_FILE_NOT_FOUND) {
                *error = none;
                return false;
            }
            if (Clock::now() >= deadline) {
                *error = late;
                return false;
            }
        }
    }
    const OwnedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.Valid()) {
        *error = SystemError("CreateEvent", ::GetLastError());
        return false;
    }
    // This start was the user's last action: the running copy may bring its window to the front.
    if (ULONG server = 0; ::GetNamedPipeServerProcessId(pipe.Get(), &server) && server != 0) {
        ::AllowSetForegroundWindow(server);
    }
    QByteArray answer;
    if (!WriteAll(pipe.Get(), event.Get(), nullptr, kOpenRequest + file + '\n', deadline) ||
        !ReadLine(pipe.Get(), event.Get(), nullptr, deadline, &answer)) {
        *error = late;
        return false;
    }
    if (answer == kOpened) {
        return true;
    }
    *error = answer.startsWith(kFailed)
                 ? QString::fromUtf8(answer.mid(static_cast<qsizetype>(std::strlen(kFailed))))
                 : QStringLiteral("the running copy gave no answer it knows");
    return false;
}

InstanceLock::~InstanceLock() {
    // The pipe goes before the lock: a copy that takes the lock next makes its own pipe.
    channel_.reset();
    if (mutex_ != nullptr) {
        ::ReleaseMutex(mutex_);
        ::CloseHandle(mutex_);
    }
}

bool InstanceLock::TryLock() {
    if (mutex_ != nullptr) {
        return true;
    }
    // The mutex lives in the session's namespace: each signed-in user runs one copy.
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name_.utf16()));
    if (mutex == nullptr) {
        return false;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    mutex_ = mutex;
    return true;
}

}  // namespace krn::platform
