// The lobby's user list: rows, their records, the rebuild thread, sorting and
// the filter (see user_list.h).
//
// Threads. The list view belongs to the lobby's thread. Work on the list is
// written as plain code for that thread and handed to it whole: directly when
// the caller is that thread, otherwise through a hidden helper window (a
// child of the list, made with the badge images) whose procedure runs the
// work. A compound step such as "release every record, then delete every
// row" therefore runs without a sort or a command slipping in between, and
// no record is ever freed while a row still points at it. Another thread
// waits for the work a bounded time (LIST_WORK_TIMEOUT_MS), and the work owns
// everything it touches (its captures are values and shared state), because
// work that has started goes on after a wait that gave up.
#include "agent/lobby_ui/user_list.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/lobby/badges.h"
#include "agent/state/net_state.h"
#include "agent/transport/direct_play_access.h"
#include "agent/transport/transport.h"
#include "agent/resources/icons.h"
#include "platform/dplay/dplay.h"
#include "platform/kernel/threads.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace agent::ui {

using agent::core::gpd;
using namespace platform::window;
namespace dp = platform::dplay;

namespace {

    // The enumeration callback logs under the session callbacks' name.
    constexpr agent::core::LogSource Log { "WdlCallbacks" };

    // The helper window: a hidden child of the list with its own class.
    constexpr const char* HELPER_CLASS = "ow_UserListHelper";
    constexpr int HELPER_CONTROL_ID = 0x7F46;
    constexpr uint32_t WM_RUN_ON_LIST_THREAD = WM_USER + 0x3F0;
    // How long another thread waits for the list's thread to run its work, in
    // ms: far above what any work here takes, short enough that a stalled
    // lobby thread does not hold up the receive or refresh thread for good.
    constexpr uint32_t LIST_WORK_TIMEOUT_MS = 5000;

    // The status of a server's user entries and the ranking they show.
    constexpr const char* SERVER_USER_STATUS = "Available";

    std::atomic<Hwnd> g_lobby { nullptr };
    std::atomic<int32_t> g_bRefreshBusy { 0 };

    // Refresh threads started by StartRefreshUserList, and the hold's wake-up.
    std::mutex g_refreshLock;
    std::condition_variable g_refreshWake;
    int g_refreshRunning = 0;
    bool g_refreshStop = false;

    // The badge image list last attached.
    std::atomic<ImageListHandle> g_badgeImages { nullptr };

    // Every record a row owns. A row's item data is released only when it is
    // one of these: the connection-type rows carry references to constant
    // provider identifiers in the same place, which are never released.
    std::mutex g_recordLock;
    std::unordered_set<const UserRow*> g_records;

    UserRow* AdoptRecord(UserRow* record)
    {
        std::lock_guard lock(g_recordLock);
        g_records.insert(record);
        return record;
    }
    UserRow* NewRecord(const UserRow& value)
    {
        return AdoptRecord(new UserRow(value));
    }
    bool IsRecord(LParam param)
    {
        std::lock_guard lock(g_recordLock);
        return g_records.count(reinterpret_cast<const UserRow*>(param)) != 0;
    }
    void ReleaseRecord(UserRow* record)
    {
        {
            std::lock_guard lock(g_recordLock);
            g_records.erase(record);
        }
        delete record;
    }

    LResult HelperProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_RUN_ON_LIST_THREAD) {
            // The message owns the work (SendOwnedMessageTimeout).
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 1;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    void CreateHelper(Hwnd list)
    {
        static const int registered = [] {
            WindowClass helperClass;
            helperClass.name = HELPER_CLASS;
            helperClass.proc = HelperProc;
            return RegisterClass(helperClass);
        }();
        (void)registered;
        if (GetDlgItem(list, HELPER_CONTROL_ID) != nullptr)
            return;
        Hwnd helper
            = CreateWindowEx(0, HELPER_CLASS, "", WS_CHILD, 0, 0, 0, 0, list, HELPER_CONTROL_ID, nullptr);
        if (helper == nullptr)
            Log("Could not make the user list's helper window", agent::core::LOG_ERROR, __LINE__);
    }

    // Runs `work` on the thread that owns `list`. False when it did not run
    // (or did not end within LIST_WORK_TIMEOUT_MS): no list, the list is gone,
    // it has no helper to carry the work, or its thread did not take it in
    // time. Work that has started may still run after a false answer, so it
    // must own what it captures.
    bool RunOnListThread(Hwnd list, std::function<void()> work)
    {
        if (list == nullptr || !IsWindow(list))
            return false;
        if (IsWindowOfThisThread(list)) {
            work();
            return true;
        }
        Hwnd helper = GetDlgItem(list, HELPER_CONTROL_ID);
        if (helper == nullptr)
            return false;
        auto owned = std::make_shared<std::function<void()>>(std::move(work));
        LResult ran = 0;
        return SendOwnedMessageTimeout(helper, WM_RUN_ON_LIST_THREAD, 0, owned, LIST_WORK_TIMEOUT_MS, &ran)
            == 0
            && ran == 1;
    }

    // Runs `work` (which returns a Result) on the list's thread and gives
    // back its answer; a default Result when it did not run in time. The
    // answer lives in shared state, so a late run writes into it safely.
    template <typename Result, typename Work> Result AskListThread(Hwnd list, Work work)
    {
        auto answer = std::make_shared<Result>();
        bool ran = RunOnListThread(list, [answer, work] { *answer = work(); });
        return ran ? std::move(*answer) : Result {};
    }

    // Records on their way into the list. Whatever the list's thread has not
    // taken when the last holder lets go (the work never ran) is released.
    struct PendingRows {
        std::vector<std::pair<UserRow*, uint32_t>> rows; // record, badge
        int inserted = 0;
        PendingRows() = default;
        PendingRows(const PendingRows&) = delete;
        PendingRows& operator=(const PendingRows&) = delete;
        ~PendingRows()
        {
            for (auto& [record, badge] : rows) {
                if (record != nullptr)
                    ReleaseRecord(record);
            }
        }
    };

    // --- Row access on the list's own thread.

    LParam RowParam(Hwnd list, int index)
    {
        ListViewItem item;
        item.mask = LVIF_PARAM;
        item.item = index;
        if (!ListViewGetItem(list, item))
            return 0;
        return item.param;
    }

    // The row's record, null for a row that carries none (or another kind of data).
    UserRow* RowRecord(Hwnd list, int index)
    {
        LParam param = RowParam(list, index);
        return param != 0 && IsRecord(param) ? reinterpret_cast<UserRow*>(param) : nullptr;
    }

    void FreeRowsHere(Hwnd list)
    {
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            UserRow* record = RowRecord(list, i);
            if (record == nullptr)
                continue;
            ListViewItem item;
            item.mask = LVIF_PARAM;
            item.item = i;
            item.param = 0;
            SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LParam>(&item));
            ReleaseRecord(record);
        }
    }

    // Shown as a signed decimal, as the published value has always been printed.
    void ShowRatingHere(Hwnd list, int index, uint32_t ranking)
    {
        char rating[16];
        std::snprintf(rating, sizeof rating, "%d", static_cast<int32_t>(ranking));
        ListViewSetItemText(list, index, USER_COLUMN_RATING, rating);
    }

    // Inserts at row 0; on failure the record is released. True when inserted.
    bool InsertRowHere(Hwnd list, UserRow* record, uint32_t badge)
    {
        std::string name = agent::lobby::FieldText(record->szScreenName);
        ListViewItem item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.item = 0;
        item.text = name.data();
        item.image = BadgeImageIndex(badge);
        item.param = reinterpret_cast<LParam>(record);
        int index = ListViewInsertItem(list, item);
        if (index < 0) {
            ReleaseRecord(record);
            return false;
        }
        std::string status = agent::lobby::FieldText(record->szStatus);
        ListViewSetItemText(list, index, USER_COLUMN_STATUS, status.c_str());
        ShowRatingHere(list, index, record->dwQtlRanking);
        ++gpd.m_nListedUsers;
        return true;
    }

    void SetShownTextHere(Hwnd list, uint32_t id, int column, const char* text)
    {
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            const UserRow* record = RowRecord(list, i);
            if (record != nullptr && record->dpid == id) {
                ListViewSetItemText(list, i, column, text != nullptr ? text : "");
                return;
            }
        }
    }

    // A text field, up to its terminator or its end.
    template <size_t N> std::string_view FieldView(const std::array<char, N>& field)
    {
        size_t length = 0;
        while (length < N && field[length] != '\0')
            ++length;
        return { field.data(), length };
    }

    int CompareViewsNoCase(std::string_view a, std::string_view b)
    {
        auto upper = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
        };
        for (size_t i = 0;; ++i) {
            unsigned char ca = upper(i < a.size() ? static_cast<unsigned char>(a[i]) : 0);
            unsigned char cb = upper(i < b.size() ? static_cast<unsigned char>(b[i]) : 0);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            if (ca == 0)
                return 0;
        }
    }

    // The hold after a rebuild; ends early when JoinRefreshThreads asks.
    void HoldRefreshBusy()
    {
        std::unique_lock lock(g_refreshLock);
        g_refreshWake.wait_for(
            lock, std::chrono::milliseconds(REFRESH_HOLD_MS), [] { return g_refreshStop; });
    }

    Hwnd CurrentList()
    {
        return UserListOf(UserListLobby());
    }

} // namespace

// --- Lobby state.

void SetUserListLobby(Hwnd lobby)
{
    g_lobby = lobby;
}

Hwnd UserListLobby()
{
    return g_lobby;
}

Hwnd UserListOf(Hwnd lobby)
{
    return lobby != nullptr ? GetDlgItem(lobby, USER_LIST_CONTROL_ID) : nullptr;
}

bool IsRefreshBusy()
{
    return g_bRefreshBusy != 0;
}

// --- Badge images.

int BadgeImageIndex(uint32_t badge)
{
    return agent::lobby::BadgeImageIndex(badge);
}

int CreateBadgeImageList(Hwnd list)
{
    if (list == nullptr)
        return 1;
    ImageListHandle images = ImageListCreate(
        agent::resources::ICON_SIZE, agent::resources::ICON_SIZE, ILC_COLOR4 | ILC_MASK, 24, 256);
    if (images == nullptr)
        return 1;
    for (size_t badge = 0; badge < agent::resources::BADGE_ICON_RESOURCES.size(); ++badge) {
        const agent::resources::IconImage* image
            = agent::resources::LoadIconResource(agent::resources::BADGE_ICON_RESOURCES[badge]);
        int index = -1;
        if (image != nullptr) {
            Icon icon;
            icon.width = image->width;
            icon.height = image->height;
            icon.pixels = image->ToArgb();
            index = ImageListAddIcon(images, icon);
        }
        agent::lobby::SetBadgeImageIndex(static_cast<uint32_t>(badge), index);
    }
    // The image list a previous call attached to this list is destroyed here;
    // one that went with an earlier, destroyed list view is already gone.
    auto previous = reinterpret_cast<ImageListHandle>(
        SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LParam>(images)));
    if (previous != nullptr && previous != images)
        ImageListDestroy(previous);
    g_badgeImages = images;
    CreateHelper(list);
    return 0;
}

void ForgetBadgeImageList()
{
    g_badgeImages = nullptr;
}

// --- Rebuilding.

void RebuildUserList(Hwnd list)
{
    RunOnListThread(list, [list] {
        FreeRowsHere(list);
        SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    });
    if (gpd.m_bIsDPRunning == 0)
        return;
    gpd.m_nListedUsers = 0;
    agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 0);
    EnumeratedPlayers found;
    dp::HRESULT r = agent::net::WithDirectPlay([&](dp::IDirectPlay4A& session) {
        found.session = &session;
        return session.EnumPlayers(nullptr, AddEnumeratedPlayer, &found, 0);
    });
    found.session = nullptr;
    if (r != dp::DP_OK)
        agent::core::QueueNotice("ERROR006", 0, agent::core::NOTICE_SYSTEM);
    else
        InsertEnumeratedPlayers(list, found);
    SortUserList(list);
}

void RefreshUserList(Hwnd lobby)
{
    g_bRefreshBusy = 1;
    RebuildUserList(UserListOf(lobby));
    HoldRefreshBusy();
    g_bRefreshBusy = 0;
}

int StartRefreshUserList(Hwnd lobby)
{
    int32_t idle = 0;
    if (!g_bRefreshBusy.compare_exchange_strong(idle, 1))
        return 1;
    {
        std::lock_guard lock(g_refreshLock);
        ++g_refreshRunning;
    }
    auto finished = [] {
        std::lock_guard lock(g_refreshLock);
        --g_refreshRunning;
        g_refreshWake.notify_all();
    };
    bool started = platform::kernel::StartBackgroundThread([lobby, finished] {
        RefreshUserList(lobby);
        finished();
    });
    if (!started) {
        finished();
        g_bRefreshBusy = 0;
        return 2;
    }
    return 0;
}

void JoinRefreshThreads()
{
    std::unique_lock lock(g_refreshLock);
    g_refreshStop = true;
    g_refreshWake.notify_all();
    while (g_refreshRunning > 0) {
        // A run may be waiting for this thread to carry out its work on the
        // list: serve what was sent here while waiting.
        lock.unlock();
        Msg msg;
        PeekMessage(msg, PM_NOREMOVE);
        lock.lock();
        g_refreshWake.wait_for(lock, std::chrono::milliseconds(5), [] { return g_refreshRunning == 0; });
    }
    g_refreshStop = false;
}

bool AddEnumeratedPlayer(uint32_t id, uint32_t playerType, const dp::DPNAME* name, uint32_t, void* context)
{
    if (playerType != dp::DPPLAYERTYPE_PLAYER)
        return true;
    // Under an enumeration that holds the session's lock, the session it
    // handed over is called directly: the lock is never taken twice.
    auto* players = static_cast<EnumeratedPlayers*>(context);
    auto withSession = [players](auto&& call) {
        if (players != nullptr && players->session != nullptr)
            return call(*players->session);
        return agent::net::WithDirectPlay(call);
    };
    std::array<uint8_t, agent::lobby::PLAYER_DATA_SIZE> bytes {};
    uint32_t size = static_cast<uint32_t>(bytes.size());
    dp::HRESULT r = withSession([&](dp::IDirectPlay4A& session) {
        return session.GetPlayerData(id, bytes.data(), &size, dp::DPGET_REMOTE);
    });
    // A player whose data cannot be read is listed with an empty status and
    // rating 0, whatever the failed call left in the buffer.
    if (r != dp::DP_OK)
        bytes.fill(0);
    dp::DPCAPS caps {};
    caps.dwSize = dp::DPCAPS_SIZE;
    r = withSession([&](dp::IDirectPlay4A& session) {
        return session.GetPlayerCaps(id, &caps, dp::DPGETCAPS_GUARANTEED);
    });
    if (r != dp::DP_OK) {
        Log("GetPlayerCaps() returned an error", agent::core::LOG_ERROR, __LINE__);
        return true;
    }
    agent::lobby::PlayerData data;
    (void)agent::lobby::ParsePlayerData(bytes, data);
    EnumeratedPlayer player;
    const char* shortName = (name != nullptr && name->lpszShortNameA != nullptr) ? name->lpszShortNameA : "";
    agent::lobby::SetFieldText(player.row.szScreenName, shortName);
    agent::lobby::SetFieldText(player.row.szStatus, FieldView(data.szStatus));
    player.row.dwQtlRanking = data.dwQtlRanking;
    player.row.dpid = id;
    player.badge = agent::lobby::BadgeOf(shortName);
    if (player.badge == agent::lobby::BADGE_FRIEND)
        agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 1);
    if (players == nullptr) {
        ++gpd.m_nUsers;
        ++gpd.m_nListedUsers;
        return true;
    }
    players->players.push_back(player);
    return true;
}

int InsertEnumeratedPlayers(Hwnd list, EnumeratedPlayers& players)
{
    // The texts and the filter word are read here, on the calling thread, so
    // the lobby's thread does no file reading for them.
    FilterContext context = CurrentFilterContext();
    uint32_t filterFlags = FilterFlags();
    std::vector<std::pair<UserRow*, uint32_t>> rows;
    rows.reserve(players.players.size());
    for (const EnumeratedPlayer& player : players.players) {
        if (RowPassesFilter(player.row, filterFlags, player.badge, context))
            rows.emplace_back(NewRecord(player.row), player.badge);
    }
    players.players.clear();
    auto pending = std::make_shared<PendingRows>();
    pending->rows = std::move(rows);
    bool ran = RunOnListThread(list, [list, pending] {
        for (auto& [record, badge] : pending->rows) {
            if (InsertRowHere(list, record, badge))
                ++pending->inserted;
            record = nullptr;
        }
    });
    return ran ? pending->inserted : 0;
}

int InsertUserRow(Hwnd list, UserRow* row, uint32_t badge)
{
    if (row == nullptr)
        return 1;
    auto pending = std::make_shared<PendingRows>();
    pending->rows.emplace_back(AdoptRecord(row), badge);
    bool ran = RunOnListThread(list, [list, pending] {
        auto& [record, badge] = pending->rows.front();
        if (InsertRowHere(list, record, badge))
            ++pending->inserted;
        record = nullptr;
    });
    return ran && pending->inserted == 1 ? 0 : 1;
}

void AddServerUser(Hwnd list, const agent::packet::WdlPacket& entry)
{
    UserRow row;
    agent::lobby::SetFieldText(row.szScreenName, FieldView(entry.szName));
    agent::lobby::SetFieldText(row.szStatus, SERVER_USER_STATUS);
    row.dwQtlRanking = agent::lobby::NEW_PLAYER_RANKING;
    row.dpid = entry.dwFrom;
    std::string name = agent::lobby::FieldText(row.szScreenName);
    if (!RowPassesFilter(row, FilterFlags(), agent::lobby::BadgeOf(name.c_str()), CurrentFilterContext()))
        return;
    (void)InsertUserRow(list, new UserRow(row), agent::lobby::BADGE_GUNSLINGER);
}

// --- Reading and changing rows.

SelectedUserRow GetSelectedUserRow(Hwnd list)
{
    return AskListThread<SelectedUserRow>(list, [list] {
        SelectedUserRow selected;
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            auto text = std::make_unique<char[]>(SELECTED_TEXT_SIZE);
            ListViewItem item;
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
            item.item = i;
            item.text = text.get();
            item.textMax = SELECTED_TEXT_SIZE;
            item.stateMask = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED;
            if (!ListViewGetItem(list, item) || (item.state & LVIS_SELECTED) == 0)
                continue;
            ListViewSetItemState(
                list, i, LVIS_FOCUSED, LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED);
            selected.text = std::move(text);
            selected.image = item.image;
            selected.param = item.param;
            selected.row = IsRecord(item.param) ? reinterpret_cast<UserRow*>(item.param) : nullptr;
            selected.state = item.state;
            selected.index = i;
            return selected;
        }
        return selected;
    });
}

bool TakeSelectedUserRow(Hwnd list, UserRow& out)
{
    auto taken = AskListThread<std::optional<UserRow>>(list, [list]() -> std::optional<UserRow> {
        SelectedUserRow selected = GetSelectedUserRow(list);
        if (selected.row == nullptr)
            return std::nullopt;
        return *selected.row;
    });
    if (!taken)
        return false;
    out = *taken;
    return true;
}

void FreeUserRows(Hwnd list)
{
    RunOnListThread(list, [list] { FreeRowsHere(list); });
}

int AnyFriendRow(Hwnd list)
{
    int friendImage = BadgeImageIndex(agent::lobby::BADGE_FRIEND);
    return AskListThread<int>(list, [list, friendImage] {
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            ListViewItem item;
            item.mask = LVIF_IMAGE;
            item.item = i;
            if (ListViewGetItem(list, item) && item.image == friendImage)
                return 1;
        }
        return 0;
    });
}

void SetRowShownName(Hwnd list, uint32_t id, const char* text)
{
    std::string shown = text != nullptr ? text : "";
    RunOnListThread(list, [list, id, shown] { SetShownTextHere(list, id, USER_COLUMN_NAME, shown.c_str()); });
}

void SetRowShownStatus(Hwnd list, uint32_t id, const char* text)
{
    std::string shown = text != nullptr ? text : "";
    RunOnListThread(
        list, [list, id, shown] { SetShownTextHere(list, id, USER_COLUMN_STATUS, shown.c_str()); });
}

void SetRowRating(Hwnd list, uint32_t id, uint32_t ranking)
{
    RunOnListThread(list, [list, id, ranking] {
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            UserRow* record = RowRecord(list, i);
            if (record != nullptr && record->dpid == id) {
                record->dwQtlRanking = ranking;
                ShowRatingHere(list, i, ranking);
                return;
            }
        }
    });
}

int ShownUserRowCount(Hwnd list)
{
    return AskListThread<int>(list, [list] {
        int shown = 0;
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            if (RowRecord(list, i) != nullptr)
                ++shown;
        }
        return shown;
    });
}

int SelectedUserRowCount(Hwnd list)
{
    return AskListThread<int>(list, [list] { return ListViewGetSelectedCount(list); });
}

// --- Sorting.

int CompareNoCase(const char* a, const char* b)
{
    return CompareViewsNoCase(a != nullptr ? a : "", b != nullptr ? b : "");
}

int CompareUserRows(LParam a, LParam b, LParam)
{
    // Only rows that carry a record are compared: a connection-type row's
    // data is a provider identifier, far shorter than a record.
    if (!IsRecord(a) || !IsRecord(b))
        return 0;
    const auto& rowA = *reinterpret_cast<const UserRow*>(a);
    const auto& rowB = *reinterpret_cast<const UserRow*>(b);
    int byName = CompareViewsNoCase(FieldView(rowA.szScreenName), FieldView(rowB.szScreenName));
    switch (gpd.m_nSortColumn.load()) {
    case USER_COLUMN_STATUS: {
        int byStatus = CompareViewsNoCase(FieldView(rowA.szStatus), FieldView(rowB.szStatus));
        return byStatus != 0 ? byStatus : byName;
    }
    case USER_COLUMN_RATING:
        if (rowA.dwQtlRanking != rowB.dwQtlRanking)
            return rowA.dwQtlRanking < rowB.dwQtlRanking ? 1 : -1;
        return byName;
    default:
        return byName;
    }
}

void SortUserList(Hwnd list)
{
    RunOnListThread(list, [list] { ListViewSortItems(list, CompareUserRows, 0); });
}

// --- Filters.

uint32_t FilterFlags()
{
    return gpd.m_dwFilterFlags;
}

void SetFilterFlags(uint32_t flags)
{
    gpd.m_dwFilterFlags = flags;
}

uint32_t FlipFilterFlags(uint32_t bits)
{
    return gpd.m_dwFilterFlags.fetch_xor(bits) ^ bits;
}

SkillLevel SkillOfRanking(uint32_t ranking)
{
    if (ranking >= SKILL_ADVANCED_FROM)
        return SkillLevel::Advanced;
    if (ranking >= SKILL_INTERMEDIATE_FROM)
        return SkillLevel::Intermediate;
    return SkillLevel::Beginner;
}

StatusTexts LoadStatusTexts()
{
    agent::core::TextSection section = agent::core::LoadText("USERSTATUSSTRINGS");
    StatusTexts texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = section[static_cast<int>(i)];
    return texts;
}

PublishedStatus StatusOfText(const char* status, const StatusTexts& texts)
{
    if (status == nullptr || status[0] == '\0')
        return PublishedStatus::None;
    constexpr std::array<PublishedStatus, 4> KINDS { PublishedStatus::OfferingHelp,
        PublishedStatus::DoNotDisturb, PublishedStatus::InDuel, PublishedStatus::Available };
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i].empty() && CompareNoCase(status, texts[i].c_str()) == 0)
            return KINDS[i];
    }
    if (CompareNoCase(status, SERVER_USER_STATUS) == 0)
        return PublishedStatus::Available;
    return PublishedStatus::Registered;
}

FilterContext CurrentFilterContext()
{
    FilterContext context;
    context.statusTexts = LoadStatusTexts();
    context.localId = gpd.m_dpidLocal;
    return context;
}

bool RowPassesFilter(const UserRow& row, uint32_t filterFlags, uint32_t badge, const FilterContext& context)
{
    if (row.dpid != 0 && row.dpid == context.localId)
        return true;
    std::string statusText = agent::lobby::FieldText(row.szStatus);
    PublishedStatus status = StatusOfText(statusText.c_str(), context.statusTexts);
    if ((filterFlags & FILTER_SHOW_FRIENDS) != 0 && badge != agent::lobby::BADGE_FRIEND)
        return false;
    if ((filterFlags & FILTER_SHOW_AVAILABLE) != 0 && status != PublishedStatus::Available)
        return false;
    if ((filterFlags & FILTER_HIDE_MUTED) != 0 && badge == agent::lobby::BADGE_MUTED)
        return false;
    if ((filterFlags & FILTER_HIDE_DO_NOT_DISTURB) != 0 && status == PublishedStatus::DoNotDisturb)
        return false;
    if ((filterFlags & FILTER_HIDE_REGISTERED) != 0
        && (status == PublishedStatus::Registered || status == PublishedStatus::InDuel))
        return false;
    uint32_t skills = filterFlags & FILTER_SKILL_MASK;
    if (skills != 0) {
        uint32_t level = FILTER_SKILL_BEGINNER << static_cast<uint32_t>(SkillOfRanking(row.dwQtlRanking));
        if ((skills & level) == 0)
            return false;
    }
    return true;
}

// --- Hooks.

void InstallUserListHooks()
{
    agent::net::UpdateTransportWindowHooks([](agent::net::TransportWindowHooks& hooks) {
        hooks.setRowShownStatus
            = [](uint32_t id, const char* status) { SetRowShownStatus(CurrentList(), id, status); };
        hooks.setRowShownName
            = [](uint32_t id, const char* name) { SetRowShownName(CurrentList(), id, name); };
        hooks.setRowRating = [](uint32_t id, uint32_t ranking) { SetRowRating(CurrentList(), id, ranking); };
        hooks.addServerUser
            = [](const agent::packet::WdlPacket& entry) { AddServerUser(CurrentList(), entry); };
    });
}

} // namespace agent::ui
