// Thread_Interface and Thread_GameSend without a network: incoming packets are
// put straight into wdl_RecvList and taken out by a stand-in for the reliable
// delivery layer; everything the threads send or call is recorded.
#include "agent/window/interface_threads.h"

#include "agent/state/interface_services.h"
#include "protocol/wire/packet_types.h"
#include "tests/agent/state/interface_test_support.h"
#include "tests/support/poll.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace agent::core;
using agent::packet::WdlPacket;

namespace {

// One recorded sendPacket call: the packet's id and app id, the destination it was sent to, and a
// copy of its payload bytes, compared field by field in the tests.
struct SentPacket {
    uint32_t id;
    uint32_t appId;
    uint32_t destination;
    std::vector<uint8_t> data;
};

// What the threads did through their services, shared with them under a lock.
struct Recorder {
    // Guards all three vectors: the service lambdas append from the interface threads while the
    // test bodies read them through the copying getters below.
    std::mutex lock;
    std::vector<SentPacket> sent;
    // Tests compare this whole vector, so the order of entries is the order in which the threads
    // called their services.
    std::vector<std::string> calls;
    // The text of each notice box; showNoticeBox also appends "notice" to calls under the same
    // lock, so a notice's place among the other calls can be checked.
    std::vector<std::string> notices;

    void Call(const std::string& what)
    {
        std::lock_guard guard(lock);
        calls.push_back(what);
    }
    // Returns a copy taken under the lock, so the comparison runs on a fixed snapshot while the
    // threads may keep appending.
    std::vector<std::string> Calls()
    {
        std::lock_guard guard(lock);
        return calls;
    }
    std::vector<SentPacket> Sent()
    {
        std::lock_guard guard(lock);
        return sent;
    }
};

// Sets up the interface mutex, the attached interface block and both packet lists, then replaces
// every service the threads use with a lambda that records the call.
class InterfaceThreadsTest : public agent::test::InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // CreateInterfaceMutex reports success as 0 and AttachInterfaceBlock as 1; either failing
        // stops the test before the lists are touched.
        ASSERT_EQ(CreateInterfaceMutex(), 0);
        ASSERT_EQ(AttachInterfaceBlock(), 1);
        ASSERT_TRUE(agent::packet::PacketList_Init(gpd.wdl_SendList, agent::packet::SEND_LIST_NAME));
        ASSERT_TRUE(agent::packet::PacketList_Init(gpd.wdl_RecvList, agent::packet::RECV_LIST_NAME));
        // Packets are taken from the receive list only while this counter is nonzero (see
        // NoPacketIsTakenOnceTheRunCounterIsZero), so every test starts with it at 1.
        gpd.m_nThreadRun = 1;
        // The notice texts come from this file, section by section; the version mismatch test
        // expects the line under @VERSION_MISMATCH to reach showNoticeBox word for word.
        WriteFile("Orbweave.txt",
            "@DUEL_DROP\n1\nThe duel was dropped.\n@VERSION_MISMATCH\n1\nThe game and the agent do not "
            "match.\n");
        // Each lambda holds its own reference to the recorder, so the recorder stays alive as long
        // as any installed service does.
        auto recorder = m_recorder;
        UpdateInterfaceServices([recorder, this](InterfaceServices& s) {
            // The delivery layer's hand-over, reduced to the list operations.
            s.takeNextInOrder = [](WdlPacket& packet, uint32_t number) {
                // Returns 4 when the requested sequence number is not in the list, which leaves
                // the pass nothing to hand over; 0 after the packet was removed and copied out.
                if (!agent::packet::PacketList_Contains(gpd.wdl_RecvList, number))
                    return 4;
                std::unique_ptr<WdlPacket> taken = agent::packet::PacketList_Take(gpd.wdl_RecvList, number);
                // The packet is copied into the caller's object, and the taken list entry is freed
                // when `taken` goes out of scope.
                packet = *taken;
                return 0;
            };
            // Every send succeeds (returns 0); the packet is recorded with the destination the
            // thread chose.
            s.sendPacket = [recorder](WdlPacket& packet, uint32_t destination) {
                std::lock_guard guard(recorder->lock);
                recorder->sent.push_back({ packet.dwID, packet.AppID, destination, packet.hData });
                return 0;
            };
            s.synchronizeWithOpponent = [recorder](int32_t code) {
                recorder->Call("sync " + std::to_string(code));
                return 0;
            };
            // Read atomically because the tests change m_opponent while the threads may be reading
            // it; 0 means no opponent is registered.
            s.registeredOpponent = [this] { return m_opponent.load(); };
            s.unregisterOpponent
                = [recorder](int notify) { recorder->Call("unregister " + std::to_string(notify)); };
            s.postOutcome = [recorder](uint32_t outcome, uint32_t player) {
                recorder->Call("outcome " + std::to_string(outcome) + " " + std::to_string(player));
                // Echoes the player it was given, so the outcome line shows which opponent the
                // thread passed.
                return player;
            };
            s.localScreenName = [this] { return m_name; };
            // Changes the local name as a side effect, so a rename seen afterwards reads "OldName"
            // before this call and "NewName" after it, as the identity test expects.
            s.readActiveRecord = [recorder, this] {
                recorder->Call("read record");
                m_name = "NewName";
                return 1;
            };
            s.setPlayerData = [recorder] { recorder->Call("set player data"); };
            s.showNoticeBox = [recorder](const char* text) {
                std::lock_guard guard(recorder->lock);
                recorder->notices.push_back(text);
                recorder->calls.push_back("notice");
            };
            s.startTaunt = [recorder] { recorder->Call("taunt"); };
            s.renameInChat = [recorder](const std::string& oldName, const std::string& newName) {
                recorder->Call("rename " + oldName + " " + newName);
            };
            s.refreshLobby = [recorder] { recorder->Call("refresh lobby"); };
        });
    }

    void TearDown() override
    {
        // Stops the threads first, then waits up to 5000 ms for any auto-concede dialog still
        // running, so no service lambda runs after the fixture is gone.
        StopInterfaceThreads();
        ASSERT_TRUE(WaitForAutoConcedeDialog(5000));
        InterfaceTest::TearDown();
    }

    // Dereferences without a check: valid only while the block is attached, since
    // GetInterfaceBlock returns nullptr once the threads are stopped.
    InterfaceBlock& Block() { return *GetInterfaceBlock(); }

    // Runs one pass the way Thread_Interface does: under the mutex.
    void Pass()
    {
        auto mutex = InterfaceMutex();
        // Waits at most 1000 ms; a mutex still held elsewhere fails the test here instead of
        // hanging it.
        ASSERT_EQ(mutex->Wait(1000), platform::kernel::WaitResult::Signalled);
        RunInterfacePass(Block());
        mutex->Release();
    }

    // Adds one packet keyed by `number`, with a fixed id that the delivery test checks against
    // m_dwInID and a payload of `size` bytes all equal to `fill`; size 0 leaves the payload empty.
    static void AddIncoming(uint32_t number, uint32_t size, uint8_t fill)
    {
        WdlPacket packet;
        packet.dwID = 0x0A000001;
        packet.AppID = agent::packet::WAPP_GAME;
        packet.dwSeq = number;
        ASSERT_TRUE(agent::packet::AllocPacketData(packet, size));
        if (size > 0)
            std::memset(packet.hData.data(), fill, size);
        ASSERT_TRUE(agent::packet::PacketList_Add(gpd.wdl_RecvList, packet, number));
    }

    // Polls `condition` for up to 10 s (the threads work in 100 ms passes).
    static bool Eventually(const std::function<bool()>& condition)
    {
        // Checks every 5 ms, so a pass that runs every 100 ms is seen soon after it finishes.
        return test_support::PollUntil(condition, std::chrono::seconds(10), std::chrono::milliseconds(5));
    }

    // Shared with the service lambdas installed in SetUp.
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::atomic<uint32_t> m_opponent { 0 };
    std::string m_name = "OldName"; // touched only under the interface mutex
};

TEST_F(InterfaceThreadsTest, IncomingPacketsAreCopiedZeroFilledOrRefused)
{
    struct Row {
        const char* name;
        uint32_t size;
        bool delivered;
    };
    // Sizes around INTERFACE_DATA_SIZE: up to it a packet is handed to the game, one byte more or
    // anything larger is dropped.
    const Row rows[] = {
        { "no data leaves the in area all zeros", 0, true },
        { "some data", 100, true },
        { "exactly the in area", INTERFACE_DATA_SIZE, true },
        { "one byte too many is dropped", INTERFACE_DATA_SIZE + 1, false },
        { "far too large is dropped", 65536, false },
    };
    // Each row uses the next sequence number, matching m_dwNextRecvSeq, which every pass moves on
    // by one.
    uint32_t number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The in area is filled with 0xEE and the game area with 0xC3 before every row: a refused
        // packet must leave 0xEE in place, an empty one must overwrite it with zeros, and no row
        // may touch a game area byte.
        std::memset(Block().m_InData, 0xEE, INTERFACE_DATA_SIZE);
        std::memset(Block().m_GameArea, 0xC3, INTERFACE_GAME_AREA_SIZE);
        ClearInterfaceFlags(INPACKETREADY);
        AddIncoming(number, row.size, 0x11);

        Pass();

        EXPECT_EQ(gpd.m_dwNextRecvSeq.load(), number + 1); // the stream moves on either way
        EXPECT_FALSE(agent::packet::PacketList_Contains(gpd.wdl_RecvList, number));
        EXPECT_EQ(TestInterfaceFlags(INPACKETREADY), row.delivered);
        for (size_t i = 0; i < INTERFACE_GAME_AREA_SIZE; ++i)
            ASSERT_EQ(Block().m_GameArea[i], 0xC3) << "game area byte " << i;
        if (row.delivered) {
            EXPECT_EQ(Block().m_dwInSize, row.size);
            EXPECT_EQ(Block().m_dwInAppID, agent::packet::WAPP_GAME);
            EXPECT_EQ(Block().m_dwInID, 0x0A000001u);
            // For size 0 the whole in area must be zero; otherwise only the first `size` bytes are
            // checked against the fill 0x11, e.g. 100 bytes for the second row.
            uint8_t expected = row.size == 0 ? 0x00 : 0x11;
            size_t checked = row.size == 0 ? INTERFACE_DATA_SIZE : row.size;
            for (size_t i = 0; i < checked; ++i)
                ASSERT_EQ(Block().m_InData[i], expected) << "in byte " << i;
        } else {
            // The first byte still holding 0xEE shows nothing was copied for a refused packet, and
            // the refusal is written to the debug log.
            EXPECT_EQ(Block().m_InData[0], 0xEE);
            EXPECT_NE(
                ReadFile("OW_Debug.txt").find("does not fit in the interface block"), std::string::npos);
        }
        ++number;
    }
}

TEST_F(InterfaceThreadsTest, NothingIsHandedOverWhileTheGameHoldsThePreviousPacket)
{
    AddIncoming(0, 8, 0x01);
    AddIncoming(1, 8, 0x02);
    // The first pass hands packet 0 over and sets INPACKETREADY; the second pass, with the flag
    // still set, leaves packet 1 in the list and the in area unchanged.
    Pass();
    ASSERT_TRUE(TestInterfaceFlags(INPACKETREADY));
    Pass();
    EXPECT_EQ(Block().m_InData[0], 0x01);
    EXPECT_TRUE(agent::packet::PacketList_Contains(gpd.wdl_RecvList, 1));

    // Once the game clears the flag, the next pass hands over packet 1 and the expected sequence
    // number moves on to 2.
    ClearInterfaceFlags(INPACKETREADY);
    Pass();
    EXPECT_EQ(Block().m_InData[0], 0x02);
    EXPECT_EQ(gpd.m_dwNextRecvSeq.load(), 2u);
}

TEST_F(InterfaceThreadsTest, NoPacketIsTakenOnceTheRunCounterIsZero)
{
    AddIncoming(0, 8, 0x01);
    // With the counter at 0, the pass leaves packet 0 in the list and sets no flag.
    gpd.m_nThreadRun = 0;
    Pass();
    EXPECT_FALSE(TestInterfaceFlags(INPACKETREADY));
    EXPECT_TRUE(agent::packet::PacketList_Contains(gpd.wdl_RecvList, 0));
}

TEST_F(InterfaceThreadsTest, ResetListsDropsTheWaitingPacketsAndEmptiesBothLists)
{
    AddIncoming(0, 8, 0x01);
    // Packet 5 leaves a gap after 0 and a packet waits in the send list, so the reset must drop
    // entries in both lists, not only those next in order.
    AddIncoming(5, 8, 0x05);
    WdlPacket kept;
    kept.AppID = agent::packet::WAPP_GAME;
    ASSERT_TRUE(agent::packet::PacketList_Add(gpd.wdl_SendList, kept, 3));
    SetInterfaceFlags(RESETLISTS | OUTPACKETREADY | ISDUELACTIVE);

    Pass();

    // Only ISDUELACTIVE survives: RESETLISTS and OUTPACKETREADY are cleared, and INPACKETREADY was
    // never set, so packet 0 was dropped instead of being handed over.
    EXPECT_EQ(InterfaceFlags(), ISDUELACTIVE);
    EXPECT_TRUE(agent::packet::PacketList_IsEmpty(gpd.wdl_RecvList));
    EXPECT_TRUE(agent::packet::PacketList_IsEmpty(gpd.wdl_SendList));
    // The lists work again afterwards.
    AddIncoming(1, 4, 0x07);
    EXPECT_TRUE(agent::packet::PacketList_Contains(gpd.wdl_RecvList, 1));
}

TEST_F(InterfaceThreadsTest, IdentityChangeChecksTheVersionBytesAndAlwaysRereadsTheRecord)
{
    struct Row {
        const char* name;
        uint8_t major;
        uint8_t minor;
        bool mismatch;
    };
    // Among these rows only major 1 with minor 0x35 counts as matching; a change in either byte
    // gives a mismatch.
    const Row rows[] = {
        { "matching", 1, 0x35, false },
        { "minor one above", 1, 0x36, true },
        { "major two", 2, 0x35, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No interface thread runs in this test, only Pass on this thread, so the vectors are
        // cleared directly for each row.
        m_recorder->calls.clear();
        m_recorder->sent.clear();
        m_recorder->notices.clear();
        m_opponent = 77;
        Block().m_byVersionMajor = row.major;
        Block().m_byVersionMinor = row.minor;
        gpd.m_bIsDPRunning = 1;
        SetInterfaceFlags(IDENTITYCHANGED);

        Pass();

        EXPECT_FALSE(TestInterfaceFlags(IDENTITYCHANGED));
        std::vector<std::string> expected;
        // On a mismatch the opponent is unregistered (notify 0) and the notice shown before the
        // record is reread; in every row the record is reread, the player data set and the chat
        // name changed.
        if (row.mismatch)
            expected = { "unregister 0", "notice" };
        expected.insert(expected.end(), { "read record", "set player data", "rename OldName NewName" });
        EXPECT_EQ(m_recorder->Calls(), expected);
        std::vector<SentPacket> sent = m_recorder->Sent();
        ASSERT_EQ(sent.size(), row.mismatch ? 1u : 0u);
        if (row.mismatch) {
            EXPECT_EQ(sent[0].id, agent::packet::WPKT_DUEL_DROP);
            EXPECT_EQ(sent[0].appId, agent::packet::WAPP_AGENT);
            // The duel drop goes to the registered opponent, 77, with the agent's app id instead
            // of the game's.
            EXPECT_EQ(sent[0].destination, 77u);
            EXPECT_EQ(
                m_recorder->notices, std::vector<std::string> { "The game and the agent do not match." });
            EXPECT_NE(
                ReadFile("OW_Debug.txt").find("Quarn/Orbweave version mismatch detected"), std::string::npos);
        }
        // readActiveRecord changed the name to "NewName"; restoring it lets the next row expect
        // the same rename line.
        m_name = "OldName";
    }
}

TEST_F(InterfaceThreadsTest, DuelDropTellsTheOpponentOnlyWhenOneIsRegistered)
{
    SetInterfaceFlags(DUELDROPREQUEST);
    // With no opponent registered (0), the request bit is cleared and nothing is sent or called.
    Pass();
    EXPECT_FALSE(TestInterfaceFlags(DUELDROPREQUEST));
    EXPECT_TRUE(m_recorder->Sent().empty());
    EXPECT_TRUE(m_recorder->Calls().empty());

    m_opponent = 1234;
    SetInterfaceFlags(DUELDROPREQUEST);
    Pass();
    std::vector<SentPacket> sent = m_recorder->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, agent::packet::WPKT_DUEL_DROP);
    EXPECT_EQ(sent[0].destination, 1234u);
    EXPECT_TRUE(sent[0].data.empty());
    // With opponent 1234 registered: an empty duel drop packet goes to 1234, then the opponent is
    // unregistered, a notice shown and the lobby refreshed, in that order.
    EXPECT_EQ(m_recorder->Calls(), (std::vector<std::string> { "unregister 0", "notice", "refresh lobby" }));
}

TEST_F(InterfaceThreadsTest, RequestsAreServedAndTheirBitsCleared)
{
    // A negative code shows the sync request value is passed through unchanged ("sync -9").
    Block().m_nSyncRequest = -9;
    Block().m_nDuelOutcome = GC_OUTCOME_CONCEDE;
    m_opponent = 55;
    SetInterfaceFlags(SYNCREQUEST | POSTOUTCOME | TAUNTREQUEST | ISDUELACTIVE);
    Pass();
    EXPECT_EQ(InterfaceFlags(), ISDUELACTIVE);
    // The services run as taunt, sync, outcome whatever order the flags were set in; the outcome
    // line shows GC_OUTCOME_CONCEDE as 3 and the registered opponent 55 as the player.
    EXPECT_EQ(m_recorder->Calls(), (std::vector<std::string> { "taunt", "sync -9", "outcome 3 55" }));
    EXPECT_NE(ReadFile("OW_Debug.txt").find("Posting Duel Result to ZEL"), std::string::npos);
}

TEST_F(InterfaceThreadsTest, AutoConcedeRequestWaitsWhileTheDialogIsOpen)
{
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::atomic<int> opened { 0 };
    UpdateInterfaceServices([&](InterfaceServices& s) {
        // The dialog blocks until `release` is set, so the test controls how long it stays open.
        s.runAutoConcedeDialog = [&] {
            ++opened;
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return release; });
        };
    });
    SetInterfaceFlags(AUTOCONCEDEREQUEST);
    Pass();
    EXPECT_FALSE(TestInterfaceFlags(AUTOCONCEDEREQUEST));
    // The pass clears the bit at once while the dialog runs elsewhere, so the test polls for it
    // opening.
    ASSERT_TRUE(Eventually([&] { return opened.load() == 1; }));

    SetInterfaceFlags(AUTOCONCEDEREQUEST);
    Pass();
    // A second request while the dialog is open is kept, not dropped: it is served on a later
    // pass.
    EXPECT_TRUE(TestInterfaceFlags(AUTOCONCEDEREQUEST)); // stays set while the dialog is open

    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // Waits for the first dialog to end before the next pass, which then serves the kept request
    // and opens the dialog a second time.
    ASSERT_TRUE(WaitForAutoConcedeDialog(5000));
    Pass();
    EXPECT_FALSE(TestInterfaceFlags(AUTOCONCEDEREQUEST));
    ASSERT_TRUE(Eventually([&] { return opened.load() == 2; }));
    // The second dialog returns at once because `release` is already true; waiting here ends it
    // before TearDown.
    ASSERT_TRUE(WaitForAutoConcedeDialog(5000));
}

TEST_F(InterfaceThreadsTest, OutgoingPacketsAreBuiltFromTheOutAreaOrRefused)
{
    struct Row {
        const char* name;
        int32_t size;
        bool sent;
    };
    // The size is signed so a negative value can be tried; only 0 through INTERFACE_DATA_SIZE
    // produce a packet.
    const Row rows[] = {
        { "no data", 0, true },
        { "some data", 300, true },
        { "the whole out area", static_cast<int32_t>(INTERFACE_DATA_SIZE), true },
        { "larger than the out area", static_cast<int32_t>(INTERFACE_DATA_SIZE) + 1, false },
        { "negative", -1, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_recorder->sent.clear();
        for (size_t i = 0; i < INTERFACE_DATA_SIZE; ++i)
            Block().m_OutData[i] = static_cast<uint8_t>(i * 13);
        Block().m_dwOutDest = agent::packet::WDEST_OPPONENT;
        Block().m_dwOutID = 0x0A000009;
        Block().m_dwOutAppID = agent::packet::WAPP_GAME;
        Block().m_dwOutSize = row.size;
        SetInterfaceFlags(OUTPACKETREADY | INTERFACE_FLAG_0100 | ISDUELACTIVE);

        RunGameSendPass(Block());

        // Every row, sent or refused, clears OUTPACKETREADY and INTERFACE_FLAG_0100 and leaves
        // ISDUELACTIVE.
        EXPECT_EQ(InterfaceFlags(), ISDUELACTIVE);
        std::vector<SentPacket> sent = m_recorder->Sent();
        ASSERT_EQ(sent.size(), row.sent ? 1u : 0u);
        if (row.sent) {
            EXPECT_EQ(sent[0].id, 0x0A000009u);
            EXPECT_EQ(sent[0].appId, agent::packet::WAPP_GAME);
            EXPECT_EQ(sent[0].destination, agent::packet::WDEST_OPPONENT);
            ASSERT_EQ(sent[0].data.size(), static_cast<size_t>(row.size));
            // The payload is the first `size` bytes of the out area.
            EXPECT_TRUE(std::equal(sent[0].data.begin(), sent[0].data.end(), Block().m_OutData));
        }
    }
}

TEST_F(InterfaceThreadsTest, ThreadsServeTheGameAndStopAtShutdownEvenAfterTheEventsClosed)
{
    ASSERT_EQ(CreateInterfaceEvents(), 0);
    ASSERT_EQ(StartInterfaceThreads(), 0);

    // The game's side: fill the out area under the mutex, mark it, wake the sender.
    auto mutex = InterfaceMutex();
    for (uint8_t n = 0; n < 3; ++n) {
        // Before writing the next packet the game side waits for the sender to clear
        // OUTPACKETREADY, so each of the three is sent once and in order.
        ASSERT_TRUE(Eventually([&] { return !TestInterfaceFlags(OUTPACKETREADY); }));
        ASSERT_EQ(mutex->Wait(5000), platform::kernel::WaitResult::Signalled);
        Block().m_dwOutDest = agent::packet::WDEST_OPPONENT;
        Block().m_dwOutID = 0x0A000001;
        Block().m_dwOutAppID = agent::packet::WAPP_GAME;
        Block().m_dwOutSize = 1;
        Block().m_OutData[0] = n;
        SetInterfaceFlags(OUTPACKETREADY);
        SetInterfaceEvent(InterfaceEvent::Send);
        mutex->Release();
    }
    ASSERT_TRUE(Eventually([&] { return m_recorder->Sent().size() == 3; }));
    std::vector<SentPacket> sent = m_recorder->Sent();
    for (uint8_t n = 0; n < 3; ++n)
        EXPECT_EQ(sent[n].data, std::vector<uint8_t> { n });

    // An incoming packet reaches the block through Thread_Interface.
    AddIncoming(0, 16, 0x42);
    ASSERT_TRUE(Eventually([&] { return TestInterfaceFlags(INPACKETREADY); }));

    // Shutdown closes the events before it stops the threads.
    CloseInterfaceEvents();
    // Stopping still succeeds after the events were closed; afterwards both run flags read 0 and
    // the block is detached.
    EXPECT_EQ(StopInterfaceThreads(), 0);
    EXPECT_EQ(gpd.m_nThreadRun.load(), 0);
    EXPECT_EQ(gpd.m_bGameSendRunning.load(), 0);
    EXPECT_EQ(GetInterfaceBlock(), nullptr);
}

TEST_F(InterfaceThreadsTest, APacketMarkedReadyWithoutAWakeUpIsStillSent)
{
    ASSERT_EQ(CreateInterfaceEvents(), 0);
    ASSERT_EQ(StartInterfaceThreads(), 0);
    auto mutex = InterfaceMutex();
    ASSERT_EQ(mutex->Wait(5000), platform::kernel::WaitResult::Signalled);
    Block().m_dwOutDest = agent::packet::WDEST_OPPONENT;
    Block().m_dwOutID = 0x0A000001;
    Block().m_dwOutAppID = agent::packet::WAPP_GAME;
    Block().m_dwOutSize = 1;
    Block().m_OutData[0] = 7;
    // With no send event raised, the sender still sends on its own pass and clears the flag.
    SetInterfaceFlags(OUTPACKETREADY); // and no send event
    mutex->Release();
    ASSERT_TRUE(Eventually([&] { return m_recorder->Sent().size() == 1; }));
    EXPECT_EQ(m_recorder->Sent()[0].data, std::vector<uint8_t> { 7 });
    EXPECT_FALSE(TestInterfaceFlags(OUTPACKETREADY));
    CloseInterfaceEvents();
    EXPECT_EQ(StopInterfaceThreads(), 0);
}

TEST_F(InterfaceThreadsTest, ThreadInterfaceEndsWhenTheRunCounterDropsToZero)
{
    std::thread thread(Thread_Interface);
    SetInterfaceFlags(TAUNTREQUEST);
    // The taunt bit being cleared shows the thread is running passes.
    ASSERT_TRUE(Eventually([&] { return !TestInterfaceFlags(TAUNTREQUEST); }));
    gpd.m_nThreadRun = 0;
    // When it sees the counter at 0 the thread leaves its loop and sets the counter to -1.
    ASSERT_TRUE(Eventually([&] { return gpd.m_nThreadRun.load() == -1; }));
    thread.join();
}

// The game dies while holding "wdl_InterfaceMutex": the agent takes the
// abandoned mutex over, serves the pass, and releases it so the next game
// (or anyone) can take it again.
TEST_F(InterfaceThreadsTest, AMutexAbandonedByADeadGameIsRecoveredAndReleased)
{
    // The child takes the named mutex and exits without releasing it; exit code 0 means it did
    // hold the mutex.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto gameMutex = platform::kernel::NamedMutex::Create(INTERFACE_MUTEX_NAME, false);
        if (!gameMutex || gameMutex->Wait(1000) != platform::kernel::WaitResult::Signalled)
            ::_exit(1);
        ::_exit(0); // dies holding it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    SetInterfaceFlags(TAUNTREQUEST);
    // Thread_Interface finds the mutex abandoned by the dead child, writes that to the debug log
    // and still serves the taunt request.
    std::thread thread(Thread_Interface);
    ASSERT_TRUE(Eventually([&] { return !TestInterfaceFlags(TAUNTREQUEST); }));
    gpd.m_nThreadRun = 0;
    thread.join();
    EXPECT_NE(
        ReadFile("OW_Debug.txt").find("the game ended while holding the interface mutex"), std::string::npos);

    // Another process can take it now: it was released after the pass.
    pid_t next = ::fork();
    ASSERT_GE(next, 0);
    if (next == 0) {
        auto gameMutex = platform::kernel::NamedMutex::Create(INTERFACE_MUTEX_NAME, false);
        // The second child exits 0 only if it gets the mutex within 2000 ms, which shows the agent
        // released it after its pass.
        bool ok = gameMutex && gameMutex->Wait(2000) == platform::kernel::WaitResult::Signalled;
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
