// The chat window, dialog 157, and the hooks through which the chat's network
// side reaches it. Everything here runs on the main thread, which owns the
// window; the hooks called from other threads send the window a message and
// wait a bounded time for it, so a stalled main thread never holds up the
// receive thread for good. What such a message points at is owned by the
// message (SendOwnedMessageTimeout): a handler that starts after the sender
// stopped waiting still reads live data, never the sender's stack.
#include "agent/lobby_ui/chat_window.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_services.h"
#include "agent/state/options.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/chat.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/session/shutdown.h"
#include "agent/transport/transport.h"
#include "agent/resources/chat_dialogs.h"
#include "agent/lobby_ui/dialog_skin.h"
#include "agent/lobby_ui/player_info_dialog.h"
#include "platform/window/dialog.h"

#include <memory>
#include <string>
#include <vector>

namespace agent::ui {

using namespace platform::window;
using agent::core::gpd;
using agent::core::SharedWindow;
using platform::gdi::Rect;

namespace {

    constexpr agent::core::LogSource Log { "WdlDialogProc" };

    // Private messages of the participant list (lParam: a const std::string*
    // or, for the whole list, a const std::vector<std::string>*, owned by the
    // message when it comes from another thread).
    constexpr uint32_t WM_CHAT_LIST_REPLACE = WM_USER + 202;
    constexpr uint32_t WM_CHAT_LIST_REMOVE = WM_USER + 203; // answers 1 when an entry went
    constexpr uint32_t WM_CHAT_LIST_APPEND = WM_USER + 204;

    // How long another thread waits for the window to take a message, in ms;
    // far above what appending a line takes, short enough that a hung window
    // does not hang the network.
    constexpr uint32_t CHAT_SEND_TIMEOUT_MS = 5000;
    // The second flash of an arriving line follows the first after this many ms.
    constexpr uint32_t CHAT_FLASH_DELAY_MS = 250;
    constexpr uintptr_t CHAT_FLASH_TIMER = 1;

    constexpr int CHAT_WIDTH = 400;
    constexpr int CHAT_HEIGHT = 300;
    constexpr Rect CHAT_BACKGROUND { 0, 0, CHAT_WIDTH, CHAT_HEIGHT };
    constexpr platform::gdi::ColourRef CHAT_TITLE_COLOUR = platform::gdi::Rgb(162, 153, 42);

    constexpr ControlPlace CHAT_CONTROLS[] = {
        { agent::resources::IDC_CHAT_TRANSCRIPT, 11, 30, 281, 234 },
        { agent::resources::IDC_CHAT_PARTICIPANTS, 296, 30, 92, 234 },
        { agent::resources::IDC_CHAT_INPUT, 11, 271, 378, 17 },
    };

    // The participant list's font: the chat's small font made a pixel
    // narrower, so that a 15-character name fits the list the picture frames.
    std::shared_ptr<const platform::gdi::Font> ParticipantFont()
    {
        static const std::shared_ptr<const platform::gdi::Font> font = [] {
            platform::gdi::FontDesc desc;
            desc.height = 12;
            desc.width = 5;
            desc.face = "System";
            return platform::gdi::Font::Create(desc);
        }();
        return font;
    }

    Hwnd ChatWindow()
    {
        return agent::core::GetSharedWindow(SharedWindow::Chat);
    }

    // Sends to the chat window from any thread, the message owning `data`
    // (lParam points at it); 0 when the window is gone or did not answer.
    LResult SendToChat(uint32_t message, std::shared_ptr<void> data)
    {
        Hwnd chat = ChatWindow();
        if (!chat)
            return 0;
        LResult result = 0;
        if (SendOwnedMessageTimeout(chat, message, 0, std::move(data), CHAT_SEND_TIMEOUT_MS, &result) != 0)
            return 0;
        return result;
    }

    std::string ListText(Hwnd list, int index)
    {
        int length = static_cast<int>(SendMessage(list, LB_GETTEXTLEN, index, 0));
        if (length < 0)
            return std::string();
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LParam>(text.data()));
        text.resize(static_cast<size_t>(length));
        return text;
    }

    // Removes the first entry equal to `name` (case counts: two players may
    // differ only in case). True when one went.
    bool RemoveListEntry(Hwnd dialog, const std::string& name)
    {
        Hwnd list = GetDlgItem(dialog, agent::resources::IDC_CHAT_PARTICIPANTS);
        int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (ListText(list, i) == name) {
                SendMessage(list, LB_DELETESTRING, i, 0);
                return true;
            }
        }
        return false;
    }

    void ReplaceList(Hwnd dialog, const std::vector<std::string>& names)
    {
        Hwnd list = GetDlgItem(dialog, agent::resources::IDC_CHAT_PARTICIPANTS);
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (const std::string& name : names)
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
    }

    void AppendToTranscript(Hwnd dialog, std::string_view speaker, std::string_view text)
    {
        Hwnd transcript = GetDlgItem(dialog, agent::resources::IDC_CHAT_TRANSCRIPT);
        std::string kept = TrimTranscript(GetWindowText(transcript));
        kept += TranscriptLine(speaker, text);
        SetWindowText(transcript, kept);
        SendMessage(transcript, EM_SETSEL, kept.size(), static_cast<LParam>(kept.size()));
        SendMessage(transcript, EM_SCROLLCARET, 0, 0);
    }

    void InitChat(Hwnd dialog)
    {
        agent::core::ScreenSize screen = agent::core::GetScreenSize();
        MoveWindow(dialog, screen.width / 2 - CHAT_WIDTH / 2, screen.height / 2 - CHAT_HEIGHT / 2, CHAT_WIDTH,
            CHAT_HEIGHT, false);
        PlaceControls(dialog, CHAT_CONTROLS);
        for (const ControlPlace& place : CHAT_CONTROLS) {
            auto font = place.id == agent::resources::IDC_CHAT_PARTICIPANTS ? ParticipantFont()
                                                                            : agent::core::SmallFont();
            if (font)
                SetWindowFont(GetDlgItem(dialog, place.id), font, false);
        }
        std::string name = agent::lobby::LocalScreenName();
        SendDlgItemMessage(dialog, agent::resources::IDC_CHAT_PARTICIPANTS, LB_ADDSTRING, 0,
            reinterpret_cast<LParam>(name.c_str()));
    }

    void SendInputLine(Hwnd dialog)
    {
        Hwnd input = GetDlgItem(dialog, agent::resources::IDC_CHAT_INPUT);
        std::string line = agent::lobby::ChatLineToSend(GetWindowText(input));
        SetWindowText(input, "");
        if (line.empty())
            return;
        agent::lobby::SendChatLine(line, gpd.m_dpidLocal.load());
        AppendToTranscript(dialog, agent::lobby::LocalScreenName(), line);
        SetFocus(input);
    }

    bool ShouldFlash(Hwnd dialog)
    {
        return gpd.m_bChatMinimised.load() != 0 || IsIconic(dialog) || GetActiveWindow() != dialog;
    }

    void ShowArrivingLine(Hwnd dialog, const ChatLine* line)
    {
        if (line == nullptr)
            return;
        bool flash = ShouldFlash(dialog);
        if (flash)
            FlashWindow(dialog, true);
        AppendToTranscript(
            dialog, agent::lobby::FieldText(line->szName), agent::lobby::FieldText(line->szText));
        // The second flash comes from a timer rather than a pause, so the
        // sending thread is not held up.
        if (flash)
            SetTimer(dialog, CHAT_FLASH_TIMER, CHAT_FLASH_DELAY_MS);
    }

    void EraseChat(Hwnd dialog, Hdc hdc)
    {
        auto palette = agent::graphics::ProgramPalette();
        auto background = agent::graphics::ThemePicture(agent::graphics::PICTURE_CHAT);
        agent::graphics::PaintPicture(*hdc, CHAT_BACKGROUND, background.get(), CHAT_BACKGROUND, palette);
        auto font = agent::core::SmallFont();
        auto previousFont = font ? hdc->SelectFont(font) : nullptr;
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        hdc->SetTextColour(CHAT_TITLE_COLOUR);
        hdc->SetTextAlign(platform::gdi::TEXT_ALIGN_LEFT | platform::gdi::TEXT_ALIGN_TOP);
        hdc->TextOut(13, 10, GetWindowText(dialog));
        if (font)
            hdc->SelectFont(previousFont);
    }

    LResult ControlColours(Hdc hdc, uint16_t text, uint16_t background, agent::core::ProgramBrush brush)
    {
        auto palette = agent::graphics::ProgramPalette();
        if (palette)
            hdc->SelectPalette(palette, true);
        hdc->SetTextColour(platform::gdi::PaletteIndex(text));
        hdc->SetBackgroundColour(platform::gdi::PaletteIndex(background));
        return BrushResult(agent::core::GetProgramBrush(brush).get());
    }

    void ReleaseButton(Hwnd dialog, LParam point)
    {
        if (InBox(point, 339, 12, 353, 24)) {
            gpd.m_bChatMinimised = 1;
            ShowWindow(dialog, SW_MINIMIZE);
        } else if (InBox(point, 373, 12, 386, 24)) {
            LeaveChat();
        }
    }

    intptr_t Answer(Hwnd dialog, LResult value)
    {
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, value);
        return 1;
    }

    intptr_t ChatProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t paletteResult = 0;
        if (HandleSkinPalette(dialog, message, wParam, paletteResult))
            return paletteResult;
        switch (message) {
        case WM_INITDIALOG:
            InitChat(dialog);
            return 1;
        case WM_ERASEBKGND:
            EraseChat(dialog, reinterpret_cast<Hdc>(wParam));
            return Answer(dialog, 1);
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            return ControlColours(reinterpret_cast<Hdc>(wParam), 0, 161, agent::core::ProgramBrush::ChatB);
        case WM_CTLCOLORLISTBOX:
            return ControlColours(reinterpret_cast<Hdc>(wParam), 255, 78, agent::core::ProgramBrush::ChatA);
        case WM_LBUTTONDOWN:
            if (InBox(lParam, 11, 11, 338, 25))
                DragDialog(dialog, lParam);
            return 1;
        case WM_LBUTTONUP:
            ReleaseButton(dialog, lParam);
            return 1;
        case WM_ACTIVATE:
            gpd.m_bChatMinimised = HiWord(wParam) != 0 ? 1 : 0;
            return 0;
        case WM_TIMER:
            if (wParam == CHAT_FLASH_TIMER) {
                KillTimer(dialog, CHAT_FLASH_TIMER);
                FlashWindow(dialog, true);
            }
            return 1;
        case WM_COMMAND:
            if (LoWord(wParam) == IDOK)
                SendInputLine(dialog);
            return 1;
        case WM_CLOSE:
        case WM_CHAT_END:
            LeaveChat();
            return 1;
        case WM_CHAT_LINE:
            ShowArrivingLine(dialog, reinterpret_cast<const ChatLine*>(lParam));
            return 1;
        case WM_CHAT_LIST_REPLACE:
            ReplaceList(dialog, *reinterpret_cast<const std::vector<std::string>*>(lParam));
            return 1;
        case WM_CHAT_LIST_REMOVE:
            return Answer(
                dialog, RemoveListEntry(dialog, *reinterpret_cast<const std::string*>(lParam)) ? 1 : 0);
        case WM_CHAT_LIST_APPEND:
            SendDlgItemMessage(dialog, agent::resources::IDC_CHAT_PARTICIPANTS, LB_ADDSTRING, 0,
                reinterpret_cast<LParam>(reinterpret_cast<const std::string*>(lParam)->c_str()));
            return 1;
        default:
            return 0;
        }
    }

    // Closes the chat from outside the window (shutdown, the end of the
    // program): the window's own thread does the leaving.
    void CloseChatFromOutside(bool logIt)
    {
        if (!agent::lobby::ChatWindowExists())
            return;
        if (logIt)
            Log("Destroying the chat window", agent::core::LOG_PROGRESS, __LINE__);
        Hwnd chat = ChatWindow();
        if (!chat || SendMessageTimeout(chat, WM_CHAT_END, 0, 0, CHAT_SEND_TIMEOUT_MS, nullptr) != 0) {
            agent::lobby::SendChatLeave();
            agent::lobby::ClearChat();
        }
    }

    agent::lobby::ChatWindowHooks WindowHooks()
    {
        agent::lobby::ChatWindowHooks hooks;
        hooks.showLine = [](const std::string& speaker, const std::string& text) {
            auto line = std::make_shared<ChatLine>();
            agent::lobby::SetFieldText(line->szName, speaker);
            agent::lobby::SetFieldText(line->szText, text);
            SendToChat(WM_CHAT_LINE, std::move(line));
        };
        hooks.endChat = [] { SendToChat(WM_CHAT_END, nullptr); };
        hooks.showParticipants = [](const std::vector<std::string>& names) {
            SendToChat(WM_CHAT_LIST_REPLACE, std::make_shared<std::vector<std::string>>(names));
        };
        // The answer comes through DWLP_MSGRESULT: 1 when an entry went.
        hooks.removeParticipant = [](const std::string& name) {
            return SendToChat(WM_CHAT_LIST_REMOVE, std::make_shared<std::string>(name)) != 0;
        };
        hooks.appendParticipant = [](const std::string& name) {
            SendToChat(WM_CHAT_LIST_APPEND, std::make_shared<std::string>(name));
        };
        return hooks;
    }

} // namespace

int OpenChatWindow()
{
    if (agent::lobby::ChatWindowExists())
        return 0;
    Hwnd chat = CreateDialogParam(
        agent::resources::DIALOG_CHAT, agent::core::GetSharedWindow(SharedWindow::Agent), &ChatProc, 0);
    if (!chat) {
        Log("The chat window could not be created", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    SetWindowText(chat, agent::core::LoadText("CHATTITLEBAR")[0]);
    agent::core::SetSharedWindow(SharedWindow::Chat, chat);
    gpd.m_bChatWindow = 1;
    ShowWindow(chat, SW_SHOW);
    agent::net::RefreshLobbyWindow();
    return 0;
}

void LeaveChat()
{
    Hwnd chat = ChatWindow();
    if (agent::lobby::ChatWindowExists()) {
        agent::lobby::SendChatLeave();
        agent::core::SetSharedWindow(SharedWindow::Chat, nullptr);
        if (chat)
            DestroyWindow(chat);
    }
    agent::core::SetSharedWindow(SharedWindow::Chat, nullptr);
    agent::lobby::ClearChat();
    // The lobby's chat button follows whether this agent is in a chat.
    agent::net::RefreshLobbyWindow();
}

std::string TrimTranscript(std::string_view transcript)
{
    if (transcript.size() <= CHAT_TRANSCRIPT_MAX)
        return std::string(transcript);
    std::string_view tail = transcript.substr(transcript.size() - CHAT_TRANSCRIPT_MAX);
    size_t lineBreak = tail.find('\n');
    if (lineBreak == std::string_view::npos)
        return std::string();
    return std::string(tail.substr(lineBreak + 1));
}

std::string TranscriptLine(std::string_view speaker, std::string_view text)
{
    std::string line = "<";
    line += speaker;
    line += "> ";
    line += text;
    line += "\r\n";
    return line;
}

void InstallChatWindows()
{
    agent::resources::RegisterChatDialogResources();
    agent::lobby::SetChatWindowHooks(WindowHooks());
    agent::lobby::InstallChatSessionWatch();
    agent::net::SetShutdownChatCloser([] { CloseChatFromOutside(true); });
    agent::core::WardlingServices services = agent::core::CurrentWardlingServices();
    services.closeChat = [] {
        CloseChatFromOutside(false);
        ClosePlayerInfoDialogs();
    };
    agent::core::SetWardlingServices(std::move(services));
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& s) {
        s.renameInChat = [](const std::string& oldName, const std::string& newName) {
            agent::lobby::RenameInChat(oldName, newName, gpd.m_dpidLocal.load());
        };
    });
}

} // namespace agent::ui
