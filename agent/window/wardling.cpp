// The program entry: start-up in its fixed order, the message loop, and the
// shutdown that takes everything down again in reverse.
#include "agent/window/wardling.h"

#include "agent/window/agent_window.h"
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/window/interface_threads.h"
#include "agent/window/notice_bar.h"
#include "agent/window/notice_box.h"
#include "agent/state/notices.h"
#include "agent/state/options.h"
#include "agent/state/repaint_hook.h"
#include "agent/state/text_table.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/badges.h"
#include "agent/state/net_state.h"
#include "agent/messages/message_store.h"
#include "agent/resources/cursor.h"
#include "agent/resources/dialogs.h"
#include "agent/resources/menus.h"
#include "platform/kernel/path.h"
#include "platform/kernel/threads.h"
#include "platform/window/dialog.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace agent::core {

using namespace platform::window;

namespace {
    // Runs the agent from entry to exit. WardlingMain does the checks, makes fonts and brushes,
    // attaches the interface block, creates events and starts threads, registers the two window
    // classes and builds the windows, then runs the message loop and finally Shutdown. Window
    // handles sit in atomic slots, fonts and brushes sit behind s_resourceLock, and the pluggable
    // services sit behind s_servicesLock. Readers get copies of the services and the shared
    // pointers, so a service runs and a font is used without holding either lock.
    constexpr const char* MODULE = "Wardling";

    // Indexed by the underlying int of SharedWindow. The nine enum values, Agent (0) to Parent
    // (8), must match SHARED_WINDOW_COUNT, because the getters do no bounds check.
    std::array<std::atomic<Hwnd>, SHARED_WINDOW_COUNT> s_windows {};

    // Guards the two fonts, the added font path and the brushes. The getters return shared_ptr
    // copies, so a font a caller holds stays alive even after DeleteDecorativeFont resets the
    // slot.
    std::mutex s_resourceLock;
    std::shared_ptr<const platform::gdi::Font> s_decorativeFont;
    std::shared_ptr<const platform::gdi::Font> s_smallFont;
    // Set only when AddFontFile succeeded, so DeleteDecorativeFont removes only a file that was
    // actually added.
    std::string s_fontPath;
    std::array<std::shared_ptr<const platform::gdi::Brush>, PROGRAM_BRUSH_COUNT> s_brushes;


    // Guards s_services. std::mutex is not recursive, so nothing run under it may call the service
    // functions again.
    std::mutex s_servicesLock;
    WardlingServices s_services;

    // An exit asked for before the agent window existed is carried out as
    // soon as the message loop is about to run.
    std::atomic<bool> s_exitRequested { false };

    // Palette indices of the five brushes, in their creation order.
    constexpr std::array<uint16_t, PROGRAM_BRUSH_COUNT> BRUSH_PALETTE_INDEX { 15, 187, 211, 78, 161 };

    // The modeless dialogs the loop offers each message to, in this order.
    constexpr std::array<SharedWindow, 5> MODELESS_DIALOGS { SharedWindow::Lobby, SharedWindow::FilterPanel,
        SharedWindow::Chat, SharedWindow::MessageRead, SharedWindow::MessageWrite };

    // `line` is the caller's __LINE__, and every entry carries MODULE as its source tag.
    void Log(const char* text, uint32_t level, int line)
    {
        WriteDebugString(text, level, MODULE, line);
    }

    // Redraws on horizontal and vertical resize and reports double clicks. The hollow background
    // brush means the class erases nothing itself. Callers compare the result with WINDOW_OK.
    int RegisterAgentClass(const char* name, WndProc proc)
    {
        WindowClass windowClass;
        windowClass.name = name;
        windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        windowClass.proc = proc;
        windowClass.background = platform::gdi::GetStockBrush(platform::gdi::StockBrush::Hollow);
        return RegisterClass(windowClass);
    }

    // Runs only when the auto-connect option is set. A missing connectTcpIp and a nonzero result
    // share one failure path that queues the DEFAULTFAIL notice; only the missing case is also
    // logged.
    void ConnectAtStart()
    {
        if (!gpd.m_bAutoConnect.load())
            return;
        WardlingServices services = CurrentWardlingServices();
        if (!services.connectTcpIp || services.connectTcpIp() != 0) {
            if (!services.connectTcpIp)
                Log("No network layer to connect with", LOG_ERROR, __LINE__);
            QueueNotice("DEFAULTFAIL", 0, NOTICE_SYSTEM);
            return;
        }
        InterfaceServices player = CurrentInterfaceServices();
        TextSection welcome = LoadText("NETWORKWELCOME");
        // Without a localScreenName service the welcome line gets an empty name.
        std::string name = player.localScreenName ? player.localScreenName() : std::string();
        std::string text = WithName(welcome[0], name);
        QueueNotice(text.c_str(), 1, NOTICE_SYSTEM);
        if (player.setPlayerData)
            player.setPlayerData();
    }

    void RunMessageLoop()
    {
        // An exit asked for before the agent window existed only set the flag (or posted to the
        // notice bar). Asking again here posts IDM_EXIT to the agent window, which now exists.
        if (s_exitRequested.load())
            RequestAgentExit();
        Msg msg;
        // The loop ends when GetMessage returns anything but 1: 0 for the quit message, or an
        // error value.
        while (GetMessage(msg) == 1) {
            bool taken = false;
            // Each existing modeless dialog gets the message in MODELESS_DIALOGS order. The first
            // one whose IsDialogMessage takes it consumes it, so the message is neither translated
            // nor dispatched.
            for (SharedWindow which : MODELESS_DIALOGS) {
                Hwnd dialog = GetSharedWindow(which);
                if (dialog && IsDialogMessage(dialog, msg)) {
                    taken = true;
                    break;
                }
            }
            if (taken)
                continue;
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }

    // `orderly`: the message loop ran, so the chat, the options and the
    // network are taken down too. An early exit only ends the threads it
    // started, so that no thread outlives the entry.
    void Shutdown(const std::filesystem::path& startDirectory, bool orderly)
    {
        // Cleared before anything is taken down. It runs in both the orderly and the early path.
        gpd.m_bRunning = 0;
        StopNoticeTimer();
        if (orderly) {
            WardlingServices services = CurrentWardlingServices();
            if (services.closeChat)
                services.closeChat();
            // The agent-running flag is cleared only after the chat is closed, and the options are
            // saved before the network goes down.
            ClearInterfaceFlags(ISAGENTRUNNING);
            Log("OrbWeave is shutting down.", LOG_PROGRESS, __LINE__);
            SaveOptions();
            if (services.shutdownNetwork)
                services.shutdownNetwork();
        }
        CloseInterfaceEvents();
        StopInterfaceThreads();
        std::error_code error;
        // The error_code overload means a failed restore of the start directory throws nothing and
        // is ignored.
        std::filesystem::current_path(startDirectory, error);
        DeleteDecorativeFont();
        // Clears the repaint hook, the notice provider and the notice-box service installed at
        // start-up, so nothing calls back into these modules after exit.
        SetAgentWindowRepaintHook(nullptr);
        SetNoticeProvider(nullptr);
        UpdateInterfaceServices([](InterfaceServices& s) { s.showNoticeBox = nullptr; });
    }

    // Start-up up to the checks that end the program at once. False: return.
    bool StartUpChecks(const char* commandLine)
    {
        // A window of the agent's class already exists, so another instance runs and this one
        // returns at once.
        if (FindWindow(AGENT_WINDOW_CLASS) != nullptr)
            return false;
        // The old log is deleted before the first line, so each run's log opens with its start-up
        // time.
        DeleteDebugLog();
        platform::kernel::LocalTime now = platform::kernel::GetLocalTime();
        char line[64];
        // Zero-padded to two digits each, e.g. "...startup at 09:05:03"; snprintf truncates
        // anything past 63 characters.
        std::snprintf(
            line, sizeof line, "Network layer startup at %02d:%02d:%02d", now.hour, now.minute, now.second);
        Log(line, LOG_TRACE, __LINE__);
        // A nonzero result is failure and ends start-up before brushes or the command-line check.
        if (CreateInterfaceMutex() != 0) {
            Log("Could not create the interface mutex.", LOG_ERROR, __LINE__);
            return false;
        }
        // The brushes are made even when the command line is then rejected.
        CreateProgramBrushes();
        return IsAcceptedCommandLine(commandLine);
    }
}

// Null or empty is rejected. The comparison is exact, so main's blank-joined arguments
// "RUNFROMSHELL ALLOWBOOT" are rejected too.
bool IsAcceptedCommandLine(const char* commandLine)
{
    if (!commandLine || !*commandLine)
        return false;
    return std::strcmp(commandLine, COMMAND_RUN_FROM_SHELL) == 0
        || std::strcmp(commandLine, COMMAND_ALLOW_BOOT) == 0;
}

Hwnd GetSharedWindow(SharedWindow which)
{
    return s_windows[static_cast<int>(which)].load();
}

void SetSharedWindow(SharedWindow which, Hwnd hwnd)
{
    s_windows[static_cast<int>(which)] = hwnd;
}

// Any nonzero `show` counts as 1, and m_bShown is recorded even when the agent window does not
// exist yet. Showing first moves the window to the stored position and size.
void ShowAgentWindow(int show)
{
    Hwnd agent = GetSharedWindow(SharedWindow::Agent);
    gpd.m_bShown = show ? 1 : 0;
    if (!agent)
        return;
    if (show) {
        MoveWindow(
            agent, gpd.m_nLeft.load(), gpd.m_nTop.load(), gpd.m_nWidth.load(), gpd.m_nHeight.load(), true);
        ShowWindow(agent, SW_SHOW);
    } else {
        ShowWindow(agent, SW_HIDE);
    }
}

// An installed showLobby takes precedence. Otherwise the call only logs and, when opening,
// rebuilds the message list from the store.
void ShowLobby(int open)
{
    if (auto showLobby = CurrentWardlingServices().showLobby) {
        showLobby(open);
        return;
    }
    // Without the lobby window module the agent window
    // simply stays as it is. Opening the lobby looks at the stored messages
    // again, as the lobby's message list does: invitations whose senders have
    // left are dropped, and the agent window's strips show what still waits.
    WriteDebugString(open ? "The lobby window is not available yet" : "The lobby window is not open",
        LOG_TRACE, MODULE, __LINE__);
    if (open)
        agent::messages::FillMessageList(nullptr);
}

// An existing lobby or agent window is destroyed first, so a second call rebuilds them; an
// existing notice bar is reused. Defaults are set and the options loaded here, before
// CreateWindowEx reads position and size from gpd.
int CreateAgentWindows(Hwnd parent)
{
    SetSharedWindow(SharedWindow::Parent, parent);
    if (Hwnd lobby = GetSharedWindow(SharedWindow::Lobby)) {
        DestroyWindow(lobby);
        SetSharedWindow(SharedWindow::Lobby, nullptr);
    }
    if (Hwnd agent = GetSharedWindow(SharedWindow::Agent)) {
        DestroyWindow(agent);
        SetSharedWindow(SharedWindow::Agent, nullptr);
    }
    SetOptionDefaults();
    LoadOptions();

    WriteDebugString("Attempting to create the Wardling's Window", LOG_PROGRESS, "WdlWindowProc", __LINE__);
    Hwnd agent = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, AGENT_WINDOW_CLASS, "", WS_POPUP,
        gpd.m_nLeft.load(), gpd.m_nTop.load(), gpd.m_nWidth.load(), gpd.m_nHeight.load(), nullptr, 0,
        nullptr);
    if (!agent) {
        WriteDebugString("ACK!  The Wardling's window handle is NULL", LOG_ERROR, "WdlWindowProc", __LINE__);
        return 1;
    }
    // Stored before the repaint hook and theme are installed, so those steps find the agent window
    // through GetSharedWindow.
    SetSharedWindow(SharedWindow::Agent, agent);
    InstallAgentWindowRepaint();
    agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
    if (Hcursor idle = LoadCursor(agent::resources::CURSOR_IDLE))
        SetCursor(idle);

    Hwnd bar = GetSharedWindow(SharedWindow::NoticeBar);
    if (!bar) {
        // Created with zero position and size; nothing in this function sizes it.
        bar = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, NOTICE_BAR_CLASS, "", WS_POPUP, 0, 0, 0, 0,
            nullptr, 0, nullptr);
        if (!bar) {
            WriteDebugString("Could not create the message window", LOG_ERROR, "WdlWindowProc", __LINE__);
            return 1;
        }
        SetSharedWindow(SharedWindow::NoticeBar, bar);
    }
    // Old notices are cleared before the provider and the timer start. SW_SHOWNA shows the bar
    // without activating it.
    ClearNotices();
    SetNoticeProvider([] { return CurrentNoticeLine(); });
    StartNoticeTimer(bar);
    ShowWindow(bar, SW_SHOWNA);
    return 0;
}

bool IsNetworkUp()
{
    // Reads the network flag in gpd; any nonzero value counts as up.
    return gpd.m_bIsDPRunning.load() != 0;
}

std::shared_ptr<const platform::gdi::Font> DecorativeFont()
{
    std::lock_guard lock(s_resourceLock);
    return s_decorativeFont;
}

std::shared_ptr<const platform::gdi::Font> SmallFont()
{
    std::lock_guard lock(s_resourceLock);
    return s_smallFont;
}

// Both fonts are made whether or not the file was added. On failure the decorative face is left
// empty, and the small font copies the decorative settings but uses 12x6 "System".
int CreateProgramFonts()
{
    std::string path = platform::kernel::ResolvePath(FONT_FILE_NAME);
    std::string family;
    int result = platform::gdi::AddFontFile(path, &family);
    platform::gdi::FontDesc decorative;
    decorative.height = 20;
    decorative.width = 7;
    decorative.weight = 0;
    decorative.antialiased = true;
    decorative.face = result == 0 ? family : std::string();
    platform::gdi::FontDesc small = decorative;
    small.height = 12;
    small.width = 6;
    small.face = "System";
    // Only the stores take the lock; adding the font file happens outside it.
    std::lock_guard lock(s_resourceLock);
    s_fontPath = result == 0 ? path : std::string();
    s_decorativeFont = platform::gdi::Font::Create(decorative);
    s_smallFont = platform::gdi::Font::Create(small);
    return result == 0 ? 0 : 1;
}

// Only the decorative font is dropped; the small font stays.
void DeleteDecorativeFont()
{
    std::lock_guard lock(s_resourceLock);
    s_decorativeFont.reset();
    if (!s_fontPath.empty()) {
        platform::gdi::RemoveFontFile(s_fontPath);
        s_fontPath.clear();
    }
}

void CreateProgramBrushes()
{
    std::lock_guard lock(s_resourceLock);
    // Only empty slots are filled, so a second call keeps the existing brushes. Slot i follows
    // ProgramBrush order, LobbyList 0 to ChatB 4.
    for (int i = 0; i < PROGRAM_BRUSH_COUNT; ++i)
        if (!s_brushes[i])
            s_brushes[i]
                = platform::gdi::Brush::CreateSolid(platform::gdi::PaletteIndex(BRUSH_PALETTE_INDEX[i]));
}

// Null before CreateProgramBrushes has run.
std::shared_ptr<const platform::gdi::Brush> GetProgramBrush(ProgramBrush which)
{
    std::lock_guard lock(s_resourceLock);
    return s_brushes[static_cast<int>(which)];
}

// Replaces the whole set, so members not filled in become empty.
void SetWardlingServices(WardlingServices services)
{
    std::lock_guard lock(s_servicesLock);
    s_services = std::move(services);
}

// `update` runs with s_servicesLock held, so it must not call SetWardlingServices,
// UpdateWardlingServices or CurrentWardlingServices.
void UpdateWardlingServices(const std::function<void(WardlingServices&)>& update)
{
    std::lock_guard lock(s_servicesLock);
    update(s_services);
}

// Returns a copy, so callers run the services without holding the lock.
WardlingServices CurrentWardlingServices()
{
    std::lock_guard lock(s_servicesLock);
    return s_services;
}

void RequestAgentExit()
{
    // The flag is set first, so an exit asked for before the agent window exists is still acted on
    // when the loop starts.
    s_exitRequested = true;
    if (Hwnd agent = GetSharedWindow(SharedWindow::Agent)) {
        PostMessage(agent, WM_COMMAND, agent::resources::IDM_EXIT, 0);
        return;
    }
    if (Hwnd bar = GetSharedWindow(SharedWindow::NoticeBar))
        PostMessage(bar, WM_NOTICE_QUIT, 0, 0);
}

int WardlingMain(const char* commandLine)
{
    // A refused start also returns 0, the only exit code.
    if (!StartUpChecks(commandLine))
        return 0;

    std::error_code error;
    // Saved so Shutdown can restore it; on error the path is empty.
    std::filesystem::path startDirectory = std::filesystem::current_path(error);
    // A missing font is logged but does not stop start-up.
    if (CreateProgramFonts() != 0)
        Log("Could not add the font Tt0127m_.ttf", LOG_ERROR, __LINE__);
    // The text slots are per call (TextSection), so there is nothing to allocate.
    agent::resources::RegisterDialogResources();
    agent::resources::RegisterMenuResources();

    Log("Performing message garbage collection", LOG_PROGRESS, __LINE__);
    agent::messages::CompactMessageFile(agent::messages::MESSAGE_FILE_GLOBAL);
    agent::messages::CompactMessageFile(agent::messages::MESSAGE_FILE_OPPONENT);
    agent::lobby::CompactBadges();

    Log("Initializing global data", LOG_PROGRESS, __LINE__);
    // gpd is reset and the options loaded before the interface block is attached.
    gpd.Reset();
    LoadOptions();
    Log("Creating the Wardling's Critical Section", LOG_PROGRESS, __LINE__);

    // Only 1 is success. This return happens before any event or thread exists, so no Shutdown is
    // needed.
    if (AttachInterfaceBlock() != 1) {
        MessageBox(nullptr, "The Wardling could not attach to the global data!", "Wardling Error",
            MB_OK | MB_ICONERROR);
        return 0;
    }
    // Shutdown clears this member again.
    UpdateInterfaceServices(
        [](InterfaceServices& s) { s.showNoticeBox = [](const char* text) { ShowNoticeBox(text); }; });
    // The events exist before the threads that wait on them start, so no
    // thread spins on a missing event.
    gpd.m_bAvailable = 1;
    gpd.m_bRunning = 1;
    // Missing events are logged, and start-up continues with the threads.
    if (int missing = CreateInterfaceEvents(); missing != 0)
        Log("Could not create every named event", LOG_ERROR, __LINE__);
    {
        // The synchronize event is reset under m_csSynchronize, before any interface thread
        // starts.
        std::lock_guard lock(gpd.m_csSynchronize);
        ResetInterfaceEvent(InterfaceEvent::Synchronize);
    }
    if (StartInterfaceThreads() != 0)
        Log("Could not start the interface threads", LOG_ERROR, __LINE__);

    if (const auto* idle = agent::resources::LoadCursorResource(agent::resources::CURSOR_IDLE); idle)
        RegisterCursorResource(agent::resources::CURSOR_IDLE);
    if (!LoadCursor(agent::resources::CURSOR_IDLE))
        Log("Could not load the idle cursor", LOG_ERROR, __LINE__);
    // Set before the windows are created, where CreateWindowEx reads the size from gpd.
    gpd.m_nWidth = AGENT_WINDOW_SIZE;
    gpd.m_nHeight = AGENT_WINDOW_SIZE;

    // A failed class registration takes the early shutdown path, which ends only the events and
    // threads started so far.
    if (RegisterAgentClass(AGENT_WINDOW_CLASS, &AgentWindowProc) != WINDOW_OK) {
        Shutdown(startDirectory, false);
        return 0;
    }
    agent::lobby::SetNetState(agent::lobby::NETSTATE_OFFLINE);
    agent::messages::FillMessageList(nullptr);
    if (RegisterAgentClass(NOTICE_BAR_CLASS, &NoticeBarProc) != WINDOW_OK) {
        Shutdown(startDirectory, false);
        return 0;
    }
    // The desktop becomes the stored Parent window.
    CreateAgentWindows(GetDesktopWindow());
    ConnectAtStart();
    ShowAgentWindow(1);
    // Set only once the window is shown; the orderly shutdown clears it.
    SetInterfaceFlags(ISAGENTRUNNING);

    RunMessageLoop();

    // The loop has run, so the chat, options and network are taken down as well.
    Shutdown(startDirectory, true);
    return 0;
}

} // namespace agent::core
