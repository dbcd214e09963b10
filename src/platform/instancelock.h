// The single-instance lock: one copy of the program per user session. On Windows it is a named
// mutex; elsewhere a lock file in the user's runtime folder, taken over only from a copy that no
// longer runs. Either way it is released when its holder ends, however it ends.
//
// The copy that holds the lock takes documents from later starts (a double click on a file while
// the program runs): it listens on a channel of the user's own (a local socket in the runtime
// folder; a named pipe on Windows), a later start sends the file's path there and waits, within a
// bound, for the answer whether the running copy opened it.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QLockFile;

namespace krn::platform {

class InstanceLock {
public:
    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this copy now holds the lock; false when another copy holds it.
    bool TryLock();

    // Where the lock file of `name` lies (not used on Windows).
    static QString LockFilePath(const QString& name);

    // Opens a document for a later start: true when it opened, else false with the reason.
    using DocumentOpener = std::function<bool(const QString& path, QString* error)>;
    // The holder of the lock takes documents from later starts from now on; `open` runs on the
    // thread that called Listen, from its event loop. False with `error` when the channel cannot
    // be made (the program runs on, but later starts cannot hand over).
    bool Listen(DocumentOpener open, QString* error);
    // A later start: hands `path` to the copy that holds the lock of `name`. True when that copy
    // opened it; false with `error` when it did not, or did not answer within `timeoutMs`.
    static bool HandOver(const QString& name, const QString& path, int timeoutMs, QString* error);
    // The longest path a start hands over, in bytes of UTF-8.
    static constexpr int kMaxPathBytes = 4096;

private:
    // The requests and answers of the channel, one line each: "OPEN <path>", "OK" or
    // "ERR <reason>".
    static constexpr char kOpenRequest[] = "OPEN ";
    static constexpr char kOpened[] = "OK";
    static constexpr char kFailed[] = "ERR ";

    class Channel;
    QString name_;
#ifdef _WIN32
    void* mutex_ = nullptr;  // HANDLE
#else
    std::unique_ptr<QLockFile> file_;
#endif
    // Goes before the lock: a copy that takes the lock next makes its own channel.
    std::unique_ptr<Channel> channel_;
};

}  // namespace krn::platform
