// Receive's queue and the layout of system messages in the caller's buffer.
#include "platform/dplay/receive_queue.h"

#include "platform/base/clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::dplay {

namespace {

    // Pointer alignment is needed because a rendered system message holds pointers into the
    // caller's buffer, so its struct and its data must sit at pointer-aligned addresses. Take
    // refuses a system message into a buffer that fails Aligned.
    constexpr size_t ALIGN = alignof(void*);
    // Payload chunks: large enough that a burst of small messages takes few,
    // small enough that an idle queue holds little. Up to CHUNKS_KEPT empty
    // ones are kept, so a queue that keeps emptying and filling (a burst
    // read faster than it arrives) does not allocate and fault in fresh
    // pages each time.
    constexpr size_t CHUNK_SIZE = 256 * 1024;
    constexpr size_t CHUNKS_KEPT = 4;

    bool Aligned(const void* p)
    {
        // A remainder of zero means the address is a multiple of ALIGN.
        return reinterpret_cast<uintptr_t>(p) % ALIGN == 0;
    }

    size_t RoundUp(size_t n)
    {
        // Rounds up to the next multiple of ALIGN. With ALIGN 8, RoundUp(13) is (13 + 7) / 8 * 8 =
        // 16, and RoundUp(16) stays 16.
        return (n + ALIGN - 1) / ALIGN * ALIGN;
    }

    // The fixed header a system type occupies in the buffer. Any type not listed gets only the
    // DPMSG_GENERIC header, with no data or names after it, matching the default case of
    // RenderSystemMessage.
    size_t StructSize(uint32_t type)
    {
        switch (type) {
        case DPSYS_CREATEPLAYERORGROUP:
            return sizeof(DPMSG_CREATEPLAYERORGROUP);
        case DPSYS_DESTROYPLAYERORGROUP:
            return sizeof(DPMSG_DESTROYPLAYERORGROUP);
        case DPSYS_SETPLAYERORGROUPDATA:
            return sizeof(DPMSG_SETPLAYERORGROUPDATA);
        case DPSYS_SETPLAYERORGROUPNAME:
            return sizeof(DPMSG_SETPLAYERORGROUPNAME);
        default:
            return sizeof(DPMSG_GENERIC);
        }
    }

    // Types whose player data bytes follow the header. A name change carries names only.
    bool HasData(uint32_t type)
    {
        return type == DPSYS_CREATEPLAYERORGROUP || type == DPSYS_DESTROYPLAYERORGROUP
            || type == DPSYS_SETPLAYERORGROUPDATA;
    }

    // Types whose two zero-terminated names follow the header (and the data, if any). A data
    // change carries no names.
    bool HasName(uint32_t type)
    {
        return type == DPSYS_CREATEPLAYERORGROUP || type == DPSYS_DESTROYPLAYERORGROUP
            || type == DPSYS_SETPLAYERORGROUPNAME;
    }

    // Copies the names after `base + offset` and fills `name` to point at them.
    void PlaceName(
        DPNAME& name, const std::string& shortName, const std::string& longName, uint8_t* base, size_t offset)
    {
        // The names are laid out back to back, each with its terminator. For "Bob" and "" this
        // uses 4 + 1 = 5 bytes from `offset`. Copying size() + 1 bytes takes the terminator that
        // c_str guarantees.
        char* s = reinterpret_cast<char*>(base + offset);
        std::memcpy(s, shortName.c_str(), shortName.size() + 1);
        char* l = s + shortName.size() + 1;
        std::memcpy(l, longName.c_str(), longName.size() + 1);
        name.dwSize = DPNAME_SIZE;
        name.dwFlags = 0;
        name.lpszShortNameA = s;
        name.lpszLongNameA = l;
    }

} // namespace

// Must add up to exactly the offsets RenderSystemMessage writes to, since Take sizes the buffer
// with one and fills it with the other. The header is rounded so the data after it is aligned.
// Example: a create with 10 data bytes, short name "Bob" and empty long name needs RoundUp(header)
// + 10 + 4 + 1.
uint32_t SystemMessageSize(const QueuedMessage& m)
{
    size_t n = RoundUp(StructSize(m.sysType));
    if (HasData(m.sysType))
        n += m.bytes.size();
    if (HasName(m.sysType))
        n += m.shortName.size() + 1 + m.longName.size() + 1;
    return static_cast<uint32_t>(n);
}

void RenderSystemMessage(const QueuedMessage& m, void* out)
{
    auto* base = static_cast<uint8_t*>(out);
    size_t head = RoundUp(StructSize(m.sysType));
    // Zeroes the header and its padding, so no byte the struct leaves unset keeps what the
    // caller's buffer held.
    std::memset(base, 0, head);
    const void* data = nullptr;
    // With no data the pointer stays null, so lpData / lpRemoteData is null with size 0 rather
    // than pointing past the header.
    if (HasData(m.sysType) && !m.bytes.empty()) {
        std::memcpy(base + head, m.bytes.data(), m.bytes.size());
        data = base + head;
    }
    // Names follow the data for types that carry data; otherwise they start right after the
    // rounded header.
    size_t nameAt = head + (HasData(m.sysType) ? m.bytes.size() : 0);
    auto dataSize = static_cast<uint32_t>(m.bytes.size());
    switch (m.sysType) {
    case DPSYS_CREATEPLAYERORGROUP: {
        // Each case builds its struct on the stack with pointers already aiming into `out`, then
        // copies it over the header. The rendered message is therefore self-contained in the
        // caller's buffer and valid as long as that buffer is. The player type is always
        // DPPLAYERTYPE_PLAYER here.
        DPMSG_CREATEPLAYERORGROUP msg {};
        msg.dwType = m.sysType;
        msg.dwPlayerType = DPPLAYERTYPE_PLAYER;
        msg.dpId = m.playerId;
        msg.dwCurrentPlayers = m.currentPlayers;
        msg.lpData = data;
        msg.dwDataSize = dataSize;
        PlaceName(msg.dpnName, m.shortName, m.longName, base, nameAt);
        std::memcpy(base, &msg, sizeof msg);
        break;
    }
    case DPSYS_DESTROYPLAYERORGROUP: {
        DPMSG_DESTROYPLAYERORGROUP msg {};
        msg.dwType = m.sysType;
        msg.dwPlayerType = DPPLAYERTYPE_PLAYER;
        msg.dpId = m.playerId;
        msg.lpRemoteData = data;
        msg.dwRemoteDataSize = dataSize;
        PlaceName(msg.dpnName, m.shortName, m.longName, base, nameAt);
        std::memcpy(base, &msg, sizeof msg);
        break;
    }
    case DPSYS_SETPLAYERORGROUPDATA: {
        DPMSG_SETPLAYERORGROUPDATA msg {};
        msg.dwType = m.sysType;
        msg.dwPlayerType = DPPLAYERTYPE_PLAYER;
        msg.dpId = m.playerId;
        msg.lpData = data;
        msg.dwDataSize = dataSize;
        std::memcpy(base, &msg, sizeof msg);
        break;
    }
    case DPSYS_SETPLAYERORGROUPNAME: {
        DPMSG_SETPLAYERORGROUPNAME msg {};
        msg.dwType = m.sysType;
        msg.dwPlayerType = DPPLAYERTYPE_PLAYER;
        msg.dpId = m.playerId;
        PlaceName(msg.dpnName, m.shortName, m.longName, base, nameAt);
        std::memcpy(base, &msg, sizeof msg);
        break;
    }
    default: {
        // Holds only the type; nothing follows it.
        DPMSG_GENERIC msg { m.sysType };
        std::memcpy(base, &msg, sizeof msg);
        break;
    }
    }
}

// Example: "Bob" and "Robert" take RoundUp(sizeof(DPNAME)) + 4 + 7 bytes.
uint32_t NameRecordSize(const std::string& shortName, const std::string& longName)
{
    return static_cast<uint32_t>(RoundUp(sizeof(DPNAME)) + shortName.size() + 1 + longName.size() + 1);
}

void RenderNameRecord(const std::string& shortName, const std::string& longName, void* out)
{
    auto* base = static_cast<uint8_t*>(out);
    DPNAME name {};
    // The names go after the rounded DPNAME, and the DPNAME, now pointing at them, is copied to
    // offset 0.
    PlaceName(name, shortName, longName, base, RoundUp(sizeof(DPNAME)));
    std::memcpy(base, &name, sizeof name);
}

void ReceiveQueue::AddPlayer(DPID player, ReceiveSignal* signal)
{
    std::lock_guard lock(m_mutex);
    // operator[] creates the entry. For a player already registered it only replaces the signal,
    // keeping the count of messages waiting.
    m_players[player].signal = signal;
}

void ReceiveQueue::RemovePlayer(DPID player)
{
    std::function<void()> drained;
    {
        std::lock_guard lock(m_mutex);
        // The entry is erased before its slots, but both happen under the one lock and none of its
        // slots survives the loop. Slots of other players keep valid Entry pointers, because
        // erasing from an unordered_map leaves other elements where they are.
        m_players.erase(player);
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            if (it->to == player) {
                m_bytes -= SlotBytes(*it);
                ReleasePayloadLocked(*it);
                it = m_slots.erase(it);
            } else {
                ++it;
            }
        }
        drained = DrainedLocked();
    }
    // The callback is fetched under the lock but called after it is released, so it may call back
    // into the queue without deadlocking on the non-recursive mutex.
    if (drained)
        drained();
}

void ReceiveQueue::RemoveAll()
{
    std::function<void()> drained;
    {
        std::lock_guard lock(m_mutex);
        m_players.clear();
        m_slots.clear();
        m_chunks.clear();
        m_spare.clear();
        m_bytes = 0;
        // Bumping the count and notifying makes any WaitBeyond in progress return at once.
        ++m_arrivals;
        m_arrived.notify_all();
        drained = DrainedLocked();
    }
    if (drained)
        drained();
}

uint64_t ReceiveQueue::Arrivals() const
{
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

void ReceiveQueue::WaitBeyond(uint64_t seen, uint64_t deadlineMs)
{
    std::unique_lock lock(m_mutex);
    // The waiter count lets AppendLocked skip notify_all when nobody is waiting.
    ++m_waiters;
    // Loops because a condition variable may wake spuriously; the remaining time is recomputed on
    // each round from NowMs, which deadlineMs must share. Returns when the count has moved past
    // `seen` or the deadline has passed.
    while (m_arrivals == seen) {
        uint64_t now = platform::base::NowMs();
        if (now >= deadlineMs)
            break;
        m_arrived.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
    }
    --m_waiters;
}

void ReceiveQueue::Wake()
{
    std::lock_guard lock(m_mutex);
    ++m_arrivals;
    m_arrived.notify_all();
}

std::function<void()> ReceiveQueue::DrainedLocked()
{
    // Hysteresis: with limit 1000, reaching 1000 sets the flag. Falling to 600 does nothing;
    // falling to 499 returns the callback once and clears the flag. Another call needs 1000 again.
    // With limit 0 the flag is never set by AppendLocked.
    if (!m_overLimit || m_bytes >= m_limit / 2)
        return nullptr;
    m_overLimit = false;
    return m_onDrained;
}

bool ReceiveQueue::HasPlayer(DPID player) const
{
    std::lock_guard lock(m_mutex);
    return m_players.contains(player);
}

std::vector<DPID> ReceiveQueue::Players() const
{
    std::lock_guard lock(m_mutex);
    std::vector<DPID> ids;
    for (const auto& [id, entry] : m_players)
        ids.push_back(id);
    return ids;
}

void ReceiveQueue::SignalLocked(const Entry& entry)
{
    // Called under the lock on purpose: RemovePlayer takes the same lock, so
    // once it returns no Set can still be running on a signal being destroyed.
    if (entry.signal != nullptr)
        entry.signal->Set();
}

size_t ReceiveQueue::SlotBytes(const Slot& slot)
{
    // A system message counts only its data bytes, not its header or names; an application message
    // counts its payload size.
    return slot.system ? slot.system->bytes.size() : slot.size;
}

void ReceiveQueue::AppendLocked(Slot&& slot, Entry& entry)
{
    // The Entry pointer stays valid while the player is registered, since unordered_map rehashing
    // does not move elements.
    slot.entry = &entry;
    m_bytes += SlotBytes(slot);
    if (m_limit != 0 && m_bytes >= m_limit)
        m_overLimit = true;
    m_slots.push_back(std::move(slot));
    // Counted even with no waiters, so a WaitBeyond that starts later with an older `seen` returns
    // at once.
    ++m_arrivals;
    if (m_waiters > 0)
        m_arrived.notify_all();
    // Only the first waiting message sets the signal: while the player has
    // messages its signal is already set (or set again by Take), and a Set
    // per message would wake the receiver once per message in a burst.
    if (entry.waiting++ == 0 && entry.signal != nullptr)
        entry.signal->Set();
}

void ReceiveQueue::AppendLocked(const QueuedMessage& message, DPID to, Entry& entry)
{
    // sysType 0 marks an application message, whose bytes go into a chunk. A system message is
    // copied whole into its own allocation, with `to` rewritten so that each PushToAll copy names
    // its own recipient.
    if (message.sysType == 0) {
        AppendLocked(message.from, to, message.bytes, entry);
        return;
    }
    Slot slot;
    slot.from = message.from;
    slot.to = to;
    slot.system = std::make_unique<QueuedMessage>(message);
    slot.system->to = to;
    AppendLocked(std::move(slot), entry);
}

void ReceiveQueue::AppendLocked(DPID from, DPID to, std::span<const uint8_t> payload, Entry& entry)
{
    Slot slot;
    slot.from = from;
    slot.to = to;
    StorePayloadLocked(slot, payload);
    AppendLocked(std::move(slot), entry);
}

void ReceiveQueue::StorePayloadLocked(Slot& slot, std::span<const uint8_t> payload)
{
    slot.size = static_cast<uint32_t>(payload.size());
    // An empty payload leaves payload and chunk null, so ReleasePayloadLocked does nothing for its
    // slot.
    if (payload.empty())
        return;
    Chunk* chunk = m_chunks.empty() ? nullptr : m_chunks.back().get();
    // When the newest chunk lacks room, the payload goes to a new chunk. The old chunk's remaining
    // space goes unused until its last slot is released. Example: 1000 bytes free and a 1200-byte
    // payload gives a new chunk. Spares all have CHUNK_SIZE, so they are reused only for payloads
    // that fit; a 300 KiB payload gets a chunk of exactly its size.
    if (chunk == nullptr || chunk->capacity - chunk->used < payload.size()) {
        std::unique_ptr<Chunk> fresh;
        if (payload.size() <= CHUNK_SIZE && !m_spare.empty()) {
            fresh = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            fresh = std::make_unique<Chunk>();
            fresh->capacity = std::max(CHUNK_SIZE, payload.size());
            fresh->bytes.reset(new uint8_t[fresh->capacity]);
        }
        chunk = fresh.get();
        m_chunks.push_back(std::move(fresh));
    }
    uint8_t* at = chunk->bytes.get() + chunk->used;
    std::memcpy(at, payload.data(), payload.size());
    chunk->used += payload.size();
    ++chunk->live;
    slot.payload = at;
    slot.chunk = chunk;
}

void ReceiveQueue::ReleasePayloadLocked(const Slot& slot)
{
    Chunk* chunk = slot.chunk;
    // `live` counts the slots whose payload sits in the chunk; only the release of the last one
    // goes further.
    if (chunk == nullptr || --chunk->live > 0)
        return;
    // Emptied. Messages are mostly taken in order, so it is mostly the
    // oldest; the newest stays where it is and is filled again from the start.
    if (chunk == m_chunks.back().get()) {
        // No slot points into it any more, so it can be filled again from offset 0.
        chunk->used = 0;
        return;
    }
    auto it = std::find_if(
        m_chunks.begin(), m_chunks.end(), [&](const std::unique_ptr<Chunk>& c) { return c.get() == chunk; });
    std::unique_ptr<Chunk> done = std::move(*it);
    m_chunks.erase(it);
    // Kept only if standard-sized and the spare list is short; otherwise `done` frees the chunk
    // when it goes out of scope.
    if (done->capacity == CHUNK_SIZE && m_spare.size() < CHUNKS_KEPT) {
        done->used = 0;
        m_spare.push_back(std::move(done));
    }
}

bool ReceiveQueue::Push(QueuedMessage&& message, size_t* queuedBytes)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(message.to);
    if (it != m_players.end())
        AppendLocked(message, message.to, it->second);
    if (queuedBytes != nullptr)
        *queuedBytes = m_bytes;
    // `queuedBytes` is reported even when the message is dropped for an unknown player.
    return it != m_players.end();
}

void ReceiveQueue::PushToAllLocked(
    const QueuedMessage* message, DPID from, std::span<const uint8_t> payload, DPID except)
{
    // Each copy counts separately in m_bytes and in its player's waiting count, and an application
    // payload is stored once per recipient.
    for (auto& [id, entry] : m_players) {
        if (id == except)
            continue;
        if (message != nullptr)
            AppendLocked(*message, id, entry);
        else
            AppendLocked(from, id, payload, entry);
    }
}

void ReceiveQueue::PushToAll(const QueuedMessage& message, DPID except, size_t* queuedBytes)
{
    std::lock_guard lock(m_mutex);
    PushToAllLocked(&message, 0, {}, except);
    if (queuedBytes != nullptr)
        *queuedBytes = m_bytes;
}

void ReceiveQueue::PushBatch(std::span<QueuedPush> pushes, size_t* queuedBytes)
{
    std::lock_guard lock(m_mutex);
    // A burst is mostly for one player: its entry is looked up once.
    DPID lastId = 0;
    Entry* last = nullptr;
    for (QueuedPush& push : pushes) {
        if (push.toAll) {
            PushToAllLocked(push.system.get(), push.from, push.payload, push.except);
            continue;
        }
        // A system push is addressed by its message's `to`, not the push's.
        DPID to = push.system ? push.system->to : push.to;
        // The cached Entry pointer stays valid across appends because the map is not modified
        // inside the loop. An unknown recipient is skipped without updating the cache, so the next
        // push looks up again.
        if (last == nullptr || lastId != to) {
            auto it = m_players.find(to);
            if (it == m_players.end())
                continue;
            lastId = it->first;
            last = &it->second;
        }
        if (push.system)
            AppendLocked(*push.system, to, *last);
        else
            AppendLocked(push.from, to, push.payload, *last);
    }
    if (queuedBytes != nullptr)
        *queuedBytes = m_bytes;
}

HRESULT ReceiveQueue::Take(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size)
{
    if (from == nullptr || to == nullptr || size == nullptr)
        return DPERR_INVALIDPARAMS;
    if (flags & ~(DPRECEIVE_ALL | DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER | DPRECEIVE_PEEK))
        return DPERR_INVALIDFLAGS;
    std::function<void()> drained;
    HRESULT result = DP_OK;
    Entry* taken = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_slots.begin();
        // Filtering applies only without DPRECEIVE_ALL and with a player filter; otherwise the
        // oldest slot is taken. *to and *from are filter inputs here and outputs on success.
        // Example: DPRECEIVE_TOPLAYER with *to 5 takes player 5's oldest message, passing older
        // ones for other players.
        if (!(flags & DPRECEIVE_ALL) && (flags & (DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER))) {
            for (; it != m_slots.end(); ++it) {
                if ((flags & DPRECEIVE_TOPLAYER) && it->to != *to)
                    continue;
                if ((flags & DPRECEIVE_FROMPLAYER) && it->from != *from)
                    continue;
                break;
            }
        }
        if (it == m_slots.end())
            return DPERR_NOMESSAGES;
        const QueuedMessage* system = it->system.get();
        uint32_t needed = system != nullptr ? SystemMessageSize(*system) : it->size;
        // A null buffer acts as a size query. Nothing is removed, so the caller can retry with
        // `*size` bytes.
        if (data == nullptr || *size < needed) {
            *size = needed;
            result = DPERR_BUFFERTOOSMALL;
        } else if (system != nullptr && !Aligned(data)) {
            result = DPERR_INVALIDPARAMS;
        } else {
            *from = it->from;
            *to = it->to;
            *size = needed;
            if (system != nullptr)
                RenderSystemMessage(*system, data);
            else if (needed > 0)
                std::memcpy(data, it->payload, needed);
            // With DPRECEIVE_PEEK the message is copied but stays queued and its counts are
            // untouched.
            if (!(flags & DPRECEIVE_PEEK)) {
                m_bytes -= SlotBytes(*it);
                taken = it->entry;
                if (taken->waiting > 0)
                    --taken->waiting;
                ReleasePayloadLocked(*it);
                // The common take is the oldest message: pop_front is far
                // cheaper than a general deque erase.
                if (it == m_slots.begin())
                    m_slots.pop_front();
                else
                    m_slots.erase(it);
                drained = DrainedLocked();
            }
        }
        // Messages still wait: set the signal again so a receiver that takes
        // one message per wake-up (an auto-reset event) comes back for the rest.
        if (!m_slots.empty()) {
            // This also runs after a too-small or misaligned buffer, so the receiver is woken
            // again for the message it could not take.
            Entry* next = m_slots.front().entry;
            SignalLocked(*next);
            // A filtered take may leave the taken player's messages behind
            // another player's.
            if (taken != nullptr && taken != next && taken->waiting > 0)
                SignalLocked(*taken);
        }
    }
    if (drained)
        drained();
    return result;
}

size_t ReceiveQueue::QueuedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void ReceiveQueue::SetDrainCallback(size_t limit, std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_limit = limit;
    // Recomputed from the current bytes, so a limit set while already above it still yields a
    // callback once the queue drains below half. A limit of 0 turns the callback off.
    m_overLimit = limit != 0 && m_bytes >= limit;
    m_onDrained = std::move(callback);
}

} // namespace platform::dplay
