// A small file system of its own for tests of what a full or read-only disk does to a save: a
// tmpfs mounted on a fresh folder. Mounting needs root (as CI runs); elsewhere Why() says why
// there is none and the test skips. The files a test wants kept are put there first, then Fill()
// takes the rest of the space.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace krn::test {

class SmallFileSystem {
public:
    SmallFileSystem() {
#ifdef _WIN32
        why_ = QStringLiteral("no tmpfs on this system");
#else
        if (::geteuid() != 0) {
            why_ = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (!folder_.isValid()) {
            why_ = QStringLiteral("no temporary folder");
            return;
        }
        if (::mount("tmpfs", Native(folder_.path()).constData(), "tmpfs", 0, "size=64k") != 0) {
            why_ = QStringLiteral("cannot mount a tmpfs: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
#endif
    }
    ~SmallFileSystem() {
#ifndef _WIN32
        if (mounted_) {
            ::umount2(Native(folder_.path()).constData(), MNT_DETACH);
        }
#endif
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const {
        return mounted_;
    }
    QString Why() const {
        return why_;
    }
    QString Path() const {
        return folder_.path();
    }
    QString FilePath(const QString& name) const {
        return QDir(folder_.path()).filePath(name);
    }

    // Writes a file there (before Fill). False when it could not.
    bool Put(const QString& name, const QByteArray& bytes) const {
        QFile file(FilePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }

    // Takes every free byte with a filler file; true once the system says it is full.
    bool Fill() const {
#ifdef _WIN32
        return false;
#else
        const int fd = ::open(Native(FilePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const QByteArray chunk(512, 'f');
        int error = 0;
        while (error == 0) {
            if (::write(fd, chunk.constData(), static_cast<size_t>(chunk.size())) < 0) {
                error = errno;
            }
        }
        ::close(fd);
        return error == ENOSPC;
#endif
    }

    // Makes the file system read-only (after Put). False when it could not.
    bool MakeReadOnly() const {
#ifdef _WIN32
        return false;
#else
        return mounted_ && ::mount("tmpfs", Native(folder_.path()).constData(), "tmpfs",
                                   MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
#endif
    }

    // The names in the folder, hidden ones too (a temporary file left behind shows here).
    QStringList Names() const {
        return QDir(folder_.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    static QByteArray Native(const QString& path) {
        return QFile::encodeName(path);
    }

    QTemporaryDir folder_;
    bool mounted_ = false;
    QString why_;
};

}  // namespace krn::test
