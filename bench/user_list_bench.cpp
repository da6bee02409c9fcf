// The lobby's user list with 1,000 players: a whole rebuild (every player's
// data and capabilities read, its badge looked up, its row inserted, then the
// list sorted) against a std::sort of the same 1,000 rows measured in the
// same run, and the rebuild's parts on their own to show where the time goes.
// Printed as ratios to the std::sort.
#include "agent/lobby/badges.h"
#include "agent/lobby_ui/user_list.h"
#include "agent/state/gpd.h"
#include "platform/display/display.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"
#include "ratio_reporter.h"
#include "tests/agent/lobby_ui/players_direct_play.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform::window;
using agent::core::gpd;
using agent::lobby::UserRow;

namespace {

constexpr int PLAYERS = 1000;
// Badge file entries: a user who marked a few dozen players.
constexpr int BADGES = 40;

std::string PlayerName(int i)
{
    // Mixed case and a few leading underscores, so the comparisons do work.
    static const char* const STEMS[] = { "alpha", "Beta", "_gamma", "Delta", "echo", "Fox" };
    return std::string(STEMS[i % 6]) + std::to_string((i * 7919) % PLAYERS);
}

// A run folder with the texts and a badge file, a session of PLAYERS
// players, and a lobby stand-in with its user list on this thread.
struct Lobby {
    test_support::TempFolder folder { "ow_user_list_bench" };
    test_support::WorkingFolder inside { folder.Path() };
    agent::test::PlayersDirectPlay session;
    Hwnd lobby = nullptr;
    Hwnd list = nullptr;

    Lobby()
    {
        static const bool started = [] {
            InitializeWindowSystem(platform::display::CreateHeadlessBackend({ 1024, 768 }));
            WindowClass lobbyClass;
            lobbyClass.name = "ow_BenchLobby";
            lobbyClass.proc = DefWindowProc;
            (void)RegisterClass(lobbyClass);
            return true;
        }();
        (void)started;
        std::ofstream("Orbweave.txt") << "@USERSTATUSSTRINGS\n4\nOffering Help\nDo Not Disturb\nIn a Duel\n"
                                         "Available\n";
        std::vector<agent::lobby::BadgeEntry> entries;
        for (int i = 0; i < BADGES; ++i) {
            agent::lobby::BadgeEntry entry;
            agent::lobby::SetFieldText(entry.szName, PlayerName(i * 13));
            entry.dwKind = i % 2 == 0 ? agent::lobby::BADGE_FRIEND : agent::lobby::BADGE_MUTED;
            entries.push_back(entry);
        }
        std::filesystem::create_directories("OrbWeave");
        std::vector<uint8_t> bytes = agent::lobby::SerialiseBadgeFile(entries);
        std::ofstream("OrbWeave/Badges.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

        static const char* const STATUSES[] = { "", "Available", "Do Not Disturb", "In a Duel", "Zorro" };
        for (int i = 0; i < PLAYERS; ++i)
            session.players.push_back(
                { uint32_t(1000 + i), PlayerName(i), STATUSES[i % 5], uint32_t(1400 + (i * 37) % 700) });
        session.Install();
        gpd.m_bIsDPRunning = 1;

        lobby = CreateWindowEx(0, "ow_BenchLobby", "lobby", WS_POPUP, 0, 0, 520, 420, nullptr, 0, nullptr);
        list = CreateWindowEx(0, CLASS_LISTVIEW, "", WS_CHILD | WS_VISIBLE, 21, 45, 324, 170, lobby,
            agent::ui::USER_LIST_CONTROL_ID, nullptr);
        for (int column = 0; column < 3; ++column) {
            ListViewColumn header;
            header.mask = LVCF_WIDTH;
            header.width = 100;
            ListViewInsertColumn(list, column, header);
        }
        (void)agent::ui::CreateBadgeImageList(list);
        agent::ui::SetSortColumn(agent::ui::USER_COLUMN_NAME);
    }
    ~Lobby()
    {
        Clear();
        DestroyWindow(lobby);
        agent::ui::ForgetBadgeImageList();
        agent::test::FakeDirectPlay::Uninstall();
        gpd.m_bIsDPRunning = 0;
    }
    void Clear() const
    {
        agent::ui::FreeUserRows(list);
        SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    }
    agent::ui::EnumeratedPlayers Enumerate() const
    {
        agent::ui::EnumeratedPlayers found;
        found.players.reserve(PLAYERS);
        (void)gpd.m_lpDP4->EnumPlayers(nullptr, agent::ui::AddEnumeratedPlayer, &found, 0);
        return found;
    }
};

std::vector<UserRow> SameRows()
{
    std::vector<UserRow> rows(PLAYERS);
    for (int i = 0; i < PLAYERS; ++i) {
        agent::lobby::SetFieldText(rows[size_t(i)].szScreenName, PlayerName(i));
        rows[size_t(i)].dpid = uint32_t(1000 + i);
    }
    return rows;
}

// The baseline: the same 1,000 rows sorted by name with the list's own text
// comparison, in a plain vector.
void BM_StdSortBaseline(benchmark::State& state)
{
    const std::vector<UserRow> original = SameRows();
    for (auto _ : state) {
        std::vector<UserRow> rows = original;
        std::sort(rows.begin(), rows.end(), [](const UserRow& a, const UserRow& b) {
            return agent::ui::CompareNoCase(a.szScreenName.data(), b.szScreenName.data()) < 0;
        });
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_StdSortBaseline);

// What a rebuild does, without the hold that follows it.
void BM_RebuildAndSort(benchmark::State& state)
{
    Lobby lobby;
    for (auto _ : state)
        agent::ui::RebuildUserList(lobby.list);
    state.counters["rows"] = ListViewGetItemCount(lobby.list);
}
BENCHMARK(BM_RebuildAndSort)->Unit(benchmark::kMillisecond);

// The parts.
void BM_PartEnumerate(benchmark::State& state)
{
    Lobby lobby;
    for (auto _ : state)
        benchmark::DoNotOptimize(lobby.Enumerate().players.data());
}
BENCHMARK(BM_PartEnumerate)->Unit(benchmark::kMillisecond);

// The badges of every player as a rebuild finds them: the file read once,
// then one lookup per player.
void BM_PartBadgeLookups(benchmark::State& state)
{
    Lobby lobby;
    for (auto _ : state) {
        agent::lobby::BadgeSnapshot badges = agent::lobby::BadgeSnapshot::Read();
        for (int i = 0; i < PLAYERS; ++i)
            benchmark::DoNotOptimize(badges.KindOf(PlayerName(i).c_str()));
    }
}
BENCHMARK(BM_PartBadgeLookups)->Unit(benchmark::kMillisecond);

void BM_PartFilterContext(benchmark::State& state)
{
    Lobby lobby;
    for (auto _ : state)
        benchmark::DoNotOptimize(agent::ui::CurrentFilterContext().localId);
}
BENCHMARK(BM_PartFilterContext)->Unit(benchmark::kMillisecond);

void BM_PartInsertAndFree(benchmark::State& state)
{
    Lobby lobby;
    const agent::ui::EnumeratedPlayers found = lobby.Enumerate();
    for (auto _ : state) {
        agent::ui::EnumeratedPlayers copy = found;
        agent::ui::InsertEnumeratedPlayers(lobby.list, copy);
        lobby.Clear();
    }
}
BENCHMARK(BM_PartInsertAndFree)->Unit(benchmark::kMillisecond);

void BM_PartListSort(benchmark::State& state)
{
    Lobby lobby;
    agent::ui::EnumeratedPlayers found = lobby.Enumerate();
    agent::ui::InsertEnumeratedPlayers(lobby.list, found);
    int32_t column = 0;
    for (auto _ : state) {
        // Alternate the column so every pass really reorders the rows.
        agent::ui::SetSortColumn(column);
        column = column == 0 ? 2 : 0;
        agent::ui::SortUserList(lobby.list);
    }
}
BENCHMARK(BM_PartListSort)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench_support::PrintRatios(
        reporter, "BM_StdSortBaseline", "Ratio to a std::sort of the same 1000 rows (same run):");
    return 0;
}
