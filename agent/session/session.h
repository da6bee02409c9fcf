// Session establishment: joining or hosting the agent's session over TCP/IP,
// the serial line (the modem connection) or the local network (the IPX
// connection), then the common step that checks the session's protocol
// version, creates the local player, sets up the packet lists, starts the
// receive thread and marks the network alive. Undoing it is ShutdownNetwork.
#pragma once

#include "protocol/wire/session_identity.h"
#include "platform/dplay/dplay.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace agent::net {

using agent::packet::ORBWEAVE_APPLICATION_GUID;
using agent::packet::ORBWEAVE_SESSION_NAME;
using agent::packet::SESSION_PROTOCOL_VERSION;
constexpr uint32_t SESSION_CREATE_FLAGS = platform::dplay::DPSESSION_KEEPALIVE
    | platform::dplay::DPSESSION_DIRECTPLAYPROTOCOL | platform::dplay::DPSESSION_OPTIMIZELATENCY;
static_assert(SESSION_CREATE_FLAGS == 0xA040);
constexpr uint32_t MAX_PLAYERS_TCPIP = 128;
constexpr uint32_t MAX_PLAYERS_MODEM = 2;
constexpr uint32_t MAX_PLAYERS_IPX = 64;

// Results of the Connect functions.
constexpr int CONNECT_OK = 0;
constexpr int CONNECT_FAILED = 1;
constexpr int CONNECT_CANCELLED = 2;

// Choices of the two connection dialogs (their button ids).
constexpr int CHOICE_CANCEL = 2;
constexpr int CHOICE_MODEM_DIAL = 1051;
constexpr int CHOICE_MODEM_ANSWER = 1052;
constexpr int CHOICE_TCPIP_HOST = 1172;
constexpr int CHOICE_TCPIP_JOIN = 1173;
// A dialog that could not be shown.
constexpr int CHOICE_NO_DIALOG = -1;

// What establishing a session asks the user. By default these are the two
// connection dialogs and the version question (agent/session/connect_dialogs.h),
// run modally on the connecting thread; a member left empty answers "cancel"
// (the dialogs) or "no" (the version question).
struct SessionPrompts {
    // Dialog 122: CHOICE_TCPIP_HOST, CHOICE_TCPIP_JOIN, CHOICE_CANCEL or CHOICE_NO_DIALOG.
    std::function<int()> chooseTcpIp;
    // Dialog 155: CHOICE_MODEM_DIAL, CHOICE_MODEM_ANSWER, CHOICE_CANCEL or CHOICE_NO_DIALOG.
    std::function<int()> chooseModem;
    // The "BAD_VERSION" question (text, caption); true for Yes.
    std::function<bool(const char* text, const char* caption)> acceptForeignVersion;
};
void SetSessionPrompts(const SessionPrompts& prompts);
// The dialogs and the box of connect_dialogs.h.
[[nodiscard]] SessionPrompts DefaultSessionPrompts();

// 0 connected; 1 failed; 2 cancelled (TCP/IP and modem); or CreateDirectPlay's
// non-zero result.
[[nodiscard]] int ConnectTcpIp();
[[nodiscard]] int ConnectModem();
[[nodiscard]] int ConnectIpx();

// Creates the session object for `provider` (closing and releasing one left
// from an earlier attempt). 0, or a failure value.
[[nodiscard]] int CreateDirectPlay(const platform::dplay::GUID& provider);
// Gives the object the TCP/IP address of the settings.
void InitTcpIpConnection();
// The TCP/IP address: TotalSize, ServiceProvider, the port (left out when 0),
// and the host name when `withHost`.
[[nodiscard]] std::vector<uint8_t> BuildTcpIpAddress(uint16_t port, const char* host, bool withHost);
// Closes and releases the interface and the object.
void ReleaseDirectPlay();
// 0 when the local player exists and the network runs, 1 otherwise.
[[nodiscard]] int CreateLocalPlayer();
// The session's dwUser1 (0 when it cannot be read).
[[nodiscard]] uint32_t GetSessionVersion();
// Counts the players of the session into gpd.m_nUsers and returns it; 0 (with
// the "ERROR006" notice) when they cannot be enumerated.
[[nodiscard]] int CountPlayersOnline();
// The EnumSessions callback: keeps the last session reported.
bool OnEnumSession(
    const platform::dplay::DPSESSIONDESC2* desc, uint32_t* timeOut, uint32_t flags, void* context);

} // namespace agent::net
