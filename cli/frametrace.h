// krnt20ctl --trace[=FILE]: one line for every frame of the run (time since the start, direction,
// the bytes in hex, then what they mean), written to stderr or FILE by a thread of its own, so that
// the link's thread only hands the frames over.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "link/framequeue.h"

namespace krncli {

class FrameTrace {
public:
    // Starts the trace to stderr (`path` empty) or to the file `path`, which is created or
    // emptied. nullptr, with the reason in `error`, when the file cannot be written.
    static std::unique_ptr<FrameTrace> Start(const QString& path, QString* error);
    // Writes the frames still queued, says how many were dropped, and closes the file.
    ~FrameTrace();
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // What the link hands its frames to.
    krn::IFrameObserver* Observer() { return &queue_; }
    // Writes the frames queued so far, from any thread: before a message of the tool's own on
    // stderr, so that it follows the frames that led to it.
    void Flush();

private:
    FrameTrace(std::FILE* out, bool ownsFile, QString name);
    void Run();

    krn::CFrameQueue queue_;
    std::FILE* out_;
    bool ownsFile_;
    QString name_;
    const std::int64_t originUs_;
    std::mutex writeMutex_;  // one reader of the queue at a time; guards writeFailed_
    bool writeFailed_ = false;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

}  // namespace krncli
