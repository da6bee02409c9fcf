// Helpers shared by the kernel tests: a temporary folder that cleans up after
// itself, a private object namespace per test, and running code in a child
// process with a bounded wait.
#pragma once

#include "platform/kernel/named_objects.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kernel_test {

// A temporary folder with the kernel's path forms of the files in it.
class TempDir {
public:
    const std::string& Path() const { return m_path; }
    // Absolute program path of a file inside: the folder, a backslash, `rest`.
    std::string ProgramPath(const std::string& rest) const { return m_path + "\\" + rest; }
    std::string Posix(const std::string& rest) const { return m_path + "/" + rest; }

    void MakeFolder(const std::string& rest) const { std::filesystem::create_directories(Posix(rest)); }
    void WriteText(const std::string& rest, const std::string& text) const
    {
        std::ofstream out(Posix(rest), std::ios::binary);
        out << text;
    }
    std::string ReadText(const std::string& rest) const
    {
        std::ifstream in(Posix(rest), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    test_support::TempFolder m_folder { "owkernel" };
    std::string m_path = m_folder.String();
};

// Gives each test its own object namespace and removes its objects afterwards.
class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        m_namespace = std::string("owtest-") + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        ::setenv("ORBWEAVE_NS", m_namespace.c_str(), 1);
        platform::kernel::UnlinkNamespaceObjects();
    }
    void TearDown() override
    {
        platform::kernel::UnlinkNamespaceObjects();
        ::unsetenv("ORBWEAVE_NS");
    }
    std::string m_namespace;
};

// Runs `body` in a forked child and returns a handle to wait for its exit code.
class Child {
public:
    explicit Child(const std::function<int()>& body)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            int code = body();
            ::_exit(code);
        }
        EXPECT_GT(m_pid, 0);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The child's exit code, or -1 when it did not end within `limit` (it is then killed).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// A one-way signal between processes: the writer says "go", the reader waits for it.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(m_fds), 0); }
    ~Pipe()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    void Signal() const
    {
        char byte = 1;
        EXPECT_EQ(::write(m_fds[1], &byte, 1), 1);
    }
    // True when signalled within `timeoutMs`.
    bool WaitFor(int timeoutMs = 10000) const
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_fds[0], &set);
        struct timeval tv {
            timeoutMs / 1000, (timeoutMs % 1000) * 1000
        };
        if (::select(m_fds[0] + 1, &set, nullptr, nullptr, &tv) != 1)
            return false;
        char byte;
        return ::read(m_fds[0], &byte, 1) == 1;
    }

private:
    int m_fds[2] { -1, -1 };
};

} // namespace kernel_test
