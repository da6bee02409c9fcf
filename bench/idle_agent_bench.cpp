// The idle agent: what `orbweave` costs the machine while it only waits
// (headless display, not connected, agent window shown, nothing queued).
// Measured over one interval against a process that only sleeps 100 ms in a
// loop, both watched in the same run: CPU time of all threads, wake-ups
// (voluntary context switches of all threads) and resident memory.
//
//   idle_agent_bench [--seconds=N] [benchmark flags]
//
// The interval is 60 s unless --seconds or OW_IDLE_SECONDS says otherwise
// (a short one for a quick look; the goals are meant for the full minute).
// Goals: CPU at most 0.1 % of one core, no more wake-ups than the sleeper's
// (its ten a second), resident memory under 20 MiB.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string THEME = OW_BINARY_DIR "/bin/orbweave-theme";
constexpr const char* SLEEPER_ARG = "--idle-sleeper";
// The flag word bit the agent sets once its message loop is about to run.
constexpr uint32_t ISAGENTRUNNING = 0x4000;
// Longest wait for the agent to come up, in ms.
constexpr int START_LIMIT_MS = 30000;
// Time given to start-up work (message compaction, theme, first paints) to
// finish before the interval starts, in ms.
constexpr int SETTLE_MS = 3000;
// The sleeper's loop step, in ms, and its own time limit (it also ends when
// this process goes away), in steps.
constexpr int SLEEPER_STEP_MS = 100;
constexpr int SLEEPER_MAX_STEPS = 20 * 60 * 10;

constexpr double GOAL_CPU_PERCENT = 0.1;
constexpr double GOAL_WAKEUPS_X_SLEEPER = 1.0;
constexpr double GOAL_RSS_MIB = 20.0;

int g_seconds = 60;

// --- /proc readers

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A "Name:   value" field of a status file; 0 when missing.
uint64_t StatusField(const std::string& status, const char* name)
{
    const std::string key = std::string(name) + ":";
    for (size_t line = 0; line < status.size();) {
        if (status.compare(line, key.size(), key) == 0)
            return std::strtoull(status.c_str() + line + key.size(), nullptr, 10);
        size_t next = status.find('\n', line);
        if (next == std::string::npos)
            break;
        line = next + 1;
    }
    return 0;
}

struct ThreadUsage {
    std::string name;
    uint64_t cpuNs = 0;
    uint64_t wakeups = 0;
};

struct Usage {
    uint64_t cpuNs = 0;
    uint64_t wakeups = 0;
    std::map<int, ThreadUsage> threads; // by thread id
};

// CPU time (ns, from schedstat) and voluntary switches of every thread.
Usage ReadUsage(pid_t pid)
{
    Usage usage;
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(taskDir.c_str());
    if (!dir)
        return usage;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string base = taskDir + "/" + entry->d_name;
        ThreadUsage thread;
        thread.cpuNs = std::strtoull(ReadText(base + "/schedstat").c_str(), nullptr, 10);
        thread.wakeups = StatusField(ReadText(base + "/status"), "voluntary_ctxt_switches");
        thread.name = ReadText(base + "/comm");
        if (!thread.name.empty() && thread.name.back() == '\n')
            thread.name.pop_back();
        usage.cpuNs += thread.cpuNs;
        usage.wakeups += thread.wakeups;
        usage.threads[std::atoi(entry->d_name)] = thread;
    }
    closedir(dir);
    return usage;
}

double MibOf(uint64_t kib)
{
    return double(kib) / 1024.0;
}

// --- Processes

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir)
{
    std::vector<std::string> args = { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir };
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<char*> a;
    for (auto& s : args)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    std::vector<char*> e;
    for (auto& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0)
        return -1;
    return pid;
}

// Ends a child: SIGTERM, then SIGKILL after `graceMs`. Its exit code, or -1.
int Stop(pid_t pid, int graceMs)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "ORBWEAVE_AUTOMATION";
        for (const std::string& o : overrides)
            replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// A game folder for the agent: theme, texts, font, and options that keep it
// from connecting at start (the window at the top right corner).
bool LayOutRunDirectory(const std::string& dir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir + "/OrbWeave", ec);
    for (const char* file : { "Orbweave.txt", "MP_UIstrings.txt", "Orbweave.ini" })
        fs::copy_file(std::string(OW_SOURCE_DIR "/data/") + file, dir + "/" + file, ec);
    for (const char* font : { "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" })
        if (fs::exists(font)) {
            fs::copy_file(font, dir + "/Tt0127m_.ttf", ec);
            break;
        }
    std::string options;
    for (uint32_t field : { 100u, 0u, 0u, 1u, 1u, 292u, 125u, 137u, 58u })
        PutU32(options, field);
    std::ofstream(dir + "/OrbWeave/OrbWeave_Options.dat", std::ios::binary) << options;

    pid_t theme = Spawn({ THEME, dir }, EnvironmentWith({}), dir);
    int status = 0;
    if (theme <= 0 || waitpid(theme, &status, 0) != theme || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "orbweave-theme failed";
        return false;
    }
    return true;
}

bool AgentFlagSet(const std::string& ns)
{
    std::ifstream block("/dev/shm/" + ns + ".WdlInterfaceGpd", std::ios::binary);
    unsigned char bytes[4];
    if (!block.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return false;
    uint32_t flags
        = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return (flags & ISAGENTRUNNING) != 0;
}

void RemoveNamespace(const std::string& ns)
{
    std::error_code ec;
    const std::string prefix = ns + ".";
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0)
            fs::remove(entry.path(), ec);
}

int RunSleeper()
{
    pid_t parent = getppid();
    for (int i = 0; i < SLEEPER_MAX_STEPS && getppid() == parent; ++i)
        usleep(SLEEPER_STEP_MS * 1000);
    return 0;
}

void PrintThreads(const char* who, const Usage& before, const Usage& after, double seconds)
{
    std::printf("%s, per thread (wake-ups/s, CPU ms):\n", who);
    for (const auto& [tid, end] : after.threads) {
        auto start = before.threads.find(tid);
        uint64_t wakeups = end.wakeups - (start != before.threads.end() ? start->second.wakeups : 0);
        uint64_t cpuNs = end.cpuNs - (start != before.threads.end() ? start->second.cpuNs : 0);
        std::printf("  %6d %-16s %7.2f %8.3f\n", tid, end.name.c_str(), double(wakeups) / seconds,
            double(cpuNs) / 1e6);
    }
}

void BM_IdleAgent(benchmark::State& state)
{
    if (access(AGENT.c_str(), X_OK) != 0 || access(THEME.c_str(), X_OK) != 0) {
        state.SkipWithError("orbweave and orbweave-theme must be built");
        for (auto _ : state) { }
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "ow-idle-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        for (auto _ : state) { }
        return;
    }
    const std::string dir = pattern;
    const std::string ns = "ow-idle-bench-" + std::to_string(getpid());
    std::string error;
    pid_t agent = -1;
    pid_t sleeper = -1;
    if (LayOutRunDirectory(dir, error)) {
        agent = Spawn({ AGENT, "RUNFROMSHELL" },
            EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768", "ORBWEAVE_SOUND=off",
                "ORBWEAVE_NS=" + ns }),
            dir);
        if (agent <= 0)
            error = "cannot start orbweave";
    }
    bool up = false;
    for (int waited = 0; agent > 0 && waited < START_LIMIT_MS && !up; waited += 50) {
        up = AgentFlagSet(ns);
        if (!up)
            usleep(50000);
    }
    if (agent > 0 && !up)
        error = "the agent did not come up";
    if (up) {
        usleep(SETTLE_MS * 1000);
        std::error_code ec;
        std::string self = fs::read_symlink("/proc/self/exe", ec).string();
        sleeper = ec ? -1 : Spawn({ self, SLEEPER_ARG }, EnvironmentWith({}), dir);
        // The sleeper runs this program again from its start: give it time.
        usleep(500000);
    }

    for (auto _ : state) {
        if (!error.empty() || sleeper <= 0) {
            state.SkipWithError(error.empty() ? "cannot start the sleeper" : error.c_str());
            break;
        }
        Usage agentBefore = ReadUsage(agent);
        Usage sleeperBefore = ReadUsage(sleeper);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
        Usage agentAfter = ReadUsage(agent);
        Usage sleeperAfter = ReadUsage(sleeper);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);

        std::string status = ReadText("/proc/" + std::to_string(agent) + "/status");
        double rss = MibOf(StatusField(status, "VmRSS"));
        double hwm = MibOf(StatusField(status, "VmHWM"));
        double agentCpu = double(agentAfter.cpuNs - agentBefore.cpuNs) / (seconds * 1e9) * 100.0;
        double sleeperCpu = double(sleeperAfter.cpuNs - sleeperBefore.cpuNs) / (seconds * 1e9) * 100.0;
        double agentWakeups = double(agentAfter.wakeups - agentBefore.wakeups) / seconds;
        double sleeperWakeups = double(sleeperAfter.wakeups - sleeperBefore.wakeups) / seconds;

        state.counters["agent_cpu_%"] = agentCpu;
        state.counters["sleeper_cpu_%"] = sleeperCpu;
        state.counters["cpu_x_sleeper"] = sleeperCpu > 0 ? agentCpu / sleeperCpu : 0;
        state.counters["agent_wakeups/s"] = agentWakeups;
        state.counters["sleeper_wakeups/s"] = sleeperWakeups;
        state.counters["wakeups_x_sleeper"] = sleeperWakeups > 0 ? agentWakeups / sleeperWakeups : 0;
        state.counters["rss_MiB"] = rss;
        state.counters["hwm_MiB"] = hwm;
        state.counters["threads"] = double(agentAfter.threads.size());

        std::printf("idle agent over %.1f s: CPU %.4f %% of a core (sleeper %.4f %%, %.2fx), "
                    "%.2f wake-ups/s (sleeper %.2f, %.2fx), RSS %.1f MiB (peak %.1f)\n",
            seconds, agentCpu, sleeperCpu, sleeperCpu > 0 ? agentCpu / sleeperCpu : 0, agentWakeups,
            sleeperWakeups, sleeperWakeups > 0 ? agentWakeups / sleeperWakeups : 0, rss, hwm);
        const double wakeupsX = sleeperWakeups > 0 ? agentWakeups / sleeperWakeups : 0;
        std::printf("goals: CPU <= %.2f %% %s; wake-ups <= %.1fx the sleeper's %s; RSS < %.0f MiB %s\n",
            GOAL_CPU_PERCENT, agentCpu <= GOAL_CPU_PERCENT ? "met" : "MISSED", GOAL_WAKEUPS_X_SLEEPER,
            wakeupsX <= GOAL_WAKEUPS_X_SLEEPER ? "met" : "MISSED", GOAL_RSS_MIB,
            rss < GOAL_RSS_MIB ? "met" : "MISSED");
        PrintThreads("agent", agentBefore, agentAfter, seconds);
    }

    Stop(sleeper, 2000);
    int exitCode = Stop(agent, 15000);
    if (agent > 0 && exitCode != 0)
        std::printf("the agent ended with %d\n", exitCode);
    RemoveNamespace(ns);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], SLEEPER_ARG) == 0)
        return RunSleeper();
    if (const char* seconds = std::getenv("OW_IDLE_SECONDS"))
        g_seconds = std::atoi(seconds);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::atoi(argv[i] + 10);
        else
            rest.push_back(argv[i]);
    }
    if (g_seconds < 1)
        g_seconds = 1;
    benchmark::RegisterBenchmark("BM_IdleAgent", BM_IdleAgent)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
