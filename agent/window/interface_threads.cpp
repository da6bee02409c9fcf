// Thread_Interface and Thread_GameSend: the agent's side of the game
// interface block, and the run counter that starts and stops them.
//
// Every wait here is bounded (INTERFACE_WAIT_SLICE_MS for the mutex,
// GAMESEND_IDLE_WAIT_MS for the send event, which shutdown also sets) and
// followed by a look at the run counter, so shutdown always gets both threads
// back: a game that hangs holding the mutex, or an event handle closed before
// the threads stop, costs at most one slice. A mutex the game abandoned by
// dying while holding it is owned by the waiter; the pass runs and releases it
// as usual.
#include "agent/window/interface_threads.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_services.h"
#include "agent/state/text_table.h"
#include "agent/transport/network_threads.h"
#include "protocol/wire/packet.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace agent::core {

using agent::packet::WdlPacket;
using platform::kernel::WaitResult;

namespace {

    constexpr const char* LOG_SOURCE = "WdlThreads";
    // How long the shutdown waits for Thread_Interface before it gives up and
    // leaves the block mapped (the process is ending anyway), in ms. A pass
    // can hold a modal notice box or a synchronisation wait; those must end on
    // their own at shutdown, and this bounds the damage if one does not.
    constexpr uint64_t INTERFACE_STOP_LIMIT_MS = 15000;
    // Pause before retrying when the send event or the mutex is not there yet
    // (start-up creates the events after starting the threads), in ms.
    constexpr uint32_t INTERFACE_RETRY_MS = 20;

    // Longest wait of Thread_GameSend for the send event, in ms. The game sets
    // the event for each packet, shutdown sets it to end the thread, and
    // Thread_Interface's pass sets it for a packet it finds marked ready (one
    // whose wake-up was lost), so the time-out is only a last resort; it is
    // long so that an idle agent does not wake for nothing.
    constexpr uint32_t GAMESEND_IDLE_WAIT_MS = 60000;

    // Started and joined only by the thread that runs start-up and shutdown.
    std::thread s_interfaceThread;
    std::thread s_gameSendThread;

    // The send event Thread_GameSend waits on, kept so that shutdown can wake
    // it after the event handles were closed.
    std::mutex s_sendWakeLock;
    std::shared_ptr<platform::kernel::NamedEvent> s_sendWake;

    void WakeGameSend()
    {
        std::lock_guard lock(s_sendWakeLock);
        if (s_sendWake)
            s_sendWake->Set();
    }

    void LogFormatted(uint32_t level, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void LogFormatted(uint32_t level, int line, const char* format, ...)
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        WriteDebugString(text, level, LOG_SOURCE, line);
    }

    int Send(const InterfaceServices& services, WdlPacket& packet, uint32_t destination)
    {
        return services.sendPacket ? services.sendPacket(packet, destination) : 1;
    }

    // A packet of the agent's own class without data (WPKT_DUEL_DROP).
    void SendBare(const InterfaceServices& services, uint32_t type, uint32_t destination)
    {
        WdlPacket packet;
        packet.dwID = type;
        packet.AppID = agent::packet::WAPP_AGENT;
        Send(services, packet, destination);
    }

    void ShowNotice(const InterfaceServices& services, const char* sectionKey, bool onlyWhenLoaded)
    {
        TextSection section = LoadText(sectionKey);
        if (onlyWhenLoaded && section.result <= 0)
            return;
        if (services.showNoticeBox)
            services.showNoticeBox(section[0]);
    }

    uint32_t RegisteredOpponent(const InterfaceServices& services)
    {
        return services.registeredOpponent ? services.registeredOpponent() : 0;
    }

    void UnregisterQuietly(const InterfaceServices& services)
    {
        if (services.unregisterOpponent)
            services.unregisterOpponent(0);
    }

    // Advances the expected number past `number`, unless the duel link was set
    // up again meanwhile (the counters were reset under our feet).
    void AdvanceRecvSeq(uint32_t number)
    {
        gpd.m_dwNextRecvSeq.compare_exchange_strong(number, number + 1);
    }

    // Places the packet `packet` (taken as number `number`) in the block.
    void PlaceInBlock(InterfaceBlock& block, const WdlPacket& packet, uint32_t number)
    {
        // The block holds at most INTERFACE_DATA_SIZE bytes; a larger packet
        // (or one whose data block disagrees with its size) cannot be handed
        // over whole, so it is dropped rather than cut, and the stream moves on.
        if (packet.dwSize > INTERFACE_DATA_SIZE || !agent::packet::PacketIsConsistent(packet)) {
            LogFormatted(LOG_ERROR, __LINE__,
                "Game packet %" PRIu32 " of %" PRIu32 " bytes does not fit in the interface block; dropped",
                number, packet.dwSize);
            AdvanceRecvSeq(number);
            return;
        }
        block.m_dwInID = packet.dwID;
        block.m_dwInAppID = packet.AppID;
        block.m_dwInSize = packet.dwSize;
        if (packet.dwSize > 0)
            std::memcpy(block.m_InData, packet.hData.data(), packet.dwSize);
        else
            std::memset(block.m_InData, 0, sizeof block.m_InData);
        SetBlockFlags(block, INPACKETREADY);
        AdvanceRecvSeq(number);
    }

    // Hands the game the next packet in order when INPACKETREADY is clear.
    // With `mayAskAgain` a missing number is asked for (once: the caller runs
    // this once per turn); without it only a packet that has arrived is taken.
    // Numbers filed as skipped are passed over.
    void DeliverWith(const InterfaceServices& services, InterfaceBlock& block, bool mayAskAgain)
    {
        if (TestBlockFlags(block, INPACKETREADY) || gpd.m_nThreadRun.load() == 0 || !services.takeNextInOrder)
            return;
        // Bounded: the list holds at most this many numbers to pass over.
        for (uint32_t step = 0; step < agent::packet::PACKET_LIST_SLOTS; ++step) {
            uint32_t number = gpd.m_dwNextRecvSeq.load();
            if (!mayAskAgain && !agent::packet::PacketList_Contains(gpd.wdl_RecvList, number))
                return;
            std::unique_ptr<WdlPacket> packet = agent::packet::NewPacket();
            if (!packet) {
                WriteDebugString("Out of memory in Thread_Interface", LOG_ERROR, LOG_SOURCE, __LINE__);
                return;
            }
            int taken = services.takeNextInOrder(*packet, number);
            if (taken == agent::packet::TAKE_SKIPPED) {
                AdvanceRecvSeq(number);
                continue;
            }
            if (taken == agent::packet::TAKE_DELIVERED)
                PlaceInBlock(block, *packet, number);
            return;
        }
    }

    void ResetLists(InterfaceBlock& block)
    {
        agent::packet::PacketList_Destroy(gpd.wdl_SendList);
        if (!agent::packet::PacketList_Init(gpd.wdl_SendList, agent::packet::SEND_LIST_NAME))
            WriteDebugString("Could not re-create the send list", LOG_ERROR, LOG_SOURCE, __LINE__);
        agent::packet::PacketList_Destroy(gpd.wdl_RecvList);
        if (!agent::packet::PacketList_Init(gpd.wdl_RecvList, agent::packet::RECV_LIST_NAME))
            WriteDebugString("Could not re-create the receive list", LOG_ERROR, LOG_SOURCE, __LINE__);
        ClearBlockFlags(block, INPACKETREADY | OUTPACKETREADY | RESETLISTS);
    }

    void DropDuel(const InterfaceServices& services, InterfaceBlock& block)
    {
        ClearBlockFlags(block, DUELDROPREQUEST);
        uint32_t opponent = RegisteredOpponent(services);
        if (opponent == 0)
            return;
        SendBare(services, agent::packet::WPKT_DUEL_DROP, opponent);
        UnregisterQuietly(services);
        WriteDebugString("DUEL_DROP", LOG_ERROR, LOG_SOURCE, __LINE__);
        ShowNotice(services, "DUEL_DROP", true);
        if (services.refreshLobby)
            services.refreshLobby();
    }

    void ChangeIdentity(const InterfaceServices& services, InterfaceBlock& block)
    {
        std::string oldName = services.localScreenName ? services.localScreenName() : std::string();
        if (block.m_byVersionMajor != INTERFACE_VERSION_MAJOR
            || block.m_byVersionMinor != INTERFACE_VERSION_MINOR) {
            WriteDebugString("Quarn/Orbweave version mismatch detected", LOG_ERROR, LOG_SOURCE, __LINE__);
            // With no opponent the destination is 0, which the send refuses.
            SendBare(services, agent::packet::WPKT_DUEL_DROP, RegisteredOpponent(services));
            UnregisterQuietly(services);
            ShowNotice(services, "VERSION_MISMATCH", false);
        }
        ClearBlockFlags(block, IDENTITYCHANGED);
        if (services.readActiveRecord)
            services.readActiveRecord();
        if (services.setPlayerData)
            services.setPlayerData();
        if (gpd.m_bIsDPRunning.load() != 0 && services.renameInChat) {
            std::string newName = services.localScreenName ? services.localScreenName() : std::string();
            services.renameInChat(oldName, newName);
        }
    }

    void PostDuelOutcome(const InterfaceServices& services, InterfaceBlock& block)
    {
        WriteDebugString("Posting Duel Result to ZEL", LOG_PROGRESS, LOG_SOURCE, __LINE__);
        if (services.postOutcome)
            services.postOutcome(block.m_nDuelOutcome, RegisteredOpponent(services));
        ClearBlockFlags(block, POSTOUTCOME);
    }

    void OpenAutoConcede(const InterfaceServices& services, InterfaceBlock& block)
    {
        // While the dialog is open the request stays set; it is taken again
        // once the dialog has closed.
        int32_t closed = 0;
        if (!gpd.m_bAutoConcedeOpen.compare_exchange_strong(closed, 1))
            return;
        ClearBlockFlags(block, AUTOCONCEDEREQUEST);
        bool started = platform::kernel::StartBackgroundThread([run = services.runAutoConcedeDialog]() {
            if (run)
                run();
            else
                WriteDebugString("No auto-concede dialog to show", LOG_ERROR, LOG_SOURCE, __LINE__);
            gpd.m_bAutoConcedeOpen = 0;
        });
        if (!started) {
            WriteDebugString(
                "Could not start the auto-concede dialog thread", LOG_ERROR, LOG_SOURCE, __LINE__);
            gpd.m_bAutoConcedeOpen = 0;
        }
    }

    // Takes the interface mutex for one pass. False when the caller should
    // look at the run counter and try again.
    bool TakeMutex(platform::kernel::NamedMutex& mutex, const char* threadName)
    {
        switch (mutex.Wait(INTERFACE_WAIT_SLICE_MS)) {
        case WaitResult::Signalled:
            return true;
        case WaitResult::Abandoned:
            LogFormatted(
                LOG_ERROR, __LINE__, "%s: the game ended while holding the interface mutex", threadName);
            return true;
        case WaitResult::TimedOut:
            return false;
        case WaitResult::Failed:
            break;
        }
        platform::kernel::SleepMs(INTERFACE_RETRY_MS);
        return false;
    }

    // The rest of a turn after its pass. A game packet that arrives meanwhile
    // is handed over at once (when the game has taken the previous one), so
    // it does not wait out the turn; a missing number is asked for again only
    // by the next turn's pass, so a burst of later arrivals never hastens the
    // requests towards their limit.
    void RestOfTurn(platform::kernel::NamedMutex& mutex, InterfaceBlock& block)
    {
        uint64_t end = platform::kernel::TickCountMs() + INTERFACE_PASS_MS;
        while (gpd.m_nThreadRun.load() != 0) {
            uint64_t now = platform::kernel::TickCountMs();
            if (now >= end)
                return;
            if (!agent::packet::WaitForFiledGamePacket(static_cast<uint32_t>(end - now)))
                return;
            if (!TakeMutex(mutex, "Thread_Interface"))
                continue;
            DeliverArrivedPacket(block);
            mutex.Release();
        }
    }

} // namespace

void DeliverIncomingPacket(InterfaceBlock& block)
{
    DeliverWith(CurrentInterfaceServices(), block, true);
}

void DeliverArrivedPacket(InterfaceBlock& block)
{
    DeliverWith(CurrentInterfaceServices(), block, false);
}

void RunInterfacePass(InterfaceBlock& block)
{
    const InterfaceServices services = CurrentInterfaceServices();
    DeliverWith(services, block, true);
    if (TestBlockFlags(block, RESETLISTS))
        ResetLists(block);
    if (TestBlockFlags(block, TAUNTREQUEST)) {
        if (services.startTaunt)
            services.startTaunt();
        ClearBlockFlags(block, TAUNTREQUEST);
    }
    if (TestBlockFlags(block, DUELDROPREQUEST))
        DropDuel(services, block);
    if (TestBlockFlags(block, SYNCREQUEST)) {
        ClearBlockFlags(block, SYNCREQUEST);
        if (services.synchronizeWithOpponent)
            services.synchronizeWithOpponent(block.m_nSyncRequest);
    }
    if (TestBlockFlags(block, IDENTITYCHANGED))
        ChangeIdentity(services, block);
    if (TestBlockFlags(block, POSTOUTCOME))
        PostDuelOutcome(services, block);
    if (TestBlockFlags(block, AUTOCONCEDEREQUEST))
        OpenAutoConcede(services, block);
}

void RunGameSendPass(InterfaceBlock& block)
{
    if (!TestBlockFlags(block, OUTPACKETREADY))
        return;
    int32_t size = block.m_dwOutSize;
    std::unique_ptr<WdlPacket> packet = agent::packet::NewPacket();
    if (!packet) {
        WriteDebugString("Out of memory in Thread_GameSend", LOG_ERROR, LOG_SOURCE, __LINE__);
    } else if (size < 0 || static_cast<size_t>(size) > INTERFACE_DATA_SIZE) {
        // The out area holds at most INTERFACE_DATA_SIZE bytes; a larger size
        // would read past the block, so the packet is not sent at all.
        LogFormatted(LOG_ERROR, __LINE__, "The game's packet claims %" PRId32 " data bytes; not sent", size);
    } else {
        packet->dwID = block.m_dwOutID;
        packet->AppID = block.m_dwOutAppID;
        if (size > 0) {
            if (agent::packet::AllocPacketData(*packet, static_cast<uint32_t>(size))) {
                std::memcpy(packet->hData.data(), block.m_OutData, static_cast<size_t>(size));
            } else {
                WriteDebugString("Out of memory for the game's packet data", LOG_ERROR, LOG_SOURCE, __LINE__);
                packet->dwID = agent::packet::WPKT_INVALID;
            }
        }
        Send(CurrentInterfaceServices(), *packet, block.m_dwOutDest);
    }
    ClearBlockFlags(block, OUTPACKETREADY | INTERFACE_FLAG_0100);
}

void Thread_Interface()
{
    for (;;) {
        if (gpd.m_nThreadRun.load() == 0) {
            gpd.m_nThreadRun = -1;
            return;
        }
        std::shared_ptr<platform::kernel::NamedMutex> mutex = InterfaceMutex();
        InterfaceBlock* block = GetInterfaceBlock();
        if (!mutex || !block) {
            platform::kernel::SleepMs(INTERFACE_PASS_MS);
            continue;
        }
        if (!TakeMutex(*mutex, "Thread_Interface"))
            continue;
        RunInterfacePass(*block);
        // A packet marked ready may have lost its wake-up: Thread_GameSend
        // is woken for it (a second wake-up for one packet finds it sent).
        bool packetWaiting = TestBlockFlags(*block, OUTPACKETREADY);
        mutex->Release();
        if (packetWaiting)
            WakeGameSend();
        RestOfTurn(*mutex, *block);
    }
}

void Thread_GameSend()
{
    while (gpd.m_nThreadRun.load() > 0) {
        std::shared_ptr<platform::kernel::NamedEvent> sendEvent = GetInterfaceEvent(InterfaceEvent::Send);
        if (!sendEvent) {
            platform::kernel::SleepMs(INTERFACE_RETRY_MS);
            continue;
        }
        {
            std::lock_guard lock(s_sendWakeLock);
            s_sendWake = sendEvent;
        }
        // Shutdown clears the counter before it wakes: a clear counter seen
        // here means the wake-up may have gone to an earlier handle.
        if (gpd.m_nThreadRun.load() <= 0)
            break;
        WaitResult woken = sendEvent->Wait(GAMESEND_IDLE_WAIT_MS);
        if (gpd.m_nThreadRun.load() <= 0)
            break;
        InterfaceBlock* block = GetInterfaceBlock();
        std::shared_ptr<platform::kernel::NamedMutex> mutex = InterfaceMutex();
        if (!block || !mutex) {
            platform::kernel::SleepMs(INTERFACE_RETRY_MS);
            continue;
        }
        if (woken == WaitResult::Failed)
            platform::kernel::SleepMs(INTERFACE_RETRY_MS);
        // A packet marked ready without a wake-up still goes out at the end of
        // the slice, so a lost wake-up delays a packet but never strands it.
        if (woken != WaitResult::Signalled && !TestBlockFlags(*block, OUTPACKETREADY))
            continue;
        if (!TakeMutex(*mutex, "Thread_GameSend"))
            continue;
        RunGameSendPass(*block);
        // Reset while still holding the mutex: a game that marks its next
        // packet and sets the event under the mutex can then never have that
        // wake-up reset away.
        sendEvent->Reset();
        mutex->Release();
    }
    gpd.m_bGameSendRunning = 0;
}

int StartInterfaceThreads()
{
    gpd.m_nThreadRun = 1;
    try {
        s_interfaceThread = std::thread(Thread_Interface);
    } catch (const std::system_error&) {
        gpd.m_nThreadRun = 0;
        WriteDebugString("Could not start Thread_Interface", LOG_ERROR, LOG_SOURCE, __LINE__);
        return 1;
    }
    gpd.m_bGameSendRunning = 1;
    try {
        s_gameSendThread = std::thread(Thread_GameSend);
    } catch (const std::system_error&) {
        gpd.m_bGameSendRunning = 0;
        WriteDebugString("Could not start Thread_GameSend", LOG_ERROR, LOG_SOURCE, __LINE__);
        gpd.m_nThreadRun = 0;
        s_interfaceThread.join();
        gpd.m_nThreadRun = 0;
        return 1;
    }
    return 0;
}

int StopInterfaceThreads()
{
    if (gpd.m_nThreadRun.load() <= 0)
        return 0;
    gpd.m_nThreadRun = 0;
    WakeGameSend();
    uint64_t start = platform::kernel::TickCountMs();
    while (s_interfaceThread.joinable() && gpd.m_nThreadRun.load() >= 0) {
        if (platform::kernel::TickCountMs() - start > INTERFACE_STOP_LIMIT_MS) {
            // Leave the block mapped: the thread may still touch it.
            WriteDebugString("Thread_Interface did not end; leaving it", LOG_ERROR, LOG_SOURCE, __LINE__);
            s_interfaceThread.detach();
            if (s_gameSendThread.joinable())
                s_gameSendThread.detach();
            return 1;
        }
        platform::kernel::SleepMs(INTERFACE_STOP_POLL_MS);
    }
    if (s_interfaceThread.joinable())
        s_interfaceThread.join();
    // Woken above, Thread_GameSend sees the counter at once.
    if (s_gameSendThread.joinable())
        s_gameSendThread.join();
    {
        std::lock_guard lock(s_sendWakeLock);
        s_sendWake.reset();
    }
    DetachInterfaceBlock();
    gpd.m_nThreadRun = 0;
    return 0;
}

bool WaitForAutoConcedeDialog(uint32_t timeoutMs)
{
    uint64_t start = platform::kernel::TickCountMs();
    while (gpd.m_bAutoConcedeOpen.load() != 0) {
        if (platform::kernel::TickCountMs() - start >= timeoutMs)
            return false;
        platform::kernel::SleepMs(5);
    }
    return true;
}

} // namespace agent::core
