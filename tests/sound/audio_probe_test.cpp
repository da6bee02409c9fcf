// Starting the audio sink on a machine without a sound device: the program
// stays silent and says so in one line on standard error, with none of the
// audio library's own complaints.
#include "platform/sound/sdl_audio_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the probe in the child may take, in ms (a bound, not a goal).
constexpr int PROBE_LIMIT_MS = 20000;
// The child's exit code when it found a device after all.
constexpr int FOUND_A_DEVICE = 3;

struct ProbeOutcome {
    int exitCode = -1;
    std::string standardError;
};

// Creates the sink in a child whose standard error goes to a pipe.
ProbeOutcome ProbeInChild(const std::vector<std::pair<const char*, const char*>>& environment)
{
    ProbeOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0)
        return outcome;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        for (const auto& [name, value] : environment)
            ::setenv(name, value, 1);
        auto sink = platform::sound::CreateSdlAudioSink();
        ::_exit(sink ? FOUND_A_DEVICE : 0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return outcome;
    }
    char buffer[4096];
    for (;;) {
        struct pollfd readable {
            fds[0], POLLIN, 0
        };
        if (::poll(&readable, 1, PROBE_LIMIT_MS) != 1)
            break;
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        outcome.standardError.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL); // a no-op when it has ended
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(AudioProbeTest, NoDeviceMeansSilenceAndOneLine)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> environment;
    };
    const Case cases[] = {
        // What a start does on a machine without a sound card.
        { "default drivers", {} },
        // ALSA asked for a card that no machine has: its noisiest failure.
        { "ALSA without its card", { { "SDL_AUDIODRIVER", "alsa" }, { "ALSA_CARD", "OrbWeaveNoSuchCard" } } },
    };
    int checked = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProbeOutcome outcome = ProbeInChild(row.environment);
        if (outcome.exitCode == FOUND_A_DEVICE)
            continue; // this machine can play sound that way
        ++checked;
        EXPECT_EQ(outcome.exitCode, 0);
        std::vector<std::string> lines = Lines(outcome.standardError);
        ASSERT_EQ(lines.size(), 1u) << outcome.standardError;
        EXPECT_EQ(lines[0].rfind("sound: no audio device (", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("), sounds are off"), std::string::npos) << lines[0];
    }
    if (checked == 0)
        GTEST_SKIP() << "this machine has a sound device";
}

} // namespace
