// orbweave-server: the lobby server. Headless; hosts the agents' session,
// takes admin commands on the console (when it is a terminal) and on a Unix
// socket, logs one line per event on standard error. `orbweave-server ctl
// COMMAND...` sends one command to a running server. See docs/server.md.
#include "platform/kernel/signals.h"
#include "server/admin_socket.h"
#include "server/config.h"
#include "server/server_host.h"
#include "server/service_notify.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* DEFAULT_CONFIG = "orbweave-server.ini";
constexpr const char* USAGE
    = "usage: orbweave-server [--config FILE] [--data FOLDER] [--port N]\n"
      "       orbweave-server ctl [--config FILE] [--data FOLDER] [--socket PATH] COMMAND...\n";
// Largest configuration file read (the INI reader's own bound).
constexpr std::streamsize CONFIG_MAX_BYTES = 1 << 20;

std::mutex g_logMutex;

void LogLine(const std::string& line)
{
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard lock(g_logMutex);
    std::fprintf(stderr, "%s orbweave-server %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

struct Options {
    std::string configPath;
    bool configGiven = false;
    std::string dataFolder;
    std::string socketPath;
    int port = -1;
    bool ctl = false;
    std::string command;
};

int ParseArgs(int argc, char** argv, Options& o)
{
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "ctl") == 0) {
        o.ctl = true;
        ++i;
    }
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string port;
        if (arg == "--config") {
            if (!value(o.configPath))
                return 2;
            o.configGiven = true;
        } else if (arg == "--data") {
            if (!value(o.dataFolder))
                return 2;
        } else if (arg == "--socket" && o.ctl) {
            if (!value(o.socketPath))
                return 2;
        } else if (arg == "--port" && !o.ctl) {
            if (!value(port))
                return 2;
            int n = 0;
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
            if (ec != std::errc() || end != port.data() + port.size() || n < 0 || n > 65535)
                return 2;
            o.port = n;
        } else if (o.ctl && !arg.starts_with("--")) {
            for (; i < argc; ++i) {
                if (!o.command.empty())
                    o.command += ' ';
                o.command += argv[i];
            }
        } else {
            return 2;
        }
    }
    if (o.ctl && o.command.empty())
        return 2;
    return 0;
}

bool LoadConfig(const Options& o, server::ServerConfig& config)
{
    std::string path = o.configGiven ? o.configPath : DEFAULT_CONFIG;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (o.configGiven) {
            LogLine(
                server::LogField("event", "error") + ' ' + server::LogField("reason", "cannot read " + path));
            return false;
        }
    } else {
        std::string text(CONFIG_MAX_BYTES, '\0');
        in.read(text.data(), CONFIG_MAX_BYTES);
        text.resize(static_cast<size_t>(in.gcount()));
        std::vector<std::string> problems;
        server::ApplyConfigText(text, config, problems);
        for (const auto& p : problems)
            LogLine(server::LogField("event", "config") + ' ' + server::LogField("problem", p));
    }
    if (!o.dataFolder.empty())
        config.dataFolder = o.dataFolder;
    if (o.port >= 0)
        config.port = static_cast<uint16_t>(o.port);
    return true;
}

int RunCtl(const Options& o, const server::ServerConfig& config)
{
    std::string path = o.socketPath.empty() ? server::DataPath(config, config.adminSocket) : o.socketPath;
    std::string reply;
    int rc = server::SendAdminCommand(path, o.command, reply);
    (rc == 0 ? std::cout : std::cerr) << reply << (reply.ends_with('\n') ? "" : "\n");
    return rc;
}

// Console commands: read with a poll so that the thread sees the stop flag
// and ends with the server, even while the terminal stays silent.
void ConsoleLoop(server::ServerHost& host, std::atomic<bool>& stop)
{
    std::string pending;
    char buffer[512];
    while (!stop) {
        pollfd p { STDIN_FILENO, POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            host.PostCommand(line, "console", [](const std::string& text) {
                std::fputs(text.c_str(), stdout);
                std::fflush(stdout);
            });
        }
        if (pending.size() > server::ADMIN_LINE_MAX)
            pending.clear();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (ParseArgs(argc, argv, options) != 0) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    server::ServerConfig config;
    if (!LoadConfig(options, config))
        return 1;
    if (options.ctl)
        return RunCtl(options, config);

    // Before any thread starts, so that every thread leaves the signals to
    // the watcher.
    server::ServerHost* running = nullptr;
    std::mutex runningMutex;
    auto onTerminate = [&] {
        std::lock_guard lock(runningMutex);
        if (running) {
            server::NotifyStopping();
            running->RequestShutdown("signal");
        }
    };
    // SIGHUP: the settings file is read again for its message of the day;
    // the service manager hears "ready" once the server thread has taken it.
    auto onReload = [&] {
        {
            std::lock_guard lock(runningMutex);
            if (!running)
                return;
        }
        server::NotifyReloading();
        // The file is read without the lock, so a SIGTERM meanwhile is not held up.
        server::ServerConfig reread;
        bool read = LoadConfig(options, reread);
        std::lock_guard lock(runningMutex);
        if (read && running)
            running->RequestReload(reread.motd, server::NotifyReady);
        else
            server::NotifyReady();
    };
    if (platform::kernel::StartTerminationWatch(onTerminate, onReload) != 0)
        LogLine(server::LogField("event", "warning") + ' ' + server::LogField("reason", "no signal watcher"));

    // A start that fails ends the watcher too: a thread still running at
    // exit would abort the program instead of giving the exit code 1.
    auto cannotStart = [](const std::string& reason) {
        LogLine(server::LogField("event", "error") + ' ' + server::LogField("reason", reason));
        platform::kernel::StopTerminationWatch();
        return 1;
    };
    if (mkdir(config.dataFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return cannotStart("cannot create " + config.dataFolder + ": " + std::strerror(errno));
    std::string error;
    auto host = server::ServerHost::Create(config, LogLine, error);
    if (!host)
        return cannotStart(error);
    {
        std::lock_guard lock(runningMutex);
        running = host.get();
    }
    std::unique_ptr<server::AdminSocket> socket;
    if (!config.adminSocket.empty()) {
        socket = server::AdminSocket::Start(
            server::DataPath(config, config.adminSocket),
            [&host](std::string line, std::function<void(const std::string&)> reply) {
                host->PostCommand(std::move(line), "socket", std::move(reply));
            },
            error);
        if (!socket)
            LogLine(server::LogField("event", "warning") + ' ' + server::LogField("reason", error));
    }
    server::NotifyReady();
    std::atomic<bool> stopConsole { false };
    std::thread console;
    if (isatty(STDIN_FILENO))
        console = std::thread([&] { ConsoleLoop(*host, stopConsole); });

    int rc = host->Run();
    server::NotifyStopping();

    stopConsole = true;
    if (console.joinable())
        console.join();
    socket.reset();
    {
        std::lock_guard lock(runningMutex);
        running = nullptr;
    }
    platform::kernel::StopTerminationWatch();
    host.reset();
    return rc;
}
