// Registering and unregistering the opponent, and posting outcomes.
#include "agent/lobby/duel_link.h"

#include "agent/core/debug_log.h"
#include "agent/core/gpd.h"
#include "agent/core/interface_block.h"
#include "agent/core/interface_services.h"
#include "agent/core/notices.h"
#include "agent/lobby/net_state.h"
#include "agent/lobby/player_records.h"
#include "agent/lobby/players.h"
#include "agent/net/transport.h"
#include "agent/packet/packet_list.h"
#include "agent/packet/packet_types.h"
#include "agent/packet/reliable.h"
#include "platform/kernel/file.h"
#include "platform/kernel/path.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace agent::lobby {

using agent::core::gpd;

namespace {

    constexpr const char* SOURCE = "Wardling";

    void Log(const char* text, uint32_t level, int line)
    {
        agent::core::WriteDebugString(text, level, SOURCE, line);
    }

} // namespace

void RegisterOpponent(uint32_t playerId, const char* name)
{
    {
        std::lock_guard lock(gpd.m_playerLock);
        SetFieldText(gpd.m_szOpponentName, name != nullptr ? name : "");
    }
    gpd.m_dpidOpponent = playerId;
    gpd.m_bOpponentRegistered = 1;
    agent::core::SetInterfaceFlags(agent::core::ISOPPREGISTERED);
    SetNetState(NETSTATE_OPPONENT);
}

void UnregisterOpponent(int notify)
{
    if (gpd.m_bIsDPRunning != 0 && gpd.m_bOpponentRegistered != 0) {
        if (notify == 1) {
            agent::packet::WdlPacket packet;
            packet.dwID = agent::packet::WPKT_DUEL_UNREGISTER;
            packet.AppID = agent::packet::WAPP_AGENT;
            uint32_t opponent = gpd.m_dpidOpponent;
            (void)agent::packet::SendPacket(packet, opponent);
        }
        agent::core::QueueNotice("UNREGISTER", 0, agent::core::NOTICE_SYSTEM);
        agent::net::RefreshLobbyWindow();
    }
    gpd.m_dpidOpponent = 0;
    gpd.m_bAvailable = 1;
    gpd.m_bInvitePending = 0;
    gpd.m_bOpponentRegistered = 0;
    {
        std::lock_guard lock(gpd.m_playerLock);
        gpd.m_szOpponentName.fill('\0');
    }
    agent::net::RefreshLobbyWindow();
    agent::core::ClearInterfaceFlags(
        agent::core::ISOPPJOINING | agent::core::OPPRECORDREADY | agent::core::ISOPPREGISTERED);
    platform::kernel::RemoveFile(OPPONENT_RECORD_FILE);
    platform::kernel::RemoveFile(OPPONENT_PICTURE_FILE);
    SetNetState(gpd.m_nUsers > 1 ? NETSTATE_USERS : NETSTATE_CONNECTED);
    agent::packet::PacketList_Clear(gpd.wdl_SendList);
    agent::packet::PacketList_Clear(gpd.wdl_RecvList);
    SetPlayerData();
}

void ResetSequenceCounters()
{
    gpd.m_dwNextSendSeq = 0;
    gpd.m_dwNextRecvSeq = 0;
}

uint32_t PostOutcome(uint32_t code, uint32_t playerId)
{
    if (!agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE) || gpd.m_bOpponentRegistered == 0)
        return 0;
    std::lock_guard lock(gpd.m_playerLock);
    switch (code) {
    case agent::core::GC_OUTCOME_WIN:
        Log("Posting GC_OUTCOME_WIN", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_LOSE:
        Log("Posting GC_OUTCOME_LOSE", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_DRAW:
        Log("Posting GC_OUTCOME_DRAW", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_CONCEDE:
        Log("Posting GC_OUTCOME_CONCEDE", agent::core::LOG_PROGRESS, __LINE__);
        ++gpd.m_localInfo.byConcedeRate;
        break;
    case agent::core::GC_OUTCOME_NOTHING:
        Log("Posting NOTHING.  Nothing at all.  Sorry.", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_DISCONNECT:
        Log("Posting GC_OUTCOME_DISCONNECT", agent::core::LOG_PROGRESS, __LINE__);
        ++gpd.m_localInfo.byDisconnectRate;
        break;
    default:
        Log("Posting GC_OUTCOME_NONE (default case)", agent::core::LOG_PROGRESS, __LINE__);
        break;
    }
    return playerId;
}

int SendFacePicture(uint32_t appClass)
{
    if (gpd.m_bOpponentRegistered == 0)
        return 1;
    std::string faceName;
    {
        std::lock_guard lock(gpd.m_playerLock);
        faceName = FieldText(gpd.m_szFaceName);
    }
    // The face name comes from the game's record file; it must stay a name
    // inside the picture folder.
    if (!platform::kernel::IsPlainFileName(faceName + ".pic"))
        return 1;
    std::string path = std::string(FACE_PICTURE_FOLDER) + "\\" + faceName + ".pic";
    auto bytes = platform::kernel::ReadWholeFile(path, FACE_PICTURE_MAX_BYTES);
    if (!bytes)
        return 1;
    agent::packet::WdlPacket packet;
    packet.dwID = agent::packet::WPKT_FACE_PICTURE;
    packet.AppID = appClass;
    if (!agent::packet::AllocPacketData(packet, static_cast<uint32_t>(FACE_HEADER_SIZE + bytes->size())))
        return 0;
    std::string name = OPPONENT_PICTURE_FILE;
    std::copy(name.begin(), name.end(), packet.hData.begin());
    uint32_t n = static_cast<uint32_t>(bytes->size());
    for (int i = 0; i < 4; ++i)
        packet.hData[FACE_NAME_FIELD_SIZE + i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(bytes->begin(), bytes->end(), packet.hData.begin() + FACE_HEADER_SIZE);
    if (agent::packet::SendPacket(packet, agent::packet::WDEST_OPPONENT) != 0)
        Log("Could not send your face file to WDEST_OPPONENT", agent::core::LOG_ERROR, __LINE__);
    return 0;
}

int WriteFacePicture(const agent::packet::WdlPacket& packet)
{
    const std::vector<uint8_t>& data = packet.hData;
    if (data.size() < FACE_HEADER_SIZE) {
        Log("A face picture shorter than its header was refused", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    const char* field = reinterpret_cast<const char*>(data.data());
    std::string name(field, strnlen(field, FACE_NAME_FIELD_SIZE));
    // The sender names the file; the only file a peer may write is the
    // opponent's picture, whatever it asks for.
    if (name != OPPONENT_PICTURE_FILE) {
        Log("A face picture naming another file was refused", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    uint32_t n = static_cast<uint32_t>(data[FACE_NAME_FIELD_SIZE])
        | (static_cast<uint32_t>(data[FACE_NAME_FIELD_SIZE + 1]) << 8)
        | (static_cast<uint32_t>(data[FACE_NAME_FIELD_SIZE + 2]) << 16)
        | (static_cast<uint32_t>(data[FACE_NAME_FIELD_SIZE + 3]) << 24);
    if (n > data.size() - FACE_HEADER_SIZE) {
        Log("A face picture longer than its packet was refused", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    std::span<const uint8_t> picture(data.data() + FACE_HEADER_SIZE, n);
    return platform::kernel::WriteFileAtomically(OPPONENT_PICTURE_FILE, picture) ? 0 : 1;
}

void InstallDuelLink()
{
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.registeredOpponent
            = []() -> uint32_t { return gpd.m_bOpponentRegistered != 0 ? gpd.m_dpidOpponent.load() : 0; };
        services.unregisterOpponent = [](int notify) { UnregisterOpponent(notify); };
        services.postOutcome
            = [](uint32_t outcome, uint32_t playerId) { return PostOutcome(outcome, playerId); };
    });
}

} // namespace agent::lobby
