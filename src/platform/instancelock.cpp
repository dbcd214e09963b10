#include "platform/instancelock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#endif

namespace krn::platform {

InstanceLock::InstanceLock(const QString& name) : name_(name) {}

QString InstanceLock::LockFilePath(const QString& name) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder + u'/' + name + QStringLiteral(".lock");
}

#ifdef _WIN32

InstanceLock::~InstanceLock() {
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

#else

InstanceLock::~InstanceLock() = default;

bool InstanceLock::TryLock() {
    if (file_ != nullptr) {
        return true;
    }
    auto file = std::make_unique<QLockFile>(LockFilePath(name_));
    // The lock lasts as long as this copy runs, however long that is; only the lock of a copy
    // that no longer runs is taken over.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) {
        return false;
    }
    file_ = std::move(file);
    return true;
}

#endif

}  // namespace krn::platform
