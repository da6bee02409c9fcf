// Starting and ending the partners' programs.
#include "app/partners/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace partners {

namespace {

    // How often a wait looks whether the child has ended, in ms.
    constexpr int EXIT_POLL_MS = 20;

    // Builds the argument array that execve needs: one pointer into each string, then a
    // terminating null. The pointers stay valid only while `strings` lives unchanged, so Start
    // builds both arrays before the fork, and the child allocates nothing.
    std::vector<char*> Pointers(const std::vector<std::string>& strings)
    {
        std::vector<char*> out;
        out.reserve(strings.size() + 1);
        for (const std::string& s : strings)
            out.push_back(const_cast<char*>(s.c_str()));
        out.push_back(nullptr);
        return out;
    }

    // Runs in the forked child: only async-signal-safe calls until exec.
    [[noreturn]] void BecomeChild(
        char* const* argv, char* const* envp, const char* folder, int logFd, pid_t parent)
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent-death signal takes effect only from the prctl onward. If the parent ended
        // between fork and prctl, the child now has another parent, and it exits with 127 instead
        // of running with no one to stop it.
        if (::getppid() != parent)
            ::_exit(127);
        // The partners program blocks the termination signals for its own
        // watcher thread; its children must get them as usual.
        struct sigaction standard { };
        // A signal the parent set to ignored would stay ignored across exec, and the blocked mask
        // survives exec too. So these three signals get their default actions, and the mask is
        // cleared next.
        standard.sa_handler = SIG_DFL;
        for (int signal : { SIGTERM, SIGINT, SIGPIPE })
            ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Input comes from /dev/null; if that cannot be opened, descriptor 0 stays as inherited.
        // The dup2 copies of logFd lose close-on-exec, so output and errors outlive the exec while
        // logFd itself closes.
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        if (::chdir(folder) != 0)
            ::_exit(127);
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }

} // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
    const std::string& folder, const std::string& logPath, std::string& error)
{
    if (m_pid > 0) {
        error = "already running";
        return false;
    }
    // Checked in the parent, so a missing or non-executable program gives an error message here,
    // not a child that exits with 127.
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) {
        error = "cannot run " + (argv.empty() ? std::string("nothing") : argv[0]);
        return false;
    }
    // Close-on-exec keeps this descriptor out of any program started later; the child reaches the
    // log only through its dup2 copies.
    int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) {
        error = "cannot write " + logPath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        BecomeChild(args.data(), envp.data(), folder.c_str(), logFd, parent);
    ::close(logFd);
    if (pid < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        return false;
    }
    // Also here, so that a signal sent at once reaches the whole group.
    ::setpgid(pid, pid);
    m_pid = pid;
    // -1 marks the exit code as not yet known until WaitExit reaps the child.
    m_status = -1;
    return true;
}

bool ChildProcess::Running()
{
    // WaitExit(0) polls once and reaps the child if it has ended, so a finished child reads as not
    // running and its code is kept.
    return WaitExit(0) == -1 && m_pid > 0;
}

int ChildProcess::WaitExit(int ms)
{
    // With no child, this returns the last reaped code, or -1 if none was ever started.
    if (m_pid <= 0)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        // ECHILD means there is nothing left to reap; that counts as ended, with code 127.
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            m_pid = -1;
            // For example, exit(3) gives 3 and a SIGKILL (9) gives 137.
            m_status = done < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(EXIT_POLL_MS));
    }
}

int ChildProcess::Stop(int graceMs)
{
    if (m_pid <= 0)
        return -1;
    ::kill(-m_pid, SIGTERM);
    int code = WaitExit(graceMs);
    if (code == -1) {
        ::kill(-m_pid, SIGKILL);
        // If the group outlives even these 5000 ms after SIGKILL, the result stays -1.
        code = WaitExit(5000);
    }
    return code;
}

} // namespace partners
