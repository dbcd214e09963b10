/*
 * Replaces a file's contents whole: the bytes go to a uniquely named hidden temporary file in the
 * target's folder, which is flushed, closed and then renamed over the target, so the target holds
 * either the old or the new content. A symbolic link is resolved first so the link itself stays.
 * Each failing step is turned into a Cause for the user-facing message plus a detail naming the
 * step and the system's own text. On POSIX an existing target that is not a regular file is
 * written in place instead. Once the temporary file exists, any failure before the rename deletes
 * it.
 */
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef _WIN32
#include <windows.h>
// Not in every compiler's headers; the system's code for an exceeded disk quota.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

#include <algorithm>

#include "platform/wintext.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace krn::platform {
namespace {

// The kinds of system failure the user is told about in words of their own.
enum class Cause {
    kNoSpace,
    kQuota,
    kNotPermitted,
    kReadOnly,
    kNoFolder,
    kIsFolder,
    kNameTooLong,
    kInUse,
    kDevice,
    kOther,
};

// Each known cause has fixed text; kOther, and any value the switch does not return for, fall
// through to the generic message carrying `code`.
QString CauseText(Cause cause, const QString& code) {
    switch (cause) {
        case Cause::kNoSpace:
            return QStringLiteral("ディスクの空き容量が足りません。");
        case Cause::kQuota:
            return QStringLiteral("ディスクの使用量が上限に達しています。");
        case Cause::kNotPermitted:
            return QStringLiteral("ファイルまたはフォルダへの書き込みが許可されていません。");
        case Cause::kReadOnly:
            return QStringLiteral("書き込みのできないドライブです。");
        case Cause::kNoFolder:
            return QStringLiteral("保存先のフォルダが見つかりません。");
        case Cause::kIsFolder:
            return QStringLiteral("同じ名前のフォルダがあります。");
        case Cause::kNameTooLong:
            return QStringLiteral("ファイル名が長すぎます。");
        case Cause::kInUse:
            return QStringLiteral("ファイルがほかのプログラムで使用中です。");
        case Cause::kDevice:
            return QStringLiteral("ディスクの読み書きでエラーが発生しました。");
        case Cause::kOther:
            break;
    }
    return QStringLiteral("システムエラー (%1) が発生しました。").arg(code);
}

// A name in the target's folder that no other file has yet: hidden, and not ending in the
// target's suffix, so that no listing of documents takes it for one.
QString TemporaryPath(const QFileInfo& target) {
    // The name is "." + file name + "." + a random 32-bit number as 8 zero-padded hex digits +
    // ".tmp", e.g. ".report.csv.0000a3f1.tmp". It is unique only by chance; callers create it
    // exclusively and retry on a clash.
    return target.dir().filePath(
        QStringLiteral(".%1.%2.tmp")
            .arg(target.fileName())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// The file a path stands for: a symbolic link is followed to the file it names, so that the link
// stays and its target gets the new content.
QString ResolvedTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) {
        return info.absoluteFilePath();
    }
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty when the link dangles; then the path the link names is used, so
    // the new file is created there.
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// Only name clashes are retried; any other creation error ends the attempts at once.
constexpr int kNameAttempts = 16;

#ifdef _WIN32

Cause CauseOf(DWORD code) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return Cause::kNoSpace;
        case ERROR_DISK_QUOTA_EXCEEDED:
            return Cause::kQuota;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return Cause::kNotPermitted;
        case ERROR_WRITE_PROTECT:
            return Cause::kReadOnly;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return Cause::kNoFolder;
        case ERROR_DIRECTORY:
            return Cause::kIsFolder;
        case ERROR_FILENAME_EXCED_RANGE:
            return Cause::kNameTooLong;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return Cause::kInUse;
        case ERROR_CRC:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return Cause::kDevice;
        default:
            return Cause::kOther;
    }
}

// Fills `failure` only when one is given and always returns false, so callers can return its
// result directly.
bool Fail(WriteFailure* failure, const char* step, DWORD code) {
    if (failure != nullptr) {
        failure->reason = CauseText(CauseOf(code), QString::number(code));
        failure->detail = QStringLiteral("%1: %2").arg(
            QLatin1String(step), QString::fromStdString(SystemErrorText(code)));
    }
    return false;
}

// Closes the handle it holds when it goes.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h) {
        Close();
        h_ = h;
    }
    bool Close() {
        // Closing an invalid handle counts as success, and the handle is forgotten even when
        // CloseHandle fails, so the destructor never closes it twice.
        const bool ok = !Valid() || ::CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

bool WriteAll(HANDLE h, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // At most 1 MiB (1 << 20) per call keeps the count within a DWORD; 3 MiB takes at least
        // three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
            return false;
        }
        // A successful write of zero bytes would loop forever; setting ERROR_WRITE_FAULT lets Fail
        // report it as a device error.
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

bool WriteFileSafelyImpl(const QString& path, QByteArrayView bytes, WriteFailure* failure) {
    const QFileInfo target(ResolvedTarget(path));
    const std::wstring targetName =
        QDir::toNativeSeparators(target.absoluteFilePath()).toStdWString();
    const DWORD attributes = ::GetFileAttributesW(targetName.c_str());
    // A missing target is not an error: the rename creates it. A folder and a read-only file are
    // refused before any temporary file is made.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return Fail(failure, "the name is a folder", ERROR_DIRECTORY);
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return Fail(failure, "the file is read-only", ERROR_ACCESS_DENIED);
        }
    }
    std::wstring tempName;
    Handle file(INVALID_HANDLE_VALUE);
    // CREATE_NEW fails with ERROR_FILE_EXISTS on a clash; share mode 0 keeps other programs out
    // while it is written.
    for (int attempt = 0; attempt < kNameAttempts && !file.Valid(); ++attempt) {
        tempName = QDir::toNativeSeparators(TemporaryPath(target)).toStdWString();
        file.Reset(::CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid() && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (!file.Valid()) {
        // The CreateFileW error is still the last error: Reset closes only an invalid handle here,
        // which makes no system call.
        return Fail(failure, "cannot create the temporary file", ::GetLastError());
    }
    // The error is taken before Close and DeleteFileW can change it, and the temporary file is
    // removed so no stray copy is left.
    auto discard = [&](const char* step) {
        const DWORD code = ::GetLastError();
        file.Close();
        ::DeleteFileW(tempName.c_str());
        return Fail(failure, step, code);
    };
    if (!WriteAll(file.Get(), bytes)) {
        return discard("cannot write the temporary file");
    }
    // The content reaches the disk before the rename, so the name never leads to data still held
    // only in cache.
    if (!::FlushFileBuffers(file.Get())) {
        return discard("cannot flush the temporary file");
    }
    if (!file.Close()) {
        return discard("cannot close the temporary file");
    }
    // MOVEFILE_REPLACE_EXISTING lets the move take an existing name; MOVEFILE_WRITE_THROUGH makes
    // the call return only once the move is on disk.
    if (!::MoveFileExW(tempName.c_str(), targetName.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return discard("cannot replace the file");
    }
    return true;
}

#else

Cause CauseOf(int error) {
    switch (error) {
        case ENOSPC:
            return Cause::kNoSpace;
        case EDQUOT:
            return Cause::kQuota;
        case EACCES:
        case EPERM:
            return Cause::kNotPermitted;
        case EROFS:
            return Cause::kReadOnly;
        case ENOENT:
        case ENOTDIR:
            return Cause::kNoFolder;
        case EISDIR:
            return Cause::kIsFolder;
        case ENAMETOOLONG:
            return Cause::kNameTooLong;
        case ETXTBSY:
        case EBUSY:
            return Cause::kInUse;
        case EIO:
            return Cause::kDevice;
        default:
            return Cause::kOther;
    }
}

// Fills `failure` only when given, with strerror's text read in the local 8-bit encoding; always
// returns false.
bool Fail(WriteFailure* failure, const char* step, int error) {
    if (failure != nullptr) {
        failure->reason = CauseText(CauseOf(error), QString::number(error));
        failure->detail = QStringLiteral("%1: %2").arg(
            QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)));
    }
    return false;
}

// Closes the descriptor it holds when it goes.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // Closes now; false (errno set) when the system reports a failure a later read would see.
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        const int rc = ::close(fd_);
        fd_ = -1;
        // The descriptor is forgotten whatever close returns, so it is never closed a second time;
        // EINTR counts as closed.
        return rc == 0 || errno == EINTR;
    }

private:
    int fd_ = -1;
};

// write may take fewer bytes than asked, so the loop resumes from `done`; EINTR retries, and a
// zero return sets EIO instead of looping forever.
bool WriteAll(int fd, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// A device, a pipe or the like has no content to keep and cannot be renamed over: it is written
// straight, with every write checked.
bool WriteStraight(const QByteArray& name, QByteArrayView bytes, WriteFailure* failure) {
    Descriptor fd;
    // No O_CREAT or O_TRUNC: the target already exists and is only written to, and O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    fd.Reset(::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        return Fail(failure, "cannot open the file", errno);
    }
    if (!WriteAll(fd.Get(), bytes)) {
        return Fail(failure, "cannot write the file", errno);
    }
    if (!fd.Close()) {
        return Fail(failure, "cannot close the file", errno);
    }
    return true;
}

bool WriteFileSafelyImpl(const QString& path, QByteArrayView bytes, WriteFailure* failure) {
    const QFileInfo target(ResolvedTarget(path));
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    struct stat existing {};
    // stat follows links, though the target has already been resolved; a failed stat is treated as
    // a missing target.
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return Fail(failure, "the name is a folder", EISDIR);
        }
        if (!S_ISREG(existing.st_mode)) {
            return WriteStraight(targetName, bytes, failure);
        }
        // Renaming would replace a file the user may not write: refuse as opening it would.
        if (::access(targetName.constData(), W_OK) != 0) {
            return Fail(failure, "the file may not be written", errno);
        }
    }

    QByteArray tempName;
    Descriptor fd;
    for (int attempt = 0; attempt < kNameAttempts && fd.Get() < 0; ++attempt) {
        tempName = QFile::encodeName(TemporaryPath(target));
        // 0666 less the umask, as a new file gets; an existing file's mode is copied below.
        fd.Reset(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.Get() < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd.Get() < 0) {
        return Fail(failure, "cannot create the temporary file", errno);
    }
    auto discard = [&](const char* step) {
        const int error = errno;
        fd.Close();
        ::unlink(tempName.constData());
        return Fail(failure, step, error);
    };
    // Masking with 07777 copies the permission bits together with setuid, setgid and sticky, and
    // leaves out the file-type bits.
    if (exists && ::fchmod(fd.Get(), existing.st_mode & 07777) != 0) {
        return discard("cannot give the temporary file the file's permissions");
    }
    if (!WriteAll(fd.Get(), bytes)) {
        return discard("cannot write the temporary file");
    }
    // Synced before the rename, so the name never leads to content not yet on disk.
    if (::fsync(fd.Get()) != 0) {
        return discard("cannot flush the temporary file");
    }
    if (!fd.Close()) {
        return discard("cannot close the temporary file");
    }
    // Both names are in one folder, so rename replaces the target in a single step.
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        return discard("cannot replace the file");
    }
    // The rename is on disk only once the folder is; file systems that cannot sync a folder say
    // EINVAL and keep it anyway.
    Descriptor folder;
    folder.Reset(::open(QFile::encodeName(target.absolutePath()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened skips the sync and counts as success; after the rename
    // nothing is left to discard.
    if (folder.Get() >= 0 && ::fsync(folder.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return Fail(failure, "the file was replaced but its folder could not be synced", errno);
    }
    return true;
}

#endif

}  // namespace

// The implementation is chosen at compile time; `failure` may be null when the caller needs only
// the result.
bool WriteFileSafely(const QString& path, QByteArrayView bytes, WriteFailure* failure) {
    return WriteFileSafelyImpl(path, bytes, failure);
}

}  // namespace krn::platform
