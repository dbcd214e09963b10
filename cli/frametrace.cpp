/*
 * Traces each frame the link reports: the link's thread only hands frames to a CFrameQueue, and a
 * writer thread of the trace's own turns them into lines. Start picks stderr or a file, and the
 * constructor fixes the time origin and starts the writer. The writer waits on the queue up to 50
 * ms at a time, then calls Flush. Flush may also be called from other threads; writeMutex_ lets
 * only one of them drain and write at a time. The destructor stops and joins the writer, writes
 * what is left, reports dropped frames and closes an owned file.
 */
#include "frametrace.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "link/framedecoder.h"

namespace krncli {
namespace {

// The writer looks at the queue at least this often, whether or not it was woken.
constexpr std::chrono::milliseconds kWriterSlice{50};

}  // namespace

// An empty path means stderr, which is not owned and so is never closed by the destructor.
std::unique_ptr<FrameTrace> FrameTrace::Start(const QString& path, QString* error) {
    if (path.isEmpty()) {
        return std::unique_ptr<FrameTrace>(new FrameTrace(stderr, false, QStringLiteral("stderr")));
    }
    // Mode "w" creates the file or empties an existing one; encodeName gives the path in the file
    // system's encoding.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (file == nullptr) {
        *error = QStringLiteral("cannot write the trace to %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return std::unique_ptr<FrameTrace>(new FrameTrace(file, true, path));
}

// The writer thread starts in the body, after every member it reads is initialized; originUs_ is
// the zero point of every line's time.
FrameTrace::FrameTrace(std::FILE* out, bool ownsFile, QString name)
    : out_(out), ownsFile_(ownsFile), name_(std::move(name)), originUs_(krn::FrameClockMicros()) {
    writer_ = std::thread(&FrameTrace::Run, this);
}

// Wake spares the writer the rest of its 50 ms wait; after the join, a last Flush on this thread
// catches frames queued after the writer's final pass.
FrameTrace::~FrameTrace() {
    stop_.store(true);
    queue_.Wake();
    writer_.join();
    Flush();
    if (const std::uint64_t dropped = queue_.Dropped(); dropped > 0) {
        std::fprintf(out_, "(%llu frames not traced: the trace fell behind the link)\n",
                     static_cast<unsigned long long>(dropped));
    }
    if (std::fflush(out_) != 0) {
        writeFailed_ = true;
    }
    if (ownsFile_ && std::fclose(out_) != 0) {
        writeFailed_ = true;
    }
    if (writeFailed_) {
        std::fprintf(stderr, "krnt20ctl: writing the trace to %s failed\n",
                     name_.toUtf8().constData());
    }
}

void FrameTrace::Run() {
    while (!stop_.load()) {
        queue_.WaitForFrames(std::chrono::steady_clock::now() + kWriterSlice);
        Flush();
    }
}

// A failed write is only remembered here and reported once, at destruction; fflush after each
// batch keeps the lines ahead of the tool's own messages.
void FrameTrace::Flush() {
    std::lock_guard lock(writeMutex_);
    std::vector<krn::FrameEvent> frames;
    if (queue_.Take(&frames) == 0) {
        return;
    }
    for (const krn::FrameEvent& frame : frames) {
        const QByteArray line = krn::TraceLine(frame, originUs_).toUtf8() + '\n';
        if (std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out_) !=
            static_cast<std::size_t>(line.size())) {
            writeFailed_ = true;
        }
    }
    std::fflush(out_);
}

}  // namespace krncli
