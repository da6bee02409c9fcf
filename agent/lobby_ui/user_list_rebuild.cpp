// The user list's rebuild from the session: the refresh thread and its busy
// flag, the per-player enumeration callback, and the insertion of what it
// found (see user_list.h). The rebuild runs on a thread of its own; every
// change it makes to the list is handed to the list's thread (list_thread.h).
#include "agent/lobby_ui/user_list.h"

#include "agent/lobby/badges.h"
#include "agent/lobby_ui/list_thread.h"
#include "agent/lobby_ui/user_rows.h"
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/net_state.h"
#include "agent/state/notices.h"
#include "agent/transport/direct_play_access.h"
#include "platform/dplay/dplay.h"
#include "platform/kernel/threads.h"
#include "platform/window/controls.h"
#include "platform/window/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

namespace agent::ui {

using agent::core::gpd;
using namespace platform::window;
namespace dp = platform::dplay;

namespace {

    // The enumeration callback logs under the session callbacks' name.
    constexpr agent::core::LogSource Log { "WdlCallbacks" };

    std::atomic<int32_t> g_bRefreshBusy { 0 };

    // Refresh threads started by StartRefreshUserList, and the hold's wake-up.
    std::mutex g_refreshLock;
    std::condition_variable g_refreshWake;
    int g_refreshRunning = 0;
    bool g_refreshStop = false;

    // The hold after a rebuild; ends early when JoinRefreshThreads asks.
    void HoldRefreshBusy()
    {
        std::unique_lock lock(g_refreshLock);
        g_refreshWake.wait_for(
            lock, std::chrono::milliseconds(REFRESH_HOLD_MS), [] { return g_refreshStop; });
    }

} // namespace

bool IsRefreshBusy()
{
    return g_bRefreshBusy != 0;
}

void RebuildUserList(Hwnd list)
{
    RunOnListThread(list, [list] { DeleteAllRowsHere(list); });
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
    // The players are inserted in sorted order; only what else the list
    // holds after a failed enumeration needs the list's own sort.
    if (r != dp::DP_OK) {
        agent::core::QueueNotice("ERROR006", 0, agent::core::NOTICE_SYSTEM);
        SortUserList(list);
    } else {
        InsertEnumeratedPlayers(list, found);
    }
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
    auto* found = static_cast<EnumeratedPlayers*>(context);
    auto withSession = [found](auto&& call) {
        if (found != nullptr && found->session != nullptr)
            return call(*found->session);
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
    player.badge = found != nullptr ? found->badges.KindOf(shortName) : agent::lobby::BadgeOf(shortName);
    if (player.badge == agent::lobby::BADGE_FRIEND)
        agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 1);
    if (context == nullptr) {
        ++gpd.m_nUsers;
        ++gpd.m_nListedUsers;
        return true;
    }
    found->players.push_back(player);
    return true;
}

int InsertEnumeratedPlayers(Hwnd list, EnumeratedPlayers& players)
{
    // The texts and the filter word are read here, on the calling thread, so
    // the lobby's thread does no file reading for them.
    FilterContext context = CurrentFilterContext();
    uint32_t filterFlags = FilterFlags();
    std::vector<EnumeratedPlayer> passed;
    passed.reserve(players.players.size());
    for (const EnumeratedPlayer& player : players.players) {
        if (RowPassesFilter(player.row, filterFlags, player.badge, context))
            passed.push_back(player);
    }
    players.players.clear();
    // Sorted here, on values and off the list's thread. Reversed first: the
    // list used to take each row at its top and then sort stably, so rows
    // that compare equal came out last-enumerated first.
    // The order is worked out on pointers, so the sort moves 8 bytes per
    // step instead of a whole record.
    std::vector<const EnumeratedPlayer*> order;
    order.reserve(passed.size());
    for (auto player = passed.rbegin(); player != passed.rend(); ++player)
        order.push_back(&*player);
    int column = SortColumn();
    std::stable_sort(
        order.begin(), order.end(), [column](const EnumeratedPlayer* a, const EnumeratedPlayer* b) {
            return CompareRecords(a->row, b->row, column) < 0;
        });
    // The work owns its rows (the wait for the list's thread is bounded, and
    // work that has started goes on after a wait that gave up).
    auto sorted = std::make_shared<std::vector<EnumeratedPlayer>>();
    sorted->reserve(order.size());
    for (const EnumeratedPlayer* player : order)
        sorted->push_back(*player);
    return AskListThread<int>(list, [list, sorted] {
        // A row that came in since the list was emptied (a server's user
        // entry) is not among the sorted values: then the list sorts itself.
        bool others = ListViewGetItemCount(list) > 0;
        int inserted = 0;
        for (const EnumeratedPlayer& player : *sorted) {
            if (InsertUserRowHere(list, inserted, player.row, player.badge))
                ++inserted;
        }
        if (others)
            ListViewSortItems(list, CompareUserRows, 0);
        return inserted;
    });
}

int InsertUserRow(Hwnd list, const UserRow& row, uint32_t badge)
{
    bool inserted = AskListThread<bool>(list, [list, row, badge] { return InsertUserRowHere(list, 0, row, badge); });
    return inserted ? 0 : 1;
}

void AddServerUser(Hwnd list, const agent::packet::WdlPacket& entry)
{
    UserRow row;
    agent::lobby::SetFieldText(row.szScreenName, FieldView(entry.szName));
    agent::lobby::SetFieldText(row.szStatus, SERVER_USER_STATUS);
    row.dwQtlRanking = agent::lobby::NEW_PLAYER_RANKING;
    row.dpid = entry.dwFrom;
    std::string name(FieldView(row.szScreenName));
    if (!RowPassesFilter(row, FilterFlags(), agent::lobby::BadgeOf(name.c_str()), CurrentFilterContext()))
        return;
    (void)InsertUserRow(list, row, agent::lobby::BADGE_GUNSLINGER);
}

} // namespace agent::ui
