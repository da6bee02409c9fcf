// The network state with its sounds, the drop and its settling, the repaint
// hook and the indicators, with a recording sound sink.
#include "agent/state/net_state.h"

#include "agent/state/gpd.h"
#include "agent/state/repaint_hook.h"
#include "platform/kernel/threads.h"
#include "platform/sound/sound.h"
#include "tests/agent/state/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace agent::lobby;
using agent::core::gpd;

namespace {

std::atomic<int> s_repaints { 0 };
void CountRepaint()
{
    ++s_repaints;
}

// Generous bound for background threads to end; never a timing assertion.
constexpr uint32_t JOIN_TIMEOUT_MS = 30000;
// Short enough to keep the tests quick.
constexpr uint32_t TEST_SETTLE_MS = 100;

class NetState : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_sink = std::make_shared<platform::sound::RecordingSoundSink>();
        platform::sound::SetSoundSink(m_sink);
        SetSettleDelayMs(TEST_SETTLE_MS);
        AllowNetStateSettle();
        s_repaints = 0;
        agent::core::SetAgentWindowRepaintHook(CountRepaint);
    }
    void TearDown() override
    {
        CancelNetStateSettle();
        EXPECT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
        agent::core::SetAgentWindowRepaintHook(nullptr);
        platform::sound::SetSoundSink(nullptr);
        SetSettleDelayMs(0);
        AllowNetStateSettle();
        TempDirTest::TearDown();
    }

    // The sound file names played so far, in order, once every sound thread ended.
    std::vector<std::string> Played()
    {
        EXPECT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
        std::vector<std::string> names;
        for (const auto& path : m_sink->Played()) {
            EXPECT_NE(path.find("OrbWeave/Sounds/"), std::string::npos) << path;
            names.push_back(path.substr(path.find_last_of('/') + 1));
        }
        return names;
    }

    std::shared_ptr<platform::sound::RecordingSoundSink> m_sink;
};

using Names = std::vector<std::string>;

TEST_F(NetState, SameStateTwicePlaysOnce)
{
    SetNetState(NETSTATE_USERS);
    SetNetState(NETSTATE_USERS);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_USERS);
    EXPECT_EQ(Played(), Names { "Users.wav" });
    EXPECT_EQ(s_repaints.load(), 2);
}

TEST_F(NetState, EachStateHasItsSound)
{
    // Played one at a time: the sink records in the order the threads run.
    const std::pair<uint32_t, const char*> rows[] = {
        { NETSTATE_CONNECTED, "Net.wav" },
        { NETSTATE_OPPONENT, "Opponent.wav" },
        { NETSTATE_USERS, "Users.wav" },
        { NETSTATE_OFFLINE, "Nonet.wav" },
    };
    for (const auto& [state, sound] : rows) {
        SCOPED_TRACE(sound);
        m_sink->Clear();
        SetNetState(state);
        EXPECT_EQ(gpd.m_nNetState.load(), state);
        EXPECT_EQ(Played(), Names { sound });
    }
    // A state without a sound changes the state and plays nothing.
    m_sink->Clear();
    SetNetState(4);
    EXPECT_EQ(gpd.m_nNetState.load(), 4u);
    EXPECT_TRUE(Played().empty());
}

TEST_F(NetState, OpponentThenUsersPlaysBoth)
{
    SetNetState(NETSTATE_OPPONENT);
    EXPECT_EQ(Played(), Names { "Opponent.wav" });
    SetNetState(NETSTATE_USERS);
    EXPECT_EQ(Played(), (Names { "Opponent.wav", "Users.wav" }));
}

TEST_F(NetState, DropIgnoresChangesThenSettles)
{
    struct Row {
        const char* name;
        int32_t users;
        uint32_t settled;
    };
    const Row rows[] = { { "alone", 1, NETSTATE_CONNECTED }, { "others online", 3, NETSTATE_USERS } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gpd.Reset();
        m_sink->Clear();
        gpd.m_nUsers = row.users;
        SetNetState(NETSTATE_USERS);
        SetNetState(NETSTATE_DROP);
        SetNetState(NETSTATE_USERS); // ignored: the drop shows first
        EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_DROP);
        // Joining waits for the settle thread too. Each sound plays on a thread
        // of its own, so two started back to back reach the sink in either order.
        Names played = Played();
        std::sort(played.begin(), played.end());
        EXPECT_EQ(played, (Names { "Drop.wav", "Users.wav" }));
        EXPECT_EQ(gpd.m_nNetState.load(), row.settled);
        // Settling plays nothing and leaves the last requested state alone.
        EXPECT_EQ(gpd.m_nLastNetState.load(), NETSTATE_DROP);
    }
}

TEST_F(NetState, SettlingRepaintsTheWindow)
{
    SetNetState(NETSTATE_DROP);
    int afterDrop = s_repaints.load();
    ASSERT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_CONNECTED);
    EXPECT_EQ(s_repaints.load(), afterDrop + 1);
}

TEST_F(NetState, SoundsOffStillChangesStateAndRepaints)
{
    gpd.m_bPlaySounds = 0;
    SetNetState(NETSTATE_CONNECTED);
    SetNetState(NETSTATE_OPPONENT);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_OPPONENT);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(s_repaints.load(), 2);
}

TEST_F(NetState, SoundsAreCheckedWhenPlaying)
{
    gpd.m_bPlaySounds = 0;
    PlaySoundThread("Chat.wav");
    gpd.m_bPlaySounds = 1;
    PlaySoundThread("Chat.wav");
    PlaySoundThread("../Chat.wav");
    PlaySoundThread("x\\..\\..\\Chat.wav");
    EXPECT_EQ(Played(), Names { "Chat.wav" });
}

TEST_F(NetState, WithoutHookRepaintDoesNothing)
{
    agent::core::SetAgentWindowRepaintHook(nullptr);
    SetNetState(NETSTATE_CONNECTED);
    EXPECT_EQ(s_repaints.load(), 0);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_CONNECTED);
}

// A settle thread left from an earlier call must not cut a newer drop short.
// Thread A starts 1000 ms before the drop and wakes 1000 ms into it; the drop
// must still show when we look 1500 ms in, and settle after that.
TEST_F(NetState, OldSettleThreadDoesNotCutANewDropShort)
{
    SetSettleDelayMs(2000);
    gpd.m_nUsers = 2;
    SetNetState(NETSTATE_OPPONENT);
    // A drop handler starts a settle thread of its own while no drop shows.
    ASSERT_TRUE(platform::kernel::StartBackgroundThread(SettleNetStateThread));
    platform::kernel::SleepMs(1000);
    SetNetState(NETSTATE_DROP);
    platform::kernel::SleepMs(1500);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_DROP);
    ASSERT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_USERS);
}

TEST_F(NetState, SettleWithoutADropChangesNothing)
{
    SetNetState(NETSTATE_OPPONENT);
    ASSERT_TRUE(platform::kernel::StartBackgroundThread(SettleNetStateThread));
    ASSERT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_OPPONENT);
}

TEST_F(NetState, CancelEndsWaitingSettleThreads)
{
    SetSettleDelayMs(60000);
    SetNetState(NETSTATE_DROP);
    // Whether or not the thread has started waiting yet.
    CancelNetStateSettle();
    EXPECT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
    EXPECT_EQ(gpd.m_nNetState.load(), NETSTATE_DROP);
    // Threads started after the cancellation end at once as well.
    ASSERT_TRUE(platform::kernel::StartBackgroundThread(SettleNetStateThread));
    EXPECT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
}

TEST_F(NetState, StatesFromManyThreadsStayConsistent)
{
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                SetNetState((t + static_cast<uint32_t>(i)) % 4);
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(platform::kernel::JoinBackgroundThreads(JOIN_TIMEOUT_MS), 0);
    // The last state set is also the last one requested.
    EXPECT_EQ(gpd.m_nNetState.load(), gpd.m_nLastNetState.load());
}

TEST_F(NetState, Indicators)
{
    SetIndicator(INDICATOR_CHAT, 1);
    SetIndicator(INDICATOR_MESSAGE, 1);
    SetIndicator(INDICATOR_CHAT, 0);
    SetIndicator(4, 1); // no such slot: ignored
    SetIndicator(0xFFFFFFFF, 1);
    EXPECT_EQ(gpd.m_dwIndicators[INDICATOR_CHAT].load(), 0u);
    EXPECT_EQ(gpd.m_dwIndicators[INDICATOR_DUEL].load(), 0u);
    EXPECT_EQ(gpd.m_dwIndicators[INDICATOR_FRIEND].load(), 0u);
    EXPECT_EQ(gpd.m_dwIndicators[INDICATOR_MESSAGE].load(), 1u);
}

} // namespace
