// The agent window's procedure, its double-buffered paint, the popup menu and
// the commands.
#include "agent/window/agent_window.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/options.h"
#include "agent/state/repaint_hook.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/state/interface_services.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "agent/state/net_state.h"
#include "protocol/wire/player_records.h"
#include "agent/resources/menus.h"
#include "platform/window/menu.h"

#include <array>

namespace agent::core {

using namespace platform::window;
using platform::gdi::DeviceContext;
using platform::gdi::Rect;
using namespace agent::resources;

namespace {
    constexpr const char* MODULE = "WdlWindowProc";

    // How one indicator strip is cut from its theme picture and where it lands in the window.
    struct StripLayout {
        int picture;
        Rect destination;
        bool horizontalFrames; // frames side by side (left, right strips)
        int32_t length; // the source's long side
    };
    // By indicator index: 0 left, 1 top, 2 right, 3 bottom.
    constexpr std::array<StripLayout, STRIP_COUNT> STRIPS { {
        { agent::graphics::PICTURE_STRIP_LEFT, { 3, 9, 10, 58 }, true, 49 },
        { agent::graphics::PICTURE_STRIP_TOP, { 10, 3, 61, 10 }, false, 49 },
        { agent::graphics::PICTURE_STRIP_RIGHT, { 58, 10, 65, 59 }, true, 49 },
        { agent::graphics::PICTURE_STRIP_BOTTOM, { 10, 58, 59, 65 }, false, 48 },
    } };
    // Paint order of the strips.
    constexpr std::array<int, STRIP_COUNT> STRIP_ORDER { 3, 0, 2, 1 };
    // Each frame is a 7-pixel band of the strip picture, and frame f starts at 7 * f along the
    // axis its frames are laid on. Frames run from 0 to 5, which makes six bands and 42 pixels.
    constexpr int32_t STRIP_FRAME_SIDE = 7;
    constexpr int32_t STRIP_LAST_FRAME = 5;

    // Painting happens on the window's thread only.
    std::array<int32_t, STRIP_COUNT> s_stripFrame {};
    // Direction of each strip's animation, +1 or -1; AdvanceStripFrame flips it at either end.
    std::array<int32_t, STRIP_COUNT> s_stripStep { 1, 1, 1, 1 };

    // For the left strip (frames side by side, length 49), frame 3 gives {21, 0, 28, 49}. For the
    // top strip, frame 3 gives {0, 21, 49, 28}.
    Rect StripSource(const StripLayout& strip, int32_t frame)
    {
        int32_t offset = STRIP_FRAME_SIDE * frame;
        if (strip.horizontalFrames)
            return { offset, 0, offset + STRIP_FRAME_SIDE, strip.length };
        return { 0, offset, strip.length, offset + STRIP_FRAME_SIDE };
    }

    // Draws into an off-screen bitmap sized from gpd and copies it in one blit, so the window
    // never shows a half-drawn picture. If the memory DC or the bitmap cannot be made, nothing is
    // drawn.
    void PaintAgentWindow(Hwnd hwnd)
    {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        if (!hdc)
            return;
        int32_t width = gpd.m_nWidth.load();
        int32_t height = gpd.m_nHeight.load();
        std::unique_ptr<DeviceContext> memory = DeviceContext::CreateCompatible(hdc);
        std::shared_ptr<platform::gdi::Surface> bitmap
            = DeviceContext::CreateCompatibleBitmap(hdc, width, height);
        if (memory && bitmap) {
            memory->SelectBitmap(bitmap);
            agent::graphics::RealizeProgramPalette(*hdc, true);
            PaintAgentPicture(*memory, width, height);
            if (hdc->Blit(0, 0, width, height, *memory, 0, 0, platform::gdi::RasterOp::Copy) != 0)
                WriteDebugString(
                    "An error occurred while blitting the offscreen buffer!", LOG_ERROR, MODULE, __LINE__);
        }
        // EndPaint follows every successful BeginPaint, a failed buffer included; otherwise the
        // update region would stay invalid and WM_PAINT would keep coming.
        EndPaint(hwnd, ps);
    }

    // The drag ends where the user let go; edges within reach snap.
    void DragAgentWindow(Hwnd hwnd, LParam lParam)
    {
        // The move loop returns only once the button is released, so the rectangle read next is
        // where the window was dropped.
        DefWindowProc(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        Rect rect;
        if (GetWindowRect(hwnd, rect) != WINDOW_OK)
            return;
        ScreenSize screen = GetScreenSize();
        int32_t width = gpd.m_nWidth.load();
        int32_t height = gpd.m_nHeight.load();
        int32_t left = SnapCoordinate(rect.left, screen.width, width);
        int32_t top = SnapCoordinate(rect.top, screen.height, height);
        gpd.m_nLeft = left;
        gpd.m_nTop = top;
        MoveWindow(hwnd, left, top, width, height, true);
    }

    void ShowPopupMenu(Hwnd owner, LParam lParam)
    {
        // The popup is submenu 0 of the resource, and Preferences is item 1 of the popup. If
        // either is missing, the loaded menu is destroyed and nothing shows.
        Hmenu menu = LoadMenu(MENU_AGENT_POPUP);
        if (!menu)
            return;
        Hmenu popup = GetSubMenu(menu, 0);
        Hmenu preferences = popup ? GetSubMenu(popup, 1) : nullptr;
        if (!popup || !preferences) {
            DestroyMenu(menu);
            return;
        }
        // The POPUP_MENU texts: 0 is Open, 1 is the Preferences label, 2 to 5 are its four items
        // and 6 is Exit.
        TextSection texts = LoadText("POPUP_MENU");
        ModifyMenu(popup, IDM_OPEN, MF_BYCOMMAND | MF_STRING, IDM_OPEN, texts[0]);
        ModifyMenu(preferences, IDM_SHOW_MESSAGES, MF_BYCOMMAND | MF_STRING, IDM_SHOW_MESSAGES, texts[2]);
        ModifyMenu(preferences, IDM_PLAY_SOUNDS, MF_BYCOMMAND | MF_STRING, IDM_PLAY_SOUNDS, texts[3]);
        ModifyMenu(preferences, IDM_DO_NOT_DISTURB, MF_BYCOMMAND | MF_STRING, IDM_DO_NOT_DISTURB, texts[4]);
        ModifyMenu(preferences, IDM_OPTIONS, MF_BYCOMMAND | MF_STRING, IDM_OPTIONS, texts[5]);
        ModifyMenu(popup, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_EXIT, texts[6]);
        // The item is replaced by position with MF_POPUP and the same handle, so the label changes
        // and the submenu stays attached.
        ModifyMenu(popup, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(preferences), texts[1]);

        auto check
            = [&](uint32_t id, bool on) { CheckMenuItem(preferences, id, on ? MF_CHECKED : MF_UNCHECKED); };
        check(IDM_PLAY_SOUNDS, gpd.m_bPlaySounds.load() != 0);
        check(IDM_SHOW_MESSAGES, gpd.m_bShowSystemMessages.load() != 0);
        check(IDM_DO_NOT_DISTURB, (gpd.m_dwStatusFlags.load() & agent::lobby::STATUS_FLAG_DND) != 0);

        // TrackPopupMenu sends the chosen command as WM_COMMAND to `owner`; the menu is destroyed
        // once it returns.
        TrackPopupMenu(popup, TPM_RIGHTBUTTON, XFromLParam(lParam), YFromLParam(lParam), owner);
        DestroyMenu(menu);
    }

    void ToggleDoNotDisturb()
    {
        // The bit is flipped with an atomic and/or, then player data is published so the session
        // sees the new status. Without the setPlayerData hook, only the local flag changes.
        uint32_t flags = gpd.m_dwStatusFlags.load();
        if (flags & agent::lobby::STATUS_FLAG_DND) {
            WriteDebugString("Clearing the Do Not Disburb flag", LOG_PROGRESS, MODULE, __LINE__);
            gpd.m_dwStatusFlags.fetch_and(~agent::lobby::STATUS_FLAG_DND);
        } else {
            WriteDebugString("Setting the Do Not Disburb flag", LOG_PROGRESS, MODULE, __LINE__);
            gpd.m_dwStatusFlags.fetch_or(agent::lobby::STATUS_FLAG_DND);
        }
        if (auto publish = CurrentInterfaceServices().setPlayerData)
            publish();
    }

    void OpenOptionsDialog()
    {
        // This is a copy of the services, so the hook that is called is the one checked here.
        WardlingServices services = CurrentWardlingServices();
        if (!services.runPreferencesDialog) {
            WriteDebugString("The preferences dialog is not available yet", LOG_TRACE, MODULE, __LINE__);
            return;
        }
        // The dialog keeps its own open flag: a second request only raises it.
        services.runPreferencesDialog();
    }

    void StartTauntPrompt()
    {
        if (auto start = CurrentInterfaceServices().startTaunt)
            start();
        else
            WriteDebugString("The taunt prompt is not available yet", LOG_TRACE, MODULE, __LINE__);
    }

    // The command id is the low word of wParam; ids not listed go to the default procedure.
    LResult OnCommand(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (LoWord(wParam)) {
        case IDM_OPEN:
            ShowLobby(1);
            return 0;
        case IDM_EXIT:
            DestroyWindow(hwnd);
            PostQuitMessage(0);
            return 0;
        case IDM_SHOW_MESSAGES:
            gpd.m_bShowSystemMessages = gpd.m_bShowSystemMessages.load() ? 0 : 1;
            return 0;
        case IDM_PLAY_SOUNDS:
            gpd.m_bPlaySounds = gpd.m_bPlaySounds.load() ? 0 : 1;
            return 0;
        case IDM_DO_NOT_DISTURB:
            ToggleDoNotDisturb();
            return 0;
        case IDM_OPTIONS:
            OpenOptionsDialog();
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }

    void PostRepaint()
    {
        // Posting lets any thread ask for a repaint, and the window's own thread invalidates on
        // receipt. Nothing is posted while no agent window is registered.
        if (Hwnd hwnd = GetSharedWindow(SharedWindow::Agent))
            PostMessage(hwnd, WM_AGENT_REPAINT, 0, 0);
    }
}

// On a 1024-wide screen with a 66-wide window, the far limit is 1024 - 66 - 32 = 926: 930 becomes
// 958, 20 becomes 0 and 500 stays. The far edge is tested first, so it wins where the two ranges
// overlap.
int32_t SnapCoordinate(int32_t value, int32_t screen, int32_t size)
{
    if (value > screen - size - SNAP_DISTANCE)
        return screen - size;
    if (value < SNAP_DISTANCE)
        return 0;
    return value;
}

// Returns the current frame, then steps it. The step flips on reaching 5 or 0, so calls give 0, 1,
// 2, 3, 4, 5, 4, 3, 2, 1, 0, 1 and so on, with each end shown once. `strip` must be 0 to 3.
int32_t AdvanceStripFrame(int strip)
{
    int32_t frame = s_stripFrame[strip];
    s_stripFrame[strip] = frame + s_stripStep[strip];
    if (s_stripFrame[strip] >= STRIP_LAST_FRAME || s_stripFrame[strip] <= 0)
        s_stripStep[strip] = -s_stripStep[strip];
    return frame;
}

void ResetStripFrames()
{
    s_stripFrame.fill(0);
    s_stripStep.fill(1);
}

// The four listed states use their own value as the text index, and NETSTATE_DROP uses text 5. Any
// other state gives -1, and the paint then draws no text.
int StateTextIndex(uint32_t netState)
{
    switch (netState) {
    case agent::lobby::NETSTATE_OFFLINE:
    case agent::lobby::NETSTATE_CONNECTED:
    case agent::lobby::NETSTATE_USERS:
    case agent::lobby::NETSTATE_OPPONENT:
        return static_cast<int>(netState);
    case agent::lobby::NETSTATE_DROP:
        return 5;
    default:
        return -1;
    }
}

// Painted back to front: first the agent picture over the whole area, then the lit strips, then
// the state text.
void PaintAgentPicture(DeviceContext& dc, int32_t width, int32_t height)
{
    auto palette = agent::graphics::ProgramPalette();
    Rect whole { 0, 0, width, height };
    auto agent = agent::graphics::ThemePicture(agent::graphics::PICTURE_AGENT);
    agent::graphics::PaintPicture(dc, whole, agent.get(), whole, palette);

    // Strips animate only while the window is shown (WM_SHOWWINDOW sets m_bShown), so their frames
    // hold still while it is hidden.
    if (gpd.m_bShown.load()) {
        // The order 3, 0, 2, 1 paints bottom, left, right, then top; where strips overlap, the
        // later one covers the earlier.
        for (int strip : STRIP_ORDER) {
            if (gpd.m_dwIndicators[strip].load() != 1)
                continue;
            // Only a strip whose indicator holds exactly 1 steps, one frame per paint, so each
            // keeps its own place in the cycle. A missing theme picture still costs the strip a
            // step.
            int32_t frame = AdvanceStripFrame(strip);
            auto picture = agent::graphics::ThemePicture(STRIPS[strip].picture);
            if (picture)
                agent::graphics::PaintPicture(
                    dc, STRIPS[strip].destination, picture.get(), StripSource(STRIPS[strip], frame), palette);
        }
    }

    dc.SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
    // Baseline and centre alignment make (33, 39) the midpoint of the text's baseline.
    dc.SetTextAlign(platform::gdi::TEXT_ALIGN_BASELINE | platform::gdi::TEXT_ALIGN_CENTRE);
    dc.SetTextColour(platform::gdi::Rgb(0, 0, 0));
    TextSection states = LoadText("OW_ICON_STATE");
    if (auto font = DecorativeFont())
        dc.SelectFont(font);
    int index = StateTextIndex(gpd.m_nNetState.load());
    if (index >= 0)
        dc.TextOut(33, 39, states[index]);
}

// True for each of the three palette messages even when no DC can be had; `result` is then 0.
bool HandleProgramPaletteMessage(Hwnd hwnd, uint32_t message, WParam wParam, LResult& result)
{
    agent::graphics::PaletteMessage which;
    switch (message) {
    case WM_QUERYNEWPALETTE:
        which = agent::graphics::PaletteMessage::QueryNewPalette;
        break;
    case WM_PALETTEISCHANGING:
        which = agent::graphics::PaletteMessage::PaletteIsChanging;
        break;
    case WM_PALETTECHANGED:
        which = agent::graphics::PaletteMessage::PaletteChanged;
        break;
    default:
        return false;
    }
    result = 0;
    Hdc hdc = GetDC(hwnd);
    if (!hdc)
        return true;
    // WM_QUERYNEWPALETTE carries no window in wParam; for the other two messages, wParam names the
    // window that changed the palette.
    bool fromThisWindow = message != WM_QUERYNEWPALETTE && reinterpret_cast<Hwnd>(wParam) == hwnd;
    agent::graphics::PaletteAnswer answer
        = agent::graphics::HandlePaletteMessage(*hdc, which, fromThisWindow);
    ReleaseDC(hwnd, hdc);
    if (answer.repaint)
        InvalidateRect(hwnd, nullptr, true);
    result = answer.result;
    return true;
}

void InstallAgentWindowRepaint()
{
    SetAgentWindowRepaintHook(&PostRepaint);
}

LResult AgentWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    LResult paletteResult = 0;
    if (HandleProgramPaletteMessage(hwnd, message, wParam, paletteResult))
        return paletteResult;
    switch (message) {
    case WM_PAINT:
        PaintAgentWindow(hwnd);
        return 0;
    case WM_AGENT_REPAINT:
        // No erase: the blit covers the whole window, so erasing first would only flicker.
        InvalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_LBUTTONDOWN:
        DragAgentWindow(hwnd, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        ShowLobby(1);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CONTEXTMENU:
        // wParam is the window that was clicked and lParam is the screen point; both are passed on
        // to the popup.
        ShowPopupMenu(reinterpret_cast<Hwnd>(wParam), lParam);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_COMMAND:
        return OnCommand(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
        // Right arrow, Insert and F6: the codes of ', - and u read as keys.
        if (wParam == VK_RIGHT || wParam == VK_INSERT || wParam == VK_F6) {
            StartTauntPrompt();
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CHAR:
        if (wParam == '\'') {
            StartTauntPrompt();
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_SHOWWINDOW:
        gpd.m_bShown = wParam ? 1 : 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // The shared handle is cleared so PostRepaint stops posting to a window that no longer
        // exists.
        PostQuitMessage(0);
        SetSharedWindow(SharedWindow::Agent, nullptr);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace agent::core
