// Child processes for the multi-process tests: started with posix_spawn (safe
// in a threaded test binary), with extra environment, their output read line
// by line under a deadline, and always stopped in bounded time.
#pragma once

#include "tests/support/poll.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

// One budget for whatever an end-to-end test waits for (a window, a row, a
// log line, a server that answers), so a slow machine is mended here: long
// enough that a loaded machine only makes a test slower.
constexpr int WAIT_MS = 30000;

// True as soon as `condition()` holds, asked every `stepMs`; false once
// `ms` have passed without it.
template <typename Condition> bool WaitUntil(Condition&& condition, int ms = WAIT_MS, int stepMs = 50)
{
    return test_support::PollUntil(
        std::forward<Condition>(condition), std::chrono::milliseconds(ms), std::chrono::milliseconds(stepMs));
}

// The environment of this process with `overrides` ("NAME=value") replacing
// or adding variables.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

inline bool IsExecutable(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

// The first of `names` found on PATH, or "".
inline std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (IsExecutable(candidate))
            return candidate;
        start = end + 1;
    }
    return "";
}

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(2000); }

    // Starts argv[0] (a path) with standard output and error captured.
    // `extraFd`, when not -1, is handed to the child as descriptor 3.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int extraFd = -1)
    {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (extraFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Its own process group, so Stop can end whatever it starts too.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int rc = posix_spawn(&m_pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(out[1]);
        close(err[1]);
        if (rc != 0) {
            m_pid = -1;
            close(out[0]);
            close(err[0]);
            return false;
        }
        m_out = out[0];
        m_err = err[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
        fcntl(m_err, F_SETFL, O_NONBLOCK);
        return true;
    }

    pid_t Pid() const { return m_pid; }

    // Reads standard output until a line starting with `prefix` arrives (it
    // goes to `line`), the output ends or the time runs out.
    bool WaitForLine(const std::string& prefix, int timeoutMs, std::string& line)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        bool ended = false;
        while (true) {
            size_t newline;
            while ((newline = m_outBuffer.find('\n', m_scanned)) != std::string::npos) {
                std::string candidate = m_outBuffer.substr(m_scanned, newline - m_scanned);
                m_scanned = newline + 1;
                if (candidate.compare(0, prefix.size(), prefix) == 0) {
                    line = candidate;
                    return true;
                }
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            // The last read may have brought both the line and the end.
            if (ended || left <= 0)
                return false;
            ended = !Pump(left);
        }
    }

    // Waits up to `timeoutMs` for the child to exit; its exit code, 128 + the
    // signal for a killed child, or -1 when it still runs.
    int WaitExit(int timeoutMs)
    {
        if (m_pid <= 0)
            return m_status;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            int status = 0;
            pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                Drain();
                return m_status;
            }
            if (Clock::now() >= deadline)
                return -1;
            if (!Pump(20))
                usleep(10000); // output closed: poll would not wait
        }
    }

    // Ends the child (and its group): SIGTERM, then SIGKILL after `graceMs`.
    int Stop(int graceMs)
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            if (WaitExit(graceMs) == -1) {
                kill(-m_pid, SIGKILL);
                WaitExit(5000);
            }
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
        if (m_err >= 0) {
            close(m_err);
            m_err = -1;
        }
        return m_status;
    }

    const std::string& Output() const { return m_outBuffer; }
    const std::string& Errors() const { return m_errBuffer; }

private:
    // Reads what is there, waiting up to `timeoutMs` for something; false when
    // standard output has ended.
    bool Pump(int timeoutMs)
    {
        pollfd fds[2] = { { m_out, POLLIN, 0 }, { m_err, POLLIN, 0 } };
        int n = poll(fds, 2, timeoutMs);
        if (n < 0 && errno != EINTR)
            return false;
        bool outOpen = ReadInto(m_out, m_outBuffer);
        ReadInto(m_err, m_errBuffer);
        return outOpen;
    }

    void Drain()
    {
        ReadInto(m_out, m_outBuffer);
        ReadInto(m_err, m_errBuffer);
    }

    // False at end of file.
    static bool ReadInto(int fd, std::string& buffer)
    {
        if (fd < 0)
            return false;
        char chunk[4096];
        while (true) {
            ssize_t n = read(fd, chunk, sizeof(chunk));
            if (n > 0) {
                buffer.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n == 0)
                return false;
            return errno == EAGAIN || errno == EINTR;
        }
    }

    pid_t m_pid = -1;
    int m_status = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outBuffer;
    std::string m_errBuffer;
    size_t m_scanned = 0;
};

struct RunResult {
    int exitCode = -1; // -1: did not end in time (it was killed)
    std::string out;
    std::string err;
};

// Runs a program to its end within `timeoutMs`.
inline RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs)
{
    RunResult result;
    ChildProcess child;
    if (!child.Start(argv, env)) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    result.exitCode = child.WaitExit(timeoutMs);
    if (result.exitCode == -1)
        child.Stop(1000);
    result.out = child.Output();
    result.err = child.Errors();
    return result;
}

} // namespace e2e
