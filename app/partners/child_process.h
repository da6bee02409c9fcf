// A program the partners started: a headless agent or a game stand-in. It runs
// in a process group of its own (the terminal's Ctrl+C reaches only the
// partners program, which then ends its children in order), with its output
// in a file, and it is told to end (SIGTERM) should the thread that started it
// ever go without stopping it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace partners {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(STOP_GRACE_MS); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // How long Stop waits after SIGTERM before SIGKILL, in ms: an agent ends
    // its session and threads in well under a second.
    static constexpr int STOP_GRACE_MS = 8000;

    // Starts argv[0] (a path) in `folder` with exactly `env`; standard output
    // and error are appended to `logPath`. False (with `error`) when it could
    // not start.
    [[nodiscard]] bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& folder, const std::string& logPath, std::string& error);

    [[nodiscard]] bool Running();
    // Waits up to `ms` for the end; the exit code (128 + signal when killed),
    // or -1 while it still runs.
    int WaitExit(int ms);
    // SIGTERM to its group, SIGKILL after `graceMs`; the exit code, or -1
    // when nothing was running.
    int Stop(int graceMs);
    [[nodiscard]] pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

} // namespace partners
