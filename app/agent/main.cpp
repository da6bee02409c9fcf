// orbweave: the agent. Started by the game's shell as `orbweave RUNFROMSHELL`
// (or ALLOWBOOT) in the game's folder. This file only joins the arguments into
// the command line, sets up the display, sound and signals, and runs the
// agent's entry; SIGTERM and SIGINT end it like the Exit command.
#include "agent/state/options.h"
#include "agent/window/wardling.h"
#include "agent/session/network_services.h"
#include "agent/session/session.h"
#include "agent/session/shutdown.h"
#include "agent/transport/network_threads.h"
#include "agent/lobby_ui/chat_window.h"
#include "agent/lobby_ui/invitation_windows.h"
#include "agent/lobby_ui/lobby_window.h"
#include "agent/lobby_ui/preferences_dialog.h"
#include "platform/display/display.h"
#include "platform/kernel/signals.h"
#include "platform/kernel/threads.h"
#include "platform/sound/sdl_audio_sink.h"
#include "platform/sound/sound.h"
#include "platform/window/window.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// How long the end of the process waits for short-lived threads (sounds,
// prompts) still running, in ms.
constexpr uint32_t BACKGROUND_JOIN_MS = 3000;

// How long the exit waits for the receive thread the network shutdown woke,
// in ms. Bounded: a handler blocked on the main thread, which no longer
// serves messages, must not hold up the exit.
constexpr uint32_t RECEIVE_THREAD_EXIT_MS = 2000;

// The arguments joined by single blanks: the command line the shell gave.
std::string CommandLineOf(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// Plugs the network, the duel link, the player identity and the message
// store's reach into the session into the agent's start-up, shutdown and
// interface threads.
void InstallSubsystems()
{
    agent::net::InstallNetworkServices();
    agent::core::UpdateWardlingServices([](agent::core::WardlingServices& services) {
        services.connectTcpIp = [] { return agent::net::ConnectTcpIp(); };
        services.shutdownNetwork = [] {
            (void)agent::net::ShutdownNetwork();
            // Let the woken receive thread finish before exit-time destructors run.
            (void)agent::packet::WaitForNetworkReceiveThread(RECEIVE_THREAD_EXIT_MS);
        };
    });
    agent::ui::InstallLobbyWindow();
    agent::ui::InstallPreferencesHooks();
    agent::ui::InstallChatWindows();
    agent::ui::InstallInvitationWindows();
}

bool SoundWanted()
{
    const char* sound = std::getenv("ORBWEAVE_SOUND");
    return !(sound && std::strcmp(sound, "off") == 0);
}

}

int main(int argc, char** argv)
{
    // First, before any thread exists, so every thread inherits the blocked
    // signals and only the watcher receives them.
    if (platform::kernel::StartTerminationWatch([] { agent::core::RequestAgentExit(); }) != 0)
        platform::kernel::DebuggerOutput("orbweave: termination signals are not handled");

    std::string commandLine = CommandLineOf(argc, argv);
    platform::window::InitializeWindowSystem(platform::display::CreateBackend());
    agent::core::SetScreenSize(platform::window::GetSystemMetrics(platform::window::SM_CXSCREEN),
        platform::window::GetSystemMetrics(platform::window::SM_CYSCREEN));
    if (SoundWanted()) {
        if (auto sink = platform::sound::CreateSdlAudioSink())
            platform::sound::SetSoundSink(sink);
    }

    InstallSubsystems();
    int exitCode = agent::core::WardlingMain(commandLine.c_str());

    platform::kernel::StopTerminationWatch();
    platform::kernel::JoinBackgroundThreads(BACKGROUND_JOIN_MS);
    platform::sound::SetSoundSink(nullptr);
    platform::window::ShutdownWindowSystem();
    return exitCode;
}
