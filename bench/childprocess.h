// Programs a benchmark starts beside itself (krnt20-sim, krnt20ctl), so that their work is not
// counted as the benchmark's own, and the benchmark's own CPU time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchkit {

inline double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU seconds this process has used, user and system together.
inline double OwnCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// A program with its standard output thrown away (and its errors, when `quiet`); ended with
// SIGINT when it goes, unless it has ended already.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args, bool quiet = false) {
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits for its end: the CPU seconds it used, -1 when it was not running.
    double Wait() {
        if (pid_ <= 0) {
            return -1;
        }
        int status = 0;
        rusage u{};
        ::wait4(pid_, &status, 0, &u);
        pid_ = -1;
        return Seconds(u.ru_utime) + Seconds(u.ru_stime);
    }

private:
    pid_t pid_ = -1;
};

// krnt20-sim (`program`) with a controller at `address`, its serial port reached through the
// symbolic link `link`; `extra` are further options. Nothing when it did not start or its port
// did not appear within 10 s.
inline std::unique_ptr<ChildProcess> StartSim(const QString& program, const QString& link,
                                              int address, std::vector<std::string> extra = {},
                                              bool quiet = false) {
    std::vector<std::string> args = {program.toStdString(), "--address", std::to_string(address),
                                     "--link", link.toStdString()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<ChildProcess>(std::move(args), quiet);
    // The port appears once the child has opened its pseudo-terminal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat st {};
    while (sim->Started() && std::chrono::steady_clock::now() < deadline) {
        if (::stat(link.toLocal8Bit().constData(), &st) == 0) {
            return sim;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

}  // namespace benchkit
