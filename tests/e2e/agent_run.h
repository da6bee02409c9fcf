// One headless agent in a run directory and a namespace of its own, on
// loopback, driven through automation; with the helpers the multi-process
// tests share (the shipped texts, loopback ports). Used by the connection
// tests and the lobby server tests.
#pragma once

#include "automation_process.h"
#include "platform/kernel/named_objects.h"
#include "tests/support/poll.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

namespace e2e {

namespace fs = std::filesystem;

inline const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
inline const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
inline const std::string GAMESIM = OW_BINARY_DIR "/bin/orbweave-gamesim";
inline const std::string TEXT_FILE = OW_SOURCE_DIR "/data/Orbweave.txt";

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// String `index` of section `key` of the shipped text file.
inline std::string ShippedText(const std::string& key, int index)
{
    std::string file = ReadFile(TEXT_FILE);
    size_t at = file.find("\n@" + key + "\n");
    if (at == std::string::npos)
        return "<no section " + key + ">";
    at += key.size() + 3; // the header line
    for (int i = 0; i <= index; ++i) // the count line, then the strings before
        at = file.find('\n', at) + 1;
    return file.substr(at, file.find('\n', at) - at);
}

// How many times `text` appears in `line`.
inline int CountOf(const std::string& line, const std::string& text)
{
    int count = 0;
    for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + text.size()))
        ++count;
    return count;
}

// A loopback socket of ours, bound to a port chosen by the system.
// Listening, it takes connections and never answers them. Not listening, it
// keeps the port for the test as long as it lives, so no parallel test can
// take it: nothing listens there (a connection is refused), the system gives
// the port to no other socket, and only a program that asks to share the
// address, as the agent's host and the lobby server do, may bind it and listen.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int share = listening ? 0 : 1;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &share, sizeof share) != 0
            || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || (listening && ::listen(m_fd, 8) != 0))
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { Close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Removes the shared objects of namespace `ns`: they outlive the processes.
inline void UnlinkObjectsOf(const std::string& ns)
{
    const char* previous = std::getenv("ORBWEAVE_NS");
    std::string saved = previous ? previous : "";
    ::setenv("ORBWEAVE_NS", ns.c_str(), 1);
    platform::kernel::UnlinkNamespaceObjects();
    if (previous)
        ::setenv("ORBWEAVE_NS", saved.c_str(), 1);
    else
        ::unsetenv("ORBWEAVE_NS");
}

// One agent: its run directory, namespace and automation socket.
class AgentRun {
public:
    explicit AgentRun(const std::string& name)
        : m_folder("ow-connect-" + name)
        , m_dir(m_folder.String())
    {
        m_socket = m_dir + "/automation.sock";
        static int serial = 0; // one namespace per agent of this test binary
        m_namespace = "ow-connect-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        m_env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
            "ORBWEAVE_AUTOMATION=" + m_socket, "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + m_namespace,
            "ORBWEAVE_REGISTRY=" + m_dir + "/registry", "ORBWEAVE_DPLAY_BIND=127.0.0.1",
            "ORBWEAVE_LAN_PORT=0" });
        std::error_code ignored;
        fs::copy_file(TEXT_FILE, m_dir + "/Orbweave.txt", ignored);
    }

    ~AgentRun()
    {
        m_agent.Stop(5000);
        UnlinkObjectsOf(m_namespace);
    }

    bool Ready() const { return !m_dir.empty(); }
    const std::string& Dir() const { return m_dir; }

    void WriteSettings(const std::string& lines)
    {
        std::ofstream(m_dir + "/Orbweave.ini") << "[Orbweave]\n" << lines;
    }

    // The game stand-in with `script`, in this agent's folder and namespace.
    e2e::RunResult Game(const std::string& script)
    {
        std::ofstream(m_dir + "/game.txt") << script;
        return e2e::Run({ GAMESIM, "--dir", m_dir, "--script", m_dir + "/game.txt" }, m_env, 20000);
    }

    // Starts the agent and waits until its window is there.
    ::testing::AssertionResult Start()
    {
        if (!m_agent.Start(
                { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir, AGENT, "RUNFROMSHELL" }, m_env))
            return ::testing::AssertionFailure() << "cannot start " << AGENT;
        (void)WaitUntil([&] { return fs::exists(m_socket); }, WAIT_MS, 20);
        auto waited = Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "15000" });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure() << waited.err << m_agent.Errors();
        return ::testing::AssertionSuccess();
    }

    e2e::RunResult Ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), { CTL, "--socket", m_socket });
        return e2e::Run(args, m_env, 30000);
    }

    // Waits until the notice line holds `text`, then returns the whole line.
    std::string NoticeLineWith(const std::string& text)
    {
        auto waited = Ctl({ "wait", "notice", "--text", text, "--timeout", "15000" });
        if (waited.exitCode != 0)
            return "<no notice: " + waited.err + ">";
        return NoticeLine();
    }

    // The notice line shown now.
    std::string NoticeLine()
    {
        auto line = Ctl({ "notices" });
        std::string out = line.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    std::string Log() const { return ReadFile(m_dir + "/OW_Debug.txt"); }

    // Waits (bounded) until the debug log holds `text`.
    bool WaitForLog(const std::string& text, int ms = 15000) const
    {
        return test_support::PollUntil([&] { return Log().find(text) != std::string::npos; },
            std::chrono::milliseconds(ms), std::chrono::milliseconds(50));
    }

    // Every player count the agent has logged, in order.
    std::vector<int> UserCounts() const
    {
        static const std::string MARK = "Players in the session: ";
        std::vector<int> counts;
        std::string log = Log();
        for (size_t at = log.find(MARK); at != std::string::npos; at = log.find(MARK, at + 1))
            counts.push_back(std::atoi(log.c_str() + at + MARK.size()));
        return counts;
    }

    // Waits (bounded) until the last count logged is `users`.
    std::vector<int> WaitForUserCount(int users, int ms = WAIT_MS) const
    {
        std::vector<int> counts;
        (void)WaitUntil(
            [&] {
                counts = UserCounts();
                return !counts.empty() && counts.back() == users;
            },
            ms);
        return counts;
    }

    // The block's flag word as the game sees it once the agent runs.
    std::string GameSeesFlags()
    {
        auto game = Game("wait-flag ISAGENTRUNNING 10000\nflags\nquit\n");
        return game.exitCode == 0 ? game.out : "<game stand-in failed: " + game.err + ">";
    }

    e2e::ChildProcess& Process() { return m_agent; }
    // The environment the agent runs in (its namespace, display, socket).
    const std::vector<std::string>& Env() const { return m_env; }

private:
    test_support::TempFolder m_folder;
    std::string m_dir;
    std::string m_socket;
    std::string m_namespace;
    std::vector<std::string> m_env;
    e2e::ChildProcess m_agent;
};

} // namespace e2e
