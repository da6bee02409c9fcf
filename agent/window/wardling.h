// The agent's program entry (`Wardling`): the single-instance and command-line
// checks, the start-up order, the message loop that offers each message to
// the modeless dialogs, and the shutdown order. Also the process-wide window
// handles, fonts and brushes that the windows share, and the seams through
// which later subsystems (network, chat, lobby, preferences, taunt prompt)
// join start-up and shutdown.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace agent::core {

constexpr const char* AGENT_WINDOW_CLASS = "wdl_WindowClass";
constexpr const char* NOTICE_BAR_CLASS = "wdl_MessageWindowClass";
constexpr const char* VERSION_TEXT = "2.0";
// The decorative font's file, in the game's folder.
constexpr const char* FONT_FILE_NAME = "Tt0127m_.ttf";
// The two command lines the game's shell starts the agent with.
constexpr const char* COMMAND_RUN_FROM_SHELL = "RUNFROMSHELL";
constexpr const char* COMMAND_ALLOW_BOOT = "ALLOWBOOT";

// True for exactly "RUNFROMSHELL" or "ALLOWBOOT" (case-sensitive, whole text).
[[nodiscard]] bool IsAcceptedCommandLine(const char* commandLine);

// --- Windows the whole program shares. Written on the main thread, read
// anywhere (other threads only post or send to them).
using platform::window::Hwnd;
enum class SharedWindow : int {
    Agent,
    NoticeBar,
    Lobby, // modeless dialogs, in the order the message loop offers messages
    FilterPanel,
    Chat,
    MessageRead,
    MessageWrite,
    PlayerInfo,
    Parent, // the desktop, given to CreateAgentWindows
};
constexpr int SHARED_WINDOW_COUNT = 9;
[[nodiscard]] Hwnd GetSharedWindow(SharedWindow which);
void SetSharedWindow(SharedWindow which, Hwnd hwnd);

// Shows (1) the agent window at its stored position and size, or hides it (0).
void ShowAgentWindow(int show);
// Opens (1) or closes (0) the lobby window through WardlingServices'
// showLobby; without it this leaves the agent window as it is.
void ShowLobby(int open);
// Stores the parent and creates the agent window and the notice bar.
// Returns 0, or 1 when a window could not be created.
int CreateAgentWindows(Hwnd parent);
// True while the session connection is up.
[[nodiscard]] bool IsNetworkUp();

// --- Fonts and brushes, made at start-up and kept for the run. Null before
// start-up (or when no font could be made: text is then drawn with the
// default font).
[[nodiscard]] std::shared_ptr<const platform::gdi::Font> DecorativeFont();
[[nodiscard]] std::shared_ptr<const platform::gdi::Font> SmallFont();
// Adds "Tt0127m_.ttf" from the current folder (when there) and makes both
// fonts. Returns 0, or 1 when the font file could not be added (the fonts
// then fall back to a system face).
int CreateProgramFonts();
// Drops the decorative font and removes the font file.
void DeleteDecorativeFont();

enum class ProgramBrush : int { LobbyList, Message, Taunt, ChatA, ChatB };
constexpr int PROGRAM_BRUSH_COUNT = 5;
void CreateProgramBrushes();
[[nodiscard]] std::shared_ptr<const platform::gdi::Brush> GetProgramBrush(ProgramBrush which);

// --- What the session and the lobby's windows, above this module, plug into
// start-up, the agent window's commands and shutdown. A member left empty is
// skipped (logged where the step would run). The player's identity and the
// taunt prompt come from agent/state's InterfaceServices, which the lower
// modules install.
struct WardlingServices {
    // Connects over TCP/IP; 0 when connected.
    std::function<int()> connectTcpIp;
    // Closes the chat (tells the partners, destroys the window, clears seats).
    std::function<void()> closeChat;
    // Takes the network connection down.
    std::function<void()> shutdownNetwork;
    // Runs the preferences dialog modally, without owner.
    std::function<void()> runPreferencesDialog;
    // Brings the open preferences dialog to the top.
    std::function<void()> raisePreferencesDialog;
    // Opens (1) or closes (0) the lobby window. Main thread.
    std::function<void(int open)> showLobby;
};
void SetWardlingServices(WardlingServices services);
// Installs or replaces members under the lock:
//   UpdateWardlingServices([](WardlingServices& s) { s.showLobby = ...; });
void UpdateWardlingServices(const std::function<void(WardlingServices&)>& update);
[[nodiscard]] WardlingServices CurrentWardlingServices();

// --- The program entry. `commandLine` is the arguments without the program
// name. Returns the exit code (0).
int WardlingMain(const char* commandLine);
// Asks the running agent to end as the Exit command does. Any thread; does
// nothing before the agent window exists or after the loop has ended.
void RequestAgentExit();

} // namespace agent::core
