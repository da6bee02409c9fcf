// The network receive thread and the filing of received game packets.
#include "agent/transport/network_threads.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/state/notices.h"
#include "protocol/wire/packet.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace agent::packet {

using agent::core::gpd;

namespace {

    constexpr agent::core::LogSource Log { "WdlThreads" };

    // The receive thread is detached and may still be finishing when the
    // process exits, so what it signals with is made once and never destroyed:
    // exit-time destructors cannot pull it away from under the thread.
    struct ThreadState {
        // The running thread's identity and its end, so a new session can wait
        // for the previous thread and shutdown never joins the thread it runs on.
        std::mutex threadLock;
        std::condition_variable threadEnded;
        std::thread::id threadId;
        // What the thread hands each message to; set when it starts.
        PacketReceiver receive;
        // Set by FileGamePacket, taken by WaitForFiledGamePacket.
        std::mutex filedLock;
        std::condition_variable filedSignal;
        bool filed = false;
    };

    ThreadState& State()
    {
        static ThreadState* state = new ThreadState();
        return *state;
    }

    void MarkFiled()
    {
        ThreadState& state = State();
        {
            std::lock_guard lock(state.filedLock);
            state.filed = true;
        }
        state.filedSignal.notify_all();
    }

    void MarkEnded()
    {
        ThreadState& state = State();
        std::lock_guard lock(state.threadLock);
        gpd.m_bReceiveThreadRunning = 0;
        state.threadId = std::thread::id();
        state.threadEnded.notify_all();
    }

    PacketReceiver CurrentReceiver()
    {
        ThreadState& state = State();
        std::lock_guard lock(state.threadLock);
        return state.receive;
    }

    // Runs the receiver until nothing waits. False when the thread must end.
    bool ReceiveAll(const PacketReceiver& receive)
    {
        while (gpd.m_bIsDPRunning != 0) {
            std::unique_ptr<WdlPacket> record = NewPacket();
            if (!record) {
                Log("Out of memory in Thread_ReceivePacket", agent::core::LOG_ERROR, __LINE__);
                platform::kernel::SleepMs(10);
                continue;
            }
            int result = receive(record);
            switch (result) {
            case RECEIVE_RESULT_ERROR:
                Log("An error has occured while receiving a packet", agent::core::LOG_ERROR, __LINE__);
                FreePacket(std::move(record));
                return false;
            case RECEIVE_RESULT_NOTHING:
                FreePacket(std::move(record));
                return true;
            case RECEIVE_RESULT_GAME_PACKET:
                FileGamePacket(*record);
                FreePacket(std::move(record));
                break;
            case RECEIVE_RESULT_CONSUMED:
                break;
            default:
                FreePacket(std::move(record));
                return false;
            }
        }
        return true;
    }

} // namespace

void FileGamePacket(const WdlPacket& packet)
{
    bool tooLarge = packet.dwSize > GAME_PACKET_MAX_DATA;
    if (!PacketList_Lock(gpd.wdl_RecvList)) {
        Log("Could not get the packet list mutex", agent::core::LOG_ERROR, __LINE__);
        return;
    }
    // A number already held is a duplicate and is dropped by the list.
    bool filed = tooLarge ? PacketList_AddSkipped(gpd.wdl_RecvList, packet, packet.dwSeq)
                          : PacketList_Add(gpd.wdl_RecvList, packet, packet.dwSeq);
    PacketList_Unlock(gpd.wdl_RecvList);
    if (filed && tooLarge) {
        char line[128];
        std::snprintf(line, sizeof line,
            "Game packet %lu of %lu bytes does not fit the game; its number is skipped",
            static_cast<unsigned long>(packet.dwSeq), static_cast<unsigned long>(packet.dwSize));
        Log(line, agent::core::LOG_ERROR, __LINE__);
    }
    MarkFiled();
}

bool WaitForFiledGamePacket(uint32_t timeoutMs)
{
    ThreadState& state = State();
    std::unique_lock lock(state.filedLock);
    bool filed = state.filedSignal.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&state] { return state.filed; });
    state.filed = false;
    return filed;
}

void Thread_NetworkReceive()
{
    const PacketReceiver receive = CurrentReceiver();
    while (receive && gpd.m_bIsDPRunning != 0) {
        std::shared_ptr<platform::kernel::NamedEvent> event
            = agent::core::GetInterfaceEvent(agent::core::InterfaceEvent::Receive);
        if (event) {
            (void)event->Wait(RECEIVE_WAIT_SLICE_MS);
        } else {
            platform::kernel::SleepMs(RECEIVE_WAIT_SLICE_MS);
        }
        if (gpd.m_bIsDPRunning == 0)
            break;
        // Messages may wait without a fresh signal (the event is reset by the
        // wait): every wake-up, signalled or timed out, drains the queue.
        if (!ReceiveAll(receive)) {
            MarkEnded();
            return;
        }
    }
    Log("Thread_NetworkReceive() is shutting down", agent::core::LOG_PROGRESS, __LINE__);
    MarkEnded();
}

int StartNetworkReceiveThread(PacketReceiver receive, const ServeWhileWaiting& serve)
{
    if (!receive)
        return 1;
    if (!WaitForNetworkReceiveThread(RECEIVE_THREAD_STOP_MS, serve))
        return 1;
    ThreadState& state = State();
    std::lock_guard lock(state.threadLock);
    state.receive = std::move(receive);
    gpd.m_bReceiveThreadRunning = 1;
    try {
        std::thread thread(Thread_NetworkReceive);
        state.threadId = thread.get_id();
        thread.detach();
    } catch (...) {
        gpd.m_bReceiveThreadRunning = 0;
        return 1;
    }
    return 0;
}

void WakeNetworkReceiveThread()
{
    agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::Receive);
}

bool WaitForNetworkReceiveThread(uint32_t timeoutMs, const ServeWhileWaiting& serve)
{
    ThreadState& state = State();
    std::unique_lock lock(state.threadLock);
    if (gpd.m_bReceiveThreadRunning == 0)
        return true;
    if (state.threadId == std::this_thread::get_id())
        return false;
    auto ended = [] { return gpd.m_bReceiveThreadRunning == 0; };
    if (!serve)
        return state.threadEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Served without the lock: what is served may itself look at the thread.
        lock.unlock();
        serve();
        lock.lock();
        state.threadEnded.wait_until(
            lock, std::min(deadline, now + std::chrono::milliseconds(RECEIVE_WAIT_SERVE_MS)), ended);
    }
    return true;
}

std::vector<uint8_t> TauntPayload(const std::string& text)
{
    std::string cut = text.substr(0, std::min(text.size(), TAUNT_TEXT_MAX));
    cut = cut.substr(0, strnlen(cut.c_str(), cut.size()));
    std::vector<uint8_t> payload(cut.begin(), cut.end());
    payload.insert(payload.end(), 5, 0);
    return payload;
}

void Thread_Taunt()
{
    static std::atomic<bool> s_tauntOpen { false };
    agent::core::InterfaceServices services = agent::core::CurrentInterfaceServices();
    bool closed = false;
    if (!s_tauntOpen.compare_exchange_strong(closed, true)) {
        if (services.raiseTauntBar)
            services.raiseTauntBar();
        return;
    }
    std::string text;
    bool send = gpd.m_bOpponentRegistered != 0 && services.runTauntBar && services.runTauntBar(text);
    if (send) {
        WdlPacket packet;
        packet.dwID = WPKT_TAUNT;
        packet.AppID = WAPP_AGENT;
        if (SetPacketData(packet, TauntPayload(text)))
            (void)SendPacket(packet, WDEST_OPPONENT);
        std::string shown = text.substr(0, std::min(text.size(), TAUNT_TEXT_MAX));
        agent::core::QueueNoticeText(shown.c_str());
    }
    s_tauntOpen = false;
}

} // namespace agent::packet
