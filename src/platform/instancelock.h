// The single-instance lock: one copy of the program per user session. On Windows it is a named
// mutex; elsewhere a lock file in the user's runtime folder, taken over only from a copy that no
// longer runs. Either way it is released when its holder ends, however it ends.
#pragma once

#include <QString>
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

private:
    QString name_;
#ifdef _WIN32
    void* mutex_ = nullptr;  // HANDLE
#else
    std::unique_ptr<QLockFile> file_;
#endif
};

}  // namespace krn::platform
