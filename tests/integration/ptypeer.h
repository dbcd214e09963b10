// A scripted far end of a pseudo-terminal for the serial tests: it holds the master side (and a
// slave descriptor of its own, so the line stays up while the program opens and closes it), reads
// the frames the program writes and answers with exactly the bytes and pauses a test asks for.
// Windows has no pseudo-terminals: there the far end is that of an in-memory line.
#pragma once

#ifdef _WIN32
#include "platform/memoryline.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

class PtyPeer {
public:
    struct Step {
        int delayMs;  // pause before these bytes
        QByteArray bytes;
    };

#ifdef _WIN32
    PtyPeer() : line_(krn::platform::MemoryLine::Create("peer")) {
        path_ = QString::fromStdString(line_->Path());
    }
    ~PtyPeer() {
        Join();
        CloseMaster();
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Valid() const {
        return line_ != nullptr;
    }
    QString SlavePath() const {
        return path_;
    }

    void Send(const QByteArray& bytes) {
        if (line_ != nullptr) {
            line_->ToProgram().Push(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size()));
        }
    }

    QByteArray ReadFrame(int timeoutMs = 5000) {
        QByteArray frame;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (line_ != nullptr &&
               (frame.isEmpty() || frame.size() < static_cast<std::uint8_t>(frame[0]))) {
            if (line_->FromProgram().WaitUntil(deadline) !=
                krn::platform::ByteQueue::Wait::kBytes) {
                break;
            }
            std::uint8_t c = 0;
            if (line_->FromProgram().Take(&c, 1) == 1) {
                frame.append(static_cast<char>(c));
            }
        }
        return frame;
    }
#else
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            path_ = QString::fromLocal8Bit(::ptsname(master_));
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios tio{};
            if (slave_ >= 0 && ::tcgetattr(slave_, &tio) == 0) {
                ::cfmakeraw(&tio);
                ::tcsetattr(slave_, TCSANOW, &tio);
            }
        }
    }
    ~PtyPeer() {
        Join();
        CloseMaster();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Valid() const {
        return master_ >= 0 && slave_ >= 0;
    }
    QString SlavePath() const {
        return path_;
    }

    void Send(const QByteArray& bytes) {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(master_, p, static_cast<size_t>(left));
            if (n <= 0) {
                return;
            }
            p += n;
            left -= n;
        }
    }

    // Reads one frame the program wrote (its first byte is its length), or what arrived before
    // `timeoutMs` passed.
    QByteArray ReadFrame(int timeoutMs = 5000) {
        QByteArray frame;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (frame.isEmpty() || frame.size() < static_cast<std::uint8_t>(frame[0])) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{master_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char c = 0;
            if (::read(master_, &c, 1) != 1) {
                break;
            }
            frame.append(c);
        }
        return frame;
    }
#endif

    // On a thread: waits for one frame, then plays `steps`. Request() holds the frame it saw.
    void Answer(QList<Step> steps) {
        AnswerFrames({std::move(steps)});
    }

    // On a thread: for each entry, waits for the next frame and plays its steps. Requests() holds
    // the frames seen.
    void AnswerFrames(QList<QList<Step>> perFrame) {
        Join();
        requests_.clear();
        thread_ = std::thread([this, perFrame = std::move(perFrame)] {
            for (const QList<Step>& steps : perFrame) {
                requests_.append(ReadFrame());
                for (const Step& s : steps) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
                    Send(s.bytes);
                }
            }
        });
    }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    QByteArray Request() const {
        return requests_.value(0);
    }
    QList<QByteArray> Requests() const {
        return requests_;
    }

#ifdef _WIN32
    void CloseMaster() {
        if (line_ != nullptr) {
            line_->CloseFarEnd();
            line_.reset();
        }
    }
#else
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
#endif

    // A reply frame: length, address byte, status, data, checksum.
    static QByteArray Reply(std::uint8_t status, const QByteArray& data, std::uint8_t address = 0) {
        QByteArray f;
        f.append(static_cast<char>(data.size() + 4));
        f.append(static_cast<char>(address));
        f.append(static_cast<char>(status));
        f.append(data);
        unsigned sum = 0;
        for (char c : f) {
            sum += static_cast<std::uint8_t>(c);
        }
        f.append(static_cast<char>(sum & 0xFF));
        return f;
    }

private:
#ifdef _WIN32
    std::shared_ptr<krn::platform::MemoryLine> line_;
#else
    int master_ = -1;
    int slave_ = -1;
#endif
    QString path_;
    std::thread thread_;
    QList<QByteArray> requests_;
};
