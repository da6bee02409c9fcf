// The player information dialog, 134, and its fill thread. The dialog runs on
// the main thread; the thread waits for the asked-for record (or the time-out),
// makes the value texts and hands them to the dialog in one bounded send
// (WM_INFO_FILL) whose message owns them, so a main thread that does not
// answer in time never holds the thread up for good. Closing a dialog ends its
// thread's wait at once.
#include "agent/lobby_ui/player_info_dialog.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/options.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/player_info_requests.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "agent/resources/chat_dialogs.h"
#include "agent/lobby_ui/dialog_skin.h"
#include "platform/kernel/threads.h"
#include "platform/window/dialog.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace agent::ui {

using namespace platform::window;
using namespace agent::resources;
using agent::core::gpd;
using agent::lobby::PlayerInfoRecord;
using platform::gdi::Rect;

namespace {

    // Log records from this file are tagged with this source name.
    constexpr agent::core::LogSource Log { "WdlDialogProc" };

    constexpr int INFO_WIDTH = 446;
    constexpr int INFO_HEIGHT = 320;
    // Both the area painted and the area read from the background picture: the whole 446 by 320
    // dialog.
    constexpr Rect INFO_BACKGROUND { 0, 0, INFO_WIDTH, INFO_HEIGHT };
    // Bytes of the date field the sanitiser looks at.
    constexpr size_t DATE_CHECKED_BYTES = 20;
    // The fill thread's texts for the dialog (lParam: an InfoFill the message owns).
    constexpr uint32_t WM_INFO_FILL = WM_USER + 300;
    // How long the fill thread waits for the dialog to take its texts, in ms:
    // far above what setting a dozen texts takes.
    constexpr uint32_t INFO_FILL_TIMEOUT_MS = 5000;

    // Pixel rectangles, as in x, y, width and height. The ids 1101 to 1111 are the caption labels;
    // each IDC_INFO_ value field sits right of or below its caption.
    constexpr ControlPlace INFO_CONTROLS[] = {
        { 1101, 165, 5, 281, 14 },
        { IDC_INFO_SCREEN_NAME, 171, 28, 258, 14 },
        { 1102, 165, 51, 281, 14 },
        { IDC_INFO_REAL_NAME, 171, 75, 260, 14 },
        { 1103, 165, 98, 281, 14 },
        { IDC_INFO_EMAIL, 171, 123, 260, 14 },
        { 1104, 12, 156, 60, 14 },
        { IDC_INFO_QUOTE, 81, 158, 347, 14 },
        { 1105, 12, 187, 60, 14 },
        { IDC_INFO_SKILL, 83, 187, 89, 14 },
        { 1106, 215, 187, 123, 14 },
        { IDC_INFO_CONCEDE_RATE, 348, 187, 81, 14 },
        { 1107, 0, 219, 129, 14 },
        { IDC_INFO_QTL_RANKING, 138, 219, 90, 14 },
        { 1108, 245, 221, 93, 14 },
        { IDC_INFO_DISCONNECT_RATE, 348, 221, 80, 14 },
        { 1109, 0, 247, 129, 14 },
        { IDC_INFO_QTL_RECORD, 138, 247, 89, 14 },
        { 1110, 230, 268, 57, 14 },
        { IDC_INFO_DATE, 296, 268, 128, 14 },
        { 1111, 0, 285, 129, 14 },
        { IDC_INFO_OVERALL_RECORD, 138, 285, 90, 14 },
    };

    // The badge picture of each user-list image: slot, size, top-left.
    struct BadgePlace {
        // A slot of -1 marks "no badge"; EraseInfo then paints only the background.
        int slot;
        int width, height, x, y;
    };
    constexpr BadgePlace NO_BADGE { -1, 0, 0, 0, 0 };
    // Indexed by the image index stored in the dialog's window data. Entry 0 draws no badge; the
    // rest give each badge's size and position.
    constexpr BadgePlace BADGE_PLACES[] = {
        NO_BADGE,
        { agent::graphics::PICTURE_BADGE_FRIEND, 70, 70, 47, 40 },
        { agent::graphics::PICTURE_BADGE_GUNSLINGER, 70, 86, 47, 40 },
        { agent::graphics::PICTURE_BADGE_QUARNREP, 70, 70, 47, 40 },
        { agent::graphics::PICTURE_BADGE_MASTER, 70, 70, 47, 40 },
        { agent::graphics::PICTURE_BADGE_HVSREP, 70, 83, 47, 34 },
        { agent::graphics::PICTURE_BADGE_VMRKREP, 70, 70, 47, 40 },
        { agent::graphics::PICTURE_BADGE_MUTED, 70, 70, 47, 40 },
        { agent::graphics::PICTURE_BADGE_ZELREP, 70, 70, 47, 40 },
    };

    // The dialog's argument: whose record, and which badge to draw.
    struct InfoArgument {
        // Read only during WM_INITDIALOG, so OpenPlayerInfoDialog can keep it on the stack.
        uint32_t playerId = 0;
        int imageIndex = 0;
    };

    // Open dialogs and their requests; main thread only.
    std::map<Hwnd, std::shared_ptr<agent::lobby::PlayerInfoRequest>> s_open;

    // Looks at the first `checked` bytes (at most N). Unless a null appears among them and every
    // non-null byte there is printable ASCII (0x20 to 0x7E), the whole field is zeroed. For
    // example, a date of 25 characters with no null in its first 20 bytes is cleared.
    template <size_t N> void SanitiseField(std::array<char, N>& field, size_t checked)
    {
        bool terminated = false;
        bool printable = true;
        for (size_t i = 0; i < checked && i < N; ++i) {
            auto c = static_cast<unsigned char>(field[i]);
            if (c == 0)
                terminated = true;
            else if (c < 0x20 || c > 0x7E)
                printable = false;
        }
        if (!terminated || !printable)
            field.fill('\0');
    }

    // For example, 25 gives "25%".
    std::string Percent(int value)
    {
        return std::to_string(value) + "%";
    }

    // What the fill thread hands the dialog: the texts of the record, or only
    // the time-out line.
    struct InfoFill {
        // When timedOut is set, only timeoutText is used and the other members stay empty.
        bool timedOut = false;
        std::string timeoutText;
        PlayerInfoTexts texts;
        std::string skillName;
    };

    // Only the value controls are set here; InitInfo has already filled the caption labels.
    void FillValues(Hwnd dialog, const PlayerInfoTexts& texts, const std::string& skillName)
    {
        SetDlgItemText(dialog, IDC_INFO_SCREEN_NAME, texts.screenName);
        SetDlgItemText(dialog, IDC_INFO_REAL_NAME, texts.realName);
        SetDlgItemText(dialog, IDC_INFO_EMAIL, texts.email);
        SetDlgItemText(dialog, IDC_INFO_QUOTE, texts.quote);
        SetDlgItemText(dialog, IDC_INFO_DATE, texts.date);
        SetDlgItemText(dialog, IDC_INFO_QTL_RANKING, texts.qtlRanking);
        SetDlgItemText(dialog, IDC_INFO_QTL_RECORD, texts.qtlRecord);
        SetDlgItemText(dialog, IDC_INFO_OVERALL_RECORD, texts.overallRecord);
        SetDlgItemText(dialog, IDC_INFO_SKILL, skillName);
        SetDlgItemText(dialog, IDC_INFO_CONCEDE_RATE, texts.concedeRate);
        SetDlgItemText(dialog, IDC_INFO_DISCONNECT_RATE, texts.disconnectRate);
    }

    // WM_INFO_FILL, on the dialog's thread.
    void TakeFill(Hwnd dialog, const InfoFill& fill)
    {
        // A time-out puts its line into the screen-name field and leaves the other values blank.
        if (fill.timedOut)
            SetDlgItemText(dialog, IDC_INFO_SCREEN_NAME, fill.timeoutText);
        else
            FillValues(dialog, fill.texts, fill.skillName);
    }

    // The fill thread of one dialog. The texts are read from their files
    // here, so the dialog's thread only sets them.
    void ShowPlayerInfo(Hwnd dialog, std::shared_ptr<agent::lobby::PlayerInfoRequest> request)
    {
        // Shared so the sent message can own the texts, even if the dialog takes them only after
        // this thread has moved on.
        auto fill = std::make_shared<InfoFill>();
        agent::lobby::PlayerInfoBytes bytes {};
        // A closed dialog makes the wait return Cancelled, and the thread then ends without
        // touching the window.
        switch (agent::lobby::WaitForPlayerInfo(request, PLAYER_INFO_TIMEOUT_MS, bytes)) {
        case agent::lobby::PlayerInfoWait::Cancelled:
            return;
        case agent::lobby::PlayerInfoWait::TimedOut:
            fill->timedOut = true;
            fill->timeoutText = agent::core::LoadText("GENERIC_TIMEOUT")[0];
            break;
        case agent::lobby::PlayerInfoWait::Arrived: {
            PlayerInfoRecord record;
            // A record that fails to parse ends the thread with nothing sent, and the dialog keeps
            // its empty values.
            if (agent::lobby::ParsePlayerInfoRecord(bytes, record) != agent::lobby::RecordResult::Ok)
                return;
            SanitisePlayerInfo(record);
            fill->texts = FormatPlayerInfo(record);
            agent::core::TextSection names;
            (void)agent::core::LoadTextSection(agent::core::TEXT_FILE_UI, "SKILLLEVELNAMES", names);
            // skillLevel is 0 to 9 (SkillLevelOfPercent), picking the matching name in the
            // section.
            fill->skillName = names[fill->texts.skillLevel];
            break;
        }
        }
        // The wait is bounded by INFO_FILL_TIMEOUT_MS; a time-out is only logged, never retried.
        if (SendOwnedMessageTimeout(dialog, WM_INFO_FILL, 0, fill, INFO_FILL_TIMEOUT_MS, nullptr)
            == WINDOW_ERR_TIMEOUT)
            Log("The player information dialog did not take its texts in time", agent::core::LOG_ERROR,
                __LINE__);
    }

    void LayoutInfoControls(Hwnd dialog)
    {
        PlaceControls(dialog, INFO_CONTROLS);
    }

    void AskForRecord(uint32_t playerId, const std::shared_ptr<agent::lobby::PlayerInfoRequest>&)
    {
        // The local player's own record is taken from memory under the player lock and delivered
        // straight to the waiting request, with nothing sent. An id of 0 always goes to the
        // network.
        if (playerId != 0 && playerId == gpd.m_dpidLocal.load()) {
            agent::lobby::PlayerInfoBytes bytes;
            {
                std::lock_guard lock(gpd.m_playerLock);
                bytes = agent::lobby::SerialisePlayerInfoRecord(gpd.m_localInfo);
            }
            (void)agent::lobby::DeliverPlayerInfo(playerId, bytes);
            return;
        }
        agent::packet::WdlPacket packet;
        packet.dwID = agent::packet::WPKT_PLAYER_DATA_REQUEST;
        packet.AppID = agent::packet::WAPP_AGENT;
        // The player id as four little-endian bytes.
        const uint8_t data[4] = { static_cast<uint8_t>(playerId), static_cast<uint8_t>(playerId >> 8),
            static_cast<uint8_t>(playerId >> 16), static_cast<uint8_t>(playerId >> 24) };
        if (agent::packet::SetPacketData(packet, data))
            (void)agent::packet::SendPacket(packet, playerId);
    }

    void InitInfo(Hwnd dialog, const InfoArgument& argument)
    {
        agent::core::TextSection titles = agent::core::LoadText("PINFO_TITLES");
        // The caption labels' ids are contiguous, so string k of the section goes to
        // IDC_INFO_TITLE_FIRST + k.
        for (int id = IDC_INFO_TITLE_FIRST; id <= IDC_INFO_TITLE_LAST; ++id)
            SetDlgItemText(dialog, id, titles[id - IDC_INFO_TITLE_FIRST]);
        // The badge index is stored in the window's data; EraseInfo reads it back on every
        // repaint.
        SetWindowLongPtr(dialog, GWLP_USERDATA, argument.imageIndex);
        agent::core::ScreenSize screen = agent::core::GetScreenSize();
        // Centred on the screen from the fixed 446 by 320 size, not from the resource's size.
        MoveWindow(dialog, screen.width / 2 - INFO_WIDTH / 2, screen.height / 2 - INFO_HEIGHT / 2, INFO_WIDTH,
            INFO_HEIGHT, false);
        LayoutInfoControls(dialog);
        SetForegroundWindow(dialog);
        SetFocus(dialog);
        // The request is registered before anything is sent, so even an
        // immediate answer finds it.
        auto request = agent::lobby::ExpectPlayerInfo(argument.playerId);
        // Recorded so CloseInfo and ClosePlayerInfoDialogs can cancel this dialog's wait.
        s_open[dialog] = request;
        if (!platform::kernel::StartBackgroundThread([dialog, request] { ShowPlayerInfo(dialog, request); }))
            Log("The player information thread could not be started", agent::core::LOG_ERROR, __LINE__);
        // Asked only after the thread is started; a local record delivered at once is still
        // caught, since the request already exists.
        AskForRecord(argument.playerId, request);
        SetWindowText(dialog, agent::core::LoadText("PLAYERINFO_TITLE")[0]);
    }

    void EraseInfo(Hwnd dialog, Hdc hdc)
    {
        // The program's palette, when there is one, is realised before painting so the pictures
        // take its colours.
        auto palette = agent::graphics::ProgramPalette();
        if (palette) {
            hdc->SelectPalette(palette, true);
            hdc->RealizePalette();
        }
        auto background = agent::graphics::ThemePicture(agent::graphics::PICTURE_PLAYER_INFO);
        agent::graphics::PaintPicture(*hdc, INFO_BACKGROUND, background.get(), INFO_BACKGROUND, palette);
        intptr_t image = GetWindowLongPtr(dialog, GWLP_USERDATA);
        // Indexes outside the badge table draw no badge.
        if (image < 0 || image >= static_cast<intptr_t>(std::size(BADGE_PLACES)))
            return;
        const BadgePlace& badge = BADGE_PLACES[image];
        if (badge.slot < 0)
            return;
        auto picture = agent::graphics::ThemePicture(badge.slot);
        agent::graphics::PaintMaskedPicture(
            *hdc, badge.x, badge.y, badge.width, badge.height, picture.get(), palette);
    }

    LResult LabelColours(Hwnd control, Hdc hdc)
    {
        int id = GetDlgCtrlID(control);
        // Caption labels are drawn white, value fields black; a transparent mode and a hollow
        // brush let the background picture show behind both.
        bool title = id >= IDC_INFO_TITLE_FIRST && id <= IDC_INFO_TITLE_LAST;
        hdc->SetTextColour(title ? platform::gdi::Rgb(255, 255, 255) : platform::gdi::Rgb(0, 0, 0));
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        return BrushResult(platform::gdi::GetStockBrush(platform::gdi::StockBrush::Hollow).get());
    }

    bool InCloseBox(LParam point)
    {
        // The close box painted in the top-right corner of the background, from x 420 to 435 and y
        // 5 to 16.
        return InBox(point, 420, 5, 435, 16);
    }

    void CloseInfo(Hwnd dialog)
    {
        auto found = s_open.find(dialog);
        if (found != s_open.end()) {
            // Cancelling ends the fill thread's wait, so it never sends to the destroyed window.
            agent::lobby::CancelPlayerInfo(found->second);
            s_open.erase(found);
        }
        // Cleared only when the shared slot still names this dialog, because OpenPlayerInfoDialog
        // points the slot at the most recently opened one.
        if (agent::core::GetSharedWindow(agent::core::SharedWindow::PlayerInfo) == dialog)
            agent::core::SetSharedWindow(agent::core::SharedWindow::PlayerInfo, nullptr);
        DestroyWindow(dialog);
    }

    intptr_t InfoProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        // Palette messages are handled first, before any of the cases below.
        intptr_t paletteResult = 0;
        if (HandleSkinPalette(dialog, message, wParam, paletteResult))
            return paletteResult;
        switch (message) {
        case WM_INITDIALOG:
            InitInfo(dialog, *reinterpret_cast<const InfoArgument*>(lParam));
            return 1;
        case WM_ERASEBKGND:
            EraseInfo(dialog, reinterpret_cast<Hdc>(wParam));
            // The message result 1 tells the system the background is painted, so it is not erased
            // over the picture.
            SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1);
            return 1;
        case WM_CTLCOLORSTATIC:
            return LabelColours(reinterpret_cast<Hwnd>(lParam), reinterpret_cast<Hdc>(wParam));
        case WM_LBUTTONDOWN:
            // A press anywhere but the close box drags the captionless dialog; the close itself
            // happens on button release inside the box.
            if (!InCloseBox(lParam))
                DragDialog(dialog, lParam);
            return 1;
        case WM_LBUTTONUP:
            if (InCloseBox(lParam))
                CloseInfo(dialog);
            return 1;
        case WM_COMMAND:
            if (LoWord(wParam) == IDCANCEL)
                CloseInfo(dialog);
            return 1;
        case WM_KEYDOWN:
            // The main loop offers this dialog no keyboard interface, so
            // Escape is taken here.
            if (wParam == VK_ESCAPE)
                CloseInfo(dialog);
            return 1;
        case WM_CLOSE:
            CloseInfo(dialog);
            return 1;
        case WM_INFO_FILL:
            // The InfoFill is owned by the sending message and only read here, never stored.
            TakeFill(dialog, *reinterpret_cast<const InfoFill*>(lParam));
            return 1;
        default:
            return 0;
        }
    }

} // namespace

void SanitisePlayerInfo(PlayerInfoRecord& record)
{
    SanitiseField(record.szScreenName, record.szScreenName.size());
    SanitiseField(record.szRealName, record.szRealName.size());
    SanitiseField(record.szEmail, record.szEmail.size());
    SanitiseField(record.szQuote, record.szQuote.size());
    // Only the first 20 bytes of the date are checked; the other fields are checked over their
    // whole size.
    SanitiseField(record.szDate, DATE_CHECKED_BYTES);
}

double GameRecordPercent(uint32_t wins, uint32_t losses, uint32_t draws)
{
    // Wins and draws count towards the percentage: 3 wins, 1 loss and 0 draws give 75, and "3/1/0
    // 75%" in FormatGameRecord. No games gives 0.
    uint32_t total = wins + losses + draws; // 32-bit, as the record keeps it
    if (total == 0)
        return 0.0;
    return (static_cast<double>(wins) + static_cast<double>(draws)) / static_cast<double>(total) * 100.0;
}

std::string FormatGameRecord(uint32_t wins, uint32_t losses, uint32_t draws)
{
    char text[96];
    // The percentage is rounded to a whole number by %.0f.
    std::snprintf(text, sizeof text, "%d/%d/%d %.0f%%", static_cast<int>(wins), static_cast<int>(losses),
        static_cast<int>(draws), GameRecordPercent(wins, losses, draws));
    return text;
}

int SkillLevelOfPercent(double overallPercent)
{
    double level = overallPercent / 10.0;
    // Negative values and NaN both fail this test and give level 0.
    if (!(level >= 0.0))
        return 0;
    // For example, 75% gives level 7, while 90% and above give 9.
    return level >= 9.0 ? 9 : static_cast<int>(level);
}

PlayerInfoTexts FormatPlayerInfo(const PlayerInfoRecord& record)
{
    PlayerInfoTexts texts;
    texts.screenName = agent::lobby::FieldText(record.szScreenName);
    texts.realName = agent::lobby::FieldText(record.szRealName);
    texts.email = agent::lobby::FieldText(record.szEmail);
    texts.quote = agent::lobby::FieldText(record.szQuote);
    texts.date = agent::lobby::FieldText(record.szDate);
    texts.qtlRanking = std::to_string(static_cast<int>(record.dwQtlRanking));
    texts.qtlRecord = FormatGameRecord(record.dwQtlWins, record.dwQtlLosses, record.dwQtlDraws);
    texts.overallRecord
        = FormatGameRecord(record.dwOverallWins, record.dwOverallLosses, record.dwOverallDraws);
    texts.skillLevel = SkillLevelOfPercent(
        GameRecordPercent(record.dwOverallWins, record.dwOverallLosses, record.dwOverallDraws));
    // The byte is read as a signed 8-bit value before formatting.
    texts.concedeRate = Percent(static_cast<int8_t>(record.byConcedeRate));
    texts.disconnectRate = Percent(static_cast<int8_t>(record.byDisconnectRate));
    return texts;
}

Hwnd OpenPlayerInfoDialog(uint32_t playerId, int imageIndex)
{
    InfoArgument argument { playerId, imageIndex };
    // Modeless and owned by the agent window. The argument's address is valid for this call only,
    // and WM_INITDIALOG runs inside it.
    Hwnd dialog = CreateDialogParam(DIALOG_PLAYER_INFO,
        agent::core::GetSharedWindow(agent::core::SharedWindow::Agent), &InfoProc,
        reinterpret_cast<LParam>(&argument));
    if (!dialog) {
        Log("The player information dialog could not be created", agent::core::LOG_ERROR, __LINE__);
        return nullptr;
    }
    // Several of these dialogs can be open at once; the shared slot names only the most recent.
    agent::core::SetSharedWindow(agent::core::SharedWindow::PlayerInfo, dialog);
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

void ClosePlayerInfoDialogs()
{
    // All waits are cancelled first, so no fill thread sends to a dialog being destroyed.
    agent::lobby::CancelAllPlayerInfo();
    // Each CloseInfo erases its entry from s_open, so this loop ends.
    while (!s_open.empty())
        CloseInfo(s_open.begin()->first);
}

} // namespace agent::ui
