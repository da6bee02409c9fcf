// The chat's packets and protocol steps. The seat table, the host flag, the
// invitations out and the host this agent joined are kept in gpd under
// m_chatLock; the lock is held only to read or change them, never across a
// send or a window hook (the window's thread may be waiting for the lock's
// holder in the other direction).
#include "agent/lobby/chat.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/lobby/badges.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/invitations.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/state/net_state.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace agent::lobby {

using agent::core::gpd;
using agent::packet::WdlPacket;
using namespace agent::packet;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

    // Guards s_hooks on its own, apart from m_chatLock: hooks are copied out under it and then
    // called with no lock held, so a hook that waits on the window's thread never runs while this
    // lock or m_chatLock is taken.
    std::mutex s_hooksLock;
    ChatWindowHooks s_hooks;

    // Returns a copy, so callers invoke the std::functions after the lock is released; a
    // SetChatWindowHooks in the meantime leaves a copy already taken unchanged.
    ChatWindowHooks Hooks()
    {
        std::lock_guard lock(s_hooksLock);
        return s_hooks;
    }

    // The id and name that came with a packet; ChatPlayerGone builds one itself, with the name
    // taken from the player's seat, or empty when the player holds none.
    struct Sender {
        uint32_t id = 0;
        std::string name;
    };

    // Resets the pointer after handing the record over, so HandleChatPacket's final check finds it
    // empty whatever FreePacket leaves behind.
    void Free(std::unique_ptr<WdlPacket>& record)
    {
        FreePacket(std::move(record));
        record.reset();
    }

    // A packet of `type` with no payload; the result of SendPacket is dropped, so the caller never
    // learns whether the send failed.
    void SendBare(uint32_t type, uint32_t destination)
    {
        WdlPacket packet;
        packet.dwID = type;
        packet.AppID = WAPP_AGENT;
        (void)SendPacket(packet, destination);
    }

    // One packet of `type` with `data` to each of `destinations`: a line to
    // every other seat, the table to every member. The packet is built, and
    // turned into its wire form, once for all of them.
    void SendWithToEach(uint32_t type, std::span<const uint8_t> data, std::span<const uint32_t> destinations)
    {
        // With nobody to send to, no packet is built at all.
        if (destinations.empty())
            return;
        WdlPacket packet;
        packet.dwID = type;
        packet.AppID = WAPP_AGENT;
        // When the data cannot be attached, nobody gets the packet.
        if (!SetPacketData(packet, data))
            return;
        (void)SendPacketToEach(packet, destinations);
    }

    // The player ids of the seats in use, from seat `first` on, in seat
    // order, less `except` (0: none left out).
    std::vector<uint32_t> SeatedIds(const ChatSeatTable& table, size_t first, uint32_t except)
    {
        // For example, with seat 0 (id 5), seat 2 (id 9) and seat 4 (id 7) in use,
        // SeatedIds(table, 0, 5) gives {9, 7}, and SeatedIds(table, 1, 0) also gives {9, 7}.
        std::vector<uint32_t> ids;
        ids.reserve(CHAT_SEAT_COUNT);
        for (size_t i = first; i < CHAT_SEAT_COUNT; ++i) {
            if (table[i].dwInUse != 0 && (except == 0 || table[i].dpid != except))
                ids.push_back(table[i].dpid);
        }
        return ids;
    }

    // The span points into `text`'s own buffer, so it is valid only while that string lives
    // unchanged.
    std::span<const uint8_t> TextBytes(const std::string& text)
    {
        // The terminator travels too.
        return { reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1 };
    }

    std::string SeatName(const ChatSeat& seat)
    {
        // strnlen is bounded by the field, so a name filling all of szName with no terminator
        // still yields at most szName.size() characters.
        return std::string(seat.szName.data(), strnlen(seat.szName.data(), seat.szName.size()));
    }

    void LogDropped(const char* what, const Sender& sender, int line)
    {
        LogDroppedPacket(what, sender.id, sender.name, line);
    }

    // Seat index holding `id` among `first` to 9; -1 when none. Under m_chatLock.
    int SeatOf(uint32_t id, size_t first)
    {
        // Id 0 stands for no player and never matches a seat. Callers pass `first` 1 to leave the
        // host's seat 0 out, and 0 to include it.
        if (id == 0)
            return -1;
        for (size_t i = first; i < CHAT_SEAT_COUNT; ++i) {
            if (gpd.m_chatSeats[i].dwInUse != 0 && gpd.m_chatSeats[i].dpid == id)
                return static_cast<int>(i);
        }
        return -1;
    }

    void ForgetInvitation(uint32_t id)
    {
        // Removes every copy of `id`; InviteToChat never adds an id twice, so there is at most
        // one.
        std::erase(gpd.m_chatInvited, id);
    }

    // Sends the table to every seat in use from `first` on, in seat order.
    void SendSeats(const ChatSeatTable& table, size_t first)
    {
        // After a join the host passes 1 and does not send to itself; after a leave it passes 0,
        // so its own copy comes back through HandleSeats (the ownCopy case) and refreshes its
        // participant list too.
        std::array<uint8_t, CHAT_SEAT_TABLE_SIZE> bytes = SerialiseChatSeatTable(table);
        SendWithToEach(WPKT_CHAT_SEATS, bytes, SeatedIds(table, first, 0));
    }

    void HandleRequest(const Sender& sender)
    {
        // The muting rule is checked before the busy test, so a muted sender or Do-Not-Disturb
        // gets the refusal even while a chat window is open.
        bool doNotDisturb = (gpd.m_dwStatusFlags.load() & STATUS_FLAG_DND) != 0;
        uint32_t refusal = RefusalAnswer(WPKT_CHAT_REQUEST, sender.name.c_str(), doNotDisturb);
        if (refusal != WPKT_INVALID) {
            SendBare(refusal, sender.id);
            return;
        }
        if (ChatWindowExists()) {
            SendBare(WPKT_CHAT_BUSY, sender.id);
            return;
        }
        agent::messages::MessageRecord message = agent::messages::MakeMessageRecord(
            agent::messages::MSG_CHAT_INVITE, sender.id, sender.name.c_str(), "");
        // The notice names the sender as the message record holds it; the record is also logged to
        // the global message file before the indicator, lobby window and sound follow.
        std::string notice = FormatSectionText("CHATREQUEST", 0, agent::messages::MessageFromName(message));
        agent::core::QueueNotice(notice.c_str(), 1, agent::core::NOTICE_SYSTEM);
        (void)agent::messages::LogMessage(message, agent::messages::MESSAGE_FILE_KIND_GLOBAL);
        SetIndicator(INDICATOR_CHAT, 1);
        agent::net::RefreshLobbyWindow();
        PlaySoundAsync(SOUND_CHAT);
    }

    // What a join at the host comes to, decided under the lock.
    enum class JoinVerdict { NoChat, Duplicate, NotInvited, Full, Seated };

    // Decided under m_chatLock so that every send and hook call happens after the lock is
    // released.
    JoinVerdict SeatJoiner(const Sender& sender, ChatSeatTable& table)
    {
        std::lock_guard lock(gpd.m_chatLock);
        // A join counts only while this agent hosts a chat and its window is open.
        if (gpd.m_bChatHost.load() == 0 || gpd.m_bChatWindow.load() == 0)
            return JoinVerdict::NoChat;
        // Checked before the invitation, because seating forgets the invitation: a second join
        // from a seated member is only logged, and not answered with a leave.
        if (SeatOf(sender.id, 1) >= 0)
            return JoinVerdict::Duplicate;
        if (std::find(gpd.m_chatInvited.begin(), gpd.m_chatInvited.end(), sender.id)
            == gpd.m_chatInvited.end())
            return JoinVerdict::NotInvited;
        // The first free seat from 1 on is taken; seat 0 is always the host.
        for (size_t i = 1; i < CHAT_SEAT_COUNT; ++i) {
            ChatSeat& seat = gpd.m_chatSeats[i];
            if (seat.dwInUse != 0)
                continue;
            seat.dwInUse = 1;
            seat.dpid = sender.id;
            SetFieldText(seat.szName, sender.name);
            ForgetInvitation(sender.id);
            // A copy of the table, taken under the lock, is what the hooks and sends below use.
            table = gpd.m_chatSeats;
            return JoinVerdict::Seated;
        }
        // On Full the invitation stays remembered, so a later join from the same player can still
        // be seated once a seat frees.
        return JoinVerdict::Full;
    }

    void HandleJoin(const Sender& sender)
    {
        ChatSeatTable table;
        switch (SeatJoiner(sender, table)) {
        case JoinVerdict::NotInvited:
            LogDropped("a chat join nobody asked for", sender, __LINE__);
            // An uninvited joiner is logged, then told to leave in the same way as a join that
            // finds no hosted chat.
            [[fallthrough]];
        case JoinVerdict::NoChat:
            SendBare(WPKT_CHAT_LEAVE, sender.id);
            return;
        case JoinVerdict::Duplicate:
            Log("Preventing duplicate chat member", agent::core::LOG_PROGRESS, __LINE__);
            return;
        case JoinVerdict::Full:
            SendBare(WPKT_CHAT_FULL, sender.id);
            Log("Your chat session is full.", agent::core::LOG_PROGRESS, __LINE__);
            return;
        case JoinVerdict::Seated:
            break;
        }
        ChatWindowHooks hooks = Hooks();
        std::string joined;
        // The arrival line uses the name as the seat holds it, so it matches the entry the
        // participant list shows.
        for (const ChatSeat& seat : table) {
            if (seat.dwInUse != 0 && seat.dpid == sender.id)
                joined = SeatName(seat);
        }
        if (hooks.showLine)
            hooks.showLine(CHAT_SYSTEM_SPEAKER, FormatSectionText("CHATUSERARRIVE", 0, joined));
        if (hooks.showParticipants)
            hooks.showParticipants(ParticipantNames(table));
        // Every member but the host gets the new table, the newcomer included.
        SendSeats(table, 1);
    }

    void HandleDecline(const Sender& sender)
    {
        {
            std::lock_guard lock(gpd.m_chatLock);
            // Forgetting the invitation means a later join from this player is refused as
            // uninvited until it is invited again.
            ForgetInvitation(sender.id);
        }
        agent::core::QueueNotice(
            FormatSectionText("CHATDECLINE", 0, sender.name).c_str(), 1, agent::core::NOTICE_SYSTEM);
    }

    void HandleBusy(const Sender& sender)
    {
        {
            std::lock_guard lock(gpd.m_chatLock);
            ForgetInvitation(sender.id);
        }
        agent::core::QueueNotice("CHATBUSY", 0, agent::core::NOTICE_SYSTEM);
    }

    void HandleText(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // Read before any check, at most CHAT_LINE_MAX characters.
        std::string text = PayloadText(*record, CHAT_LINE_MAX);
        std::string speaker;
        {
            std::lock_guard lock(gpd.m_chatLock);
            // Seat 0 is included: at a member, the host's lines are accepted; at the host, any
            // seated member's are. At a member the seats are the host's last accepted table.
            int seat = SeatOf(sender.id, 0);
            if (seat >= 0)
                speaker = SeatName(gpd.m_chatSeats[seat]);
        }
        // A line from anyone without a seat is logged and dropped.
        if (speaker.empty()) {
            LogDropped("a chat line", sender, __LINE__);
            return;
        }
        if (!ChatWindowExists())
            return;
        ChatWindowHooks hooks = Hooks();
        if (hooks.showLine)
            hooks.showLine(speaker, text);
    }

    void HandleLeaveAtHost(const Sender& sender)
    {
        ChatSeatTable table;
        std::string name;
        {
            std::lock_guard lock(gpd.m_chatLock);
            // Seat 0 is this host: a member can only give up its own seat.
            int seat = SeatOf(sender.id, 1);
            if (seat < 0)
                return;
            name = SeatName(gpd.m_chatSeats[seat]);
            // A default seat is a free one (dwInUse 0).
            gpd.m_chatSeats[seat] = ChatSeat {};
            table = gpd.m_chatSeats;
        }
        ChatWindowHooks hooks = Hooks();
        if (hooks.removeParticipant)
            (void)hooks.removeParticipant(name);
        // The leaver no longer has a seat, so it does not get the table; the host's own copy comes
        // back through HandleSeats.
        SendSeats(table, 0);
    }

    void HandleLeave(const Sender& sender)
    {
        // At the host, any seated member's leave frees its seat; at a member, only a leave from
        // the host it joined ends the chat.
        if (gpd.m_bChatHost.load() != 0) {
            HandleLeaveAtHost(sender);
            return;
        }
        uint32_t host = 0;
        {
            std::lock_guard lock(gpd.m_chatLock);
            host = gpd.m_dpidChatHost;
        }
        if (!ChatWindowExists())
            return;
        // A host id of 0 means this agent has joined no chat.
        if (host == 0 || sender.id != host) {
            LogDropped("a chat leave", sender, __LINE__);
            return;
        }
        ChatWindowHooks hooks = Hooks();
        if (hooks.endChat)
            hooks.endChat();
        agent::core::QueueNotice(
            FormatSectionText("CHATEND", 0, sender.name).c_str(), 1, agent::core::NOTICE_SYSTEM);
    }

    void HandleSeats(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // The payload is bounded both by the buffer and by the announced dwSize, so a dwSize
        // larger than the buffer cannot reach past it.
        std::span<const uint8_t> payload(
            record->hData.data(), std::min<size_t>(record->hData.size(), record->dwSize));
        ChatSeatTable table;
        SeatTableResult result = ParseChatSeatTable(payload, table);
        if (result != SeatTableResult::Ok) {
            char text[160];
            std::snprintf(text, sizeof text, "Refused a chat seat table from %s(%lu): %s",
                sender.name.c_str(), static_cast<unsigned long>(sender.id), SeatTableResultText(result));
            Log(text, agent::core::LOG_ERROR, __LINE__);
            return;
        }
        {
            std::lock_guard lock(gpd.m_chatLock);
            // A member takes the table only from the host it joined, who sits
            // in seat 0 of it; the host takes only its own copy.
            bool fromOwnHost
                = gpd.m_bChatHost.load() == 0 && gpd.m_dpidChatHost != 0 && sender.id == gpd.m_dpidChatHost;
            bool ownCopy = gpd.m_bChatHost.load() != 0 && sender.id == gpd.m_dpidLocal.load();
            // Any failed condition replaces the table by an empty one. For example, a member that
            // joined host 12 stores a table from 12 only when seat 0 holds 12 and the window is
            // open.
            if ((!fromOwnHost && !ownCopy) || table[0].dpid != sender.id || gpd.m_bChatWindow.load() == 0) {
                table = ChatSeatTable {};
            } else {
                gpd.m_chatSeats = table;
            }
        }
        // This also drops a table that passed every check but has seat 0 free.
        if (table[0].dwInUse == 0) {
            LogDropped("a chat seat table", sender, __LINE__);
            return;
        }
        ChatWindowHooks hooks = Hooks();
        if (hooks.showParticipants)
            hooks.showParticipants(ParticipantNames(table));
    }

    void HandleRename(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // At most 15 characters are read, as many as RenameInChat sends.
        std::string claimed = PayloadText(*record, 15);
        if (!ChatWindowExists() || gpd.m_bIsDPRunning.load() == 0)
            return;
        std::string oldName;
        std::string newName;
        {
            std::lock_guard lock(gpd.m_chatLock);
            int seat = SeatOf(sender.id, 0);
            if (seat >= 0) {
                // The entry renamed is the sender's own, whatever name the
                // packet claims; the seat keeps the new name so a later leave
                // still finds the entry.
                oldName = SeatName(gpd.m_chatSeats[seat]);
                SetFieldText(gpd.m_chatSeats[seat].szName, sender.name);
                newName = SeatName(gpd.m_chatSeats[seat]);
            }
        }
        if (oldName.empty()) {
            LogDropped("a chat rename", sender, __LINE__);
            return;
        }
        // A mismatch is only logged: the sender's own seat has already been renamed.
        if (claimed != oldName)
            LogDropped("a chat rename of someone else's name", sender, __LINE__);
        ChatWindowHooks hooks = Hooks();
        // The new name is appended only when the old one was found and removed, so an entry
        // missing from the list does not give rise to a second entry.
        if (hooks.removeParticipant && hooks.removeParticipant(oldName) && hooks.appendParticipant)
            hooks.appendParticipant(newName);
    }

} // namespace

ChatWindowHooks CurrentChatWindowHooks()
{
    return Hooks();
}

void SetChatWindowHooks(ChatWindowHooks hooks)
{
    std::lock_guard lock(s_hooksLock);
    // Calls that already copied the old hooks finish with those.
    s_hooks = std::move(hooks);
}

void InstallChatSessionWatch()
{
    // The receive thread calls chatPlayerGone with the id of each player that leaves the session.
    agent::net::UpdateTransportWindowHooks([](agent::net::TransportWindowHooks& hooks) {
        hooks.chatPlayerGone = [](uint32_t id) { ChatPlayerGone(id); };
    });
}

void ChatPlayerGone(uint32_t playerId)
{
    if (playerId == 0 || !ChatWindowExists())
        return;
    Sender sender { playerId, {} };
    {
        std::lock_guard lock(gpd.m_chatLock);
        // The seat is looked up under the same lock as the host test, so the name matches the
        // table at that moment.
        int seat = SeatOf(playerId, 0);
        // A member hears of others leaving from its host's next table.
        if (gpd.m_bChatHost.load() == 0 && playerId != gpd.m_dpidChatHost)
            return;
        if (seat >= 0)
            sender.name = SeatName(gpd.m_chatSeats[seat]);
    }
    // Its leave will never come: act as if it had.
    HandleLeave(sender);
}

bool IsChatCode(uint32_t code)
{
    // Every code from WPKT_CHAT_REQUEST to WPKT_CHAT_RENAME counts as a chat code, so these codes
    // must stay one contiguous run.
    return code >= WPKT_CHAT_REQUEST && code <= WPKT_CHAT_RENAME;
}

void HandleChatPacket(std::unique_ptr<WdlPacket>& record, uint32_t senderId, const std::string& senderName)
{
    Sender sender { senderId, senderName };
    // Unknown codes are ignored; no handler frees the record, so it is freed below whatever the
    // code was.
    switch (record->dwID) {
    case WPKT_CHAT_REQUEST:
        HandleRequest(sender);
        break;
    case WPKT_CHAT_JOIN:
        HandleJoin(sender);
        break;
    case WPKT_CHAT_DECLINE:
        HandleDecline(sender);
        break;
    case WPKT_CHAT_BUSY:
        HandleBusy(sender);
        break;
    case WPKT_CHAT_FULL:
        agent::core::QueueNotice("CHATFULL", 0, agent::core::NOTICE_SYSTEM);
        break;
    case WPKT_CHAT_TEXT:
        HandleText(record, sender);
        break;
    case WPKT_CHAT_LEAVE:
        HandleLeave(sender);
        break;
    case WPKT_CHAT_SEATS:
        HandleSeats(record, sender);
        break;
    case WPKT_CHAT_RENAME:
        HandleRename(record, sender);
        break;
    default:
        break;
    }
    if (record)
        Free(record);
}

ChatInviteResult InviteToChat(
    uint32_t playerId, const std::string& localName, uint32_t localId, const std::function<int()>& openWindow)
{
    // Checked before anything changes. A member (host flag 0) still sends the request below but
    // records no invitation, since only a host seats joiners.
    if (!ChatHasFreeSeat())
        return ChatInviteResult::Full;
    if (!ChatWindowExists()) {
        {
            std::lock_guard lock(gpd.m_chatLock);
            gpd.m_chatSeats = ChatSeatTable {};
            gpd.m_chatInvited.clear();
            gpd.m_dpidChatHost = 0;
            gpd.m_bChatHost = 1;
        }
        if (!openWindow || openWindow() != 0) {
            gpd.m_bChatHost = 0;
            return ChatInviteResult::NoWindow;
        }
        std::lock_guard lock(gpd.m_chatLock);
        ChatSeat& host = gpd.m_chatSeats[0];
        host.dwInUse = 1;
        SetFieldText(host.szName, localName);
        host.dpid = localId;
    }
    {
        std::lock_guard lock(gpd.m_chatLock);
        if (gpd.m_bChatHost.load() != 0
            && std::find(gpd.m_chatInvited.begin(), gpd.m_chatInvited.end(), playerId)
                == gpd.m_chatInvited.end()) {
            // With CHAT_INVITED_MAX (64) invitations outstanding, the 65th pushes out the oldest,
            // whose join is then refused.
            if (gpd.m_chatInvited.size() >= CHAT_INVITED_MAX)
                gpd.m_chatInvited.erase(gpd.m_chatInvited.begin());
            gpd.m_chatInvited.push_back(playerId);
        }
    }
    // A refusal (WPKT_MUTED) is taken only from a player we asked something.
    ExpectMutedReplyFrom(playerId);
    SendBare(WPKT_CHAT_REQUEST, playerId);
    return ChatInviteResult::Sent;
}

void JoinChat(uint32_t requester)
{
    {
        std::lock_guard lock(gpd.m_chatLock);
        // The seats are left as they are; HandleSeats takes a table only from `requester` from now
        // on, and SendChatLeave can reach that host before any table has arrived.
        gpd.m_bChatHost = 0;
        gpd.m_chatInvited.clear();
        gpd.m_dpidChatHost = requester;
    }
    SendBare(WPKT_CHAT_JOIN, requester);
}

void DeclineChat(uint32_t requester)
{
    SendBare(WPKT_CHAT_DECLINE, requester);
}

std::string ChatLineToSend(std::string_view input)
{
    // For example, a 300-character input is cut to 252 characters and gets "..." appended: 255 in
    // all, which is CHAT_LINE_MAX. An input of exactly 252 characters gets the mark too; an empty
    // input stays empty.
    std::string line(input.substr(0, std::min(input.size(), CHAT_INPUT_MAX)));
    if (line.size() == CHAT_INPUT_MAX)
        line += CHAT_LINE_CUT_MARK;
    return line;
}

void SendChatLine(const std::string& text, uint32_t localId)
{
    if (text.empty())
        return;
    // Each line goes straight to every other seat in the current table, the sender's own seat left
    // out; at a member that table is the host's last broadcast.
    SendWithToEach(WPKT_CHAT_TEXT, TextBytes(text), SeatedIds(ChatSeats(), 0, localId));
}

void SendChatLeave()
{
    if (!ChatWindowExists())
        return;
    ChatSeatTable table;
    uint32_t host = 0;
    {
        std::lock_guard lock(gpd.m_chatLock);
        table = gpd.m_chatSeats;
        host = gpd.m_dpidChatHost;
    }
    // The host flag is read after the lock is released.
    if (gpd.m_bChatHost.load() == 0) {
        // The host joined, also when its table has not arrived yet.
        if (host != 0)
            SendBare(WPKT_CHAT_LEAVE, host);
        return;
    }
    bool anyone = false;
    for (const ChatSeat& seat : table) {
        if (seat.dwInUse == 0)
            continue;
        anyone = true;
        SendBare(WPKT_CHAT_LEAVE, seat.dpid);
    }
    if (!anyone)
        Log("benign: chat closed with no users present", agent::core::LOG_TRACE, __LINE__);
}

void ClearChat()
{
    {
        std::lock_guard lock(gpd.m_chatLock);
        // The window flags are cleared after the seat state, outside the lock.
        gpd.m_chatSeats = ChatSeatTable {};
        gpd.m_chatInvited.clear();
        gpd.m_dpidChatHost = 0;
        gpd.m_bChatHost = 0;
    }
    gpd.m_bChatWindow = 0;
    gpd.m_bChatMinimised = 0;
    Log("chat seat array cleared", agent::core::LOG_PROGRESS, __LINE__);
}

void RenameInChat(const std::string& oldName, const std::string& newName, uint32_t localId)
{
    if (!ChatWindowExists())
        return;
    ChatSeatTable table;
    {
        std::lock_guard lock(gpd.m_chatLock);
        // Only the local seat is renamed; the table is copied after the change, so the rename goes
        // to every other seat it now lists.
        int seat = SeatOf(localId, 0);
        if (seat >= 0)
            SetFieldText(gpd.m_chatSeats[seat].szName, newName);
        table = gpd.m_chatSeats;
    }
    ChatWindowHooks hooks = Hooks();
    if (hooks.removeParticipant && hooks.removeParticipant(oldName) && hooks.appendParticipant)
        hooks.appendParticipant(newName);
    // The old name, cut to 15 characters, is what receivers compare with the name they hold in
    // this agent's seat.
    std::string payload = oldName.substr(0, std::min<size_t>(oldName.size(), 15));
    SendWithToEach(WPKT_CHAT_RENAME, TextBytes(payload), SeatedIds(table, 0, localId));
}

ChatSeatTable ChatSeats()
{
    std::lock_guard lock(gpd.m_chatLock);
    return gpd.m_chatSeats;
}

// These flags are read without m_chatLock.
bool IsChatHost()
{
    return gpd.m_bChatHost.load() != 0;
}

bool ChatWindowExists()
{
    return gpd.m_bChatWindow.load() != 0;
}

// At a member this looks at the table the host last sent.
bool ChatHasFreeSeat()
{
    std::lock_guard lock(gpd.m_chatLock);
    return std::any_of(gpd.m_chatSeats.begin(), gpd.m_chatSeats.end(),
        [](const ChatSeat& seat) { return seat.dwInUse == 0; });
}

} // namespace agent::lobby
