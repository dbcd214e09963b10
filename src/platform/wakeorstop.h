// What a command-line loop waits for: a wake-up from another thread (a message arrived), or the
// user's request to stop (Ctrl+C, or a termination request), or its own time limit.
#pragma once

namespace krn::platform {

class WakeOrStop {
public:
    // Construct it on the main thread before any other thread starts: on POSIX the stop signals
    // are blocked there (the threads started later inherit that) and read from a descriptor.
    WakeOrStop();
    ~WakeOrStop();
    WakeOrStop(const WakeOrStop&) = delete;
    WakeOrStop& operator=(const WakeOrStop&) = delete;

    bool Valid() const;
    // Any thread.
    void Wake();

    enum class Result { kWoken, kStop, kTimeout };
    // Waits at most `timeoutMs` (-1: until woken or stopped). A wake-up is used up by the wait
    // it ends; a stop request stays.
    Result Wait(int timeoutMs);

private:
#ifdef _WIN32
    void* wake_ = nullptr;  // HANDLE of an auto-reset event
#else
    int wake_ = -1;     // eventfd
    int signals_ = -1;  // signalfd for SIGINT and SIGTERM
#endif
};

}  // namespace krn::platform
