// The message store: invitations and messages that arrive while the user is
// away from the lobby, kept in flat files of fixed-size records
// (message_record.h). Records are appended and marked deleted in place while
// the program runs; compaction through the scratch file removes marked ones.
//
// Every operation opens, uses and closes its file, and all of them are
// serialised within the process (the receive thread, the main thread and the
// invitation threads use the store at once). Changes are ordered so that a
// crash or kill at any moment keeps every record committed before it.
#pragma once

#include "agent/messages/message_record.h"
#include "protocol/wire/packet.h"

#include <cstdint>

namespace agent::messages {

// The lobby's message list, or whatever shows the stored messages. The lobby
// window implements it on its list box.
class MessageListSink {
public:
    virtual ~MessageListSink() = default;
    virtual void Clear() = 0;
    // Adds a line at the end; `itemData` is the 1-based record number.
    virtual void AddLine(const char* text, uint32_t itemData) = 0;
};

// Network operations the store needs. The session layer installs the real
// ones at start-up; until then no player is reachable and nothing is sent.
// ProbePlayer: 0 when the player is still in the session, non-zero when gone.
using ProbePlayerHook = int (*)(uint32_t playerId);
// SendPacket: 0 when the packet was handed to the transport.
using SendPacketHook = int (*)(agent::packet::WdlPacket& packet, uint32_t destination);
// Installs the hooks; a null hook restores its default (probe: unreachable,
// send: fails).
void SetMessageStoreNetwork(ProbePlayerHook probePlayer, SendPacketHook sendPacket);

// Results of the operations below (callers may ignore them).
constexpr int STORE_OK = 0;
constexpr int STORE_CANNOT_OPEN = 1; // the file could not be opened or created
constexpr int STORE_WRITE_FAILED = 2; // a write failed; the file holds what it held
constexpr int STORE_BAD_ARGUMENT = 3; // unknown file kind, or a record number not in the file

// Appends `record` to the file of `fileKind` (0: "OrbWeave\GlobalMsg.dat",
// 1 and 2: "OrbWeave\OppntMsg.dat"), creating the file when missing.
int LogMessage(const MessageRecord& record, uint32_t fileKind);
// Marks record `number` (0-based) of the file deleted; the count stays.
int DeleteLoggedMessage(const char* path, uint32_t number);
// Marks deleted the record that holds exactly `record`: record `number`
// (0-based) when it still does, else the first one that does (a compaction has
// moved the records since the number was read). STORE_BAD_ARGUMENT, with
// nothing changed, when the file no longer holds it.
int DeleteLoggedMessageRecord(const char* path, uint32_t number, const MessageRecord& record);
// Removes every stored duel invitation of `playerId` from the file.
int RemoveInvitationsFrom(const char* path, uint32_t playerId);
// Answers every duel invitation stored in "OrbWeave\GlobalMsg.dat" with
// WPKT_DUEL_DECLINE and removes them.
int DeclineStoredInvitations();
// True when the file holds a duel invitation of `playerId`.
[[nodiscard]] bool HasInvitationFrom(const char* path, uint32_t playerId);
// Removes the records marked deleted; a file left with none is deleted.
int CompactMessageFile(const char* path);
// Scans "OrbWeave\GlobalMsg.dat": sets the chat, duel and message indicators,
// marks invitations of senders no longer reachable deleted and, when a list
// is given, fills it with one line per shown record.
void FillMessageList(MessageListSink* listBox);
// Reads record `number` (1-based) as the lobby's message list addresses it:
// records are read while fewer than `number` and fewer than the file holds,
// and the last one read is the result (a number past the end gives the last
// record). STORE_CANNOT_OPEN when the file cannot be opened; STORE_BAD_ARGUMENT
// when `number` is 0 or the file holds no record.
int ReadLoggedMessage(const char* path, uint32_t number, MessageRecord& record);
// Deletes the message file altogether. STORE_OK also when it was not there;
// STORE_WRITE_FAILED when it is still there.
int DeleteMessageFile(const char* path);

} // namespace agent::messages
