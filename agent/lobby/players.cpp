// Reading the active screen-name record and publishing the local status.
#include "agent/lobby/players.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/state/text_table.h"
#include "protocol/wire/player_records.h"
#include "agent/transport/direct_play_access.h"
#include "agent/transport/transport.h"
#include "platform/base/player_id.h"
#include "platform/kernel/file.h"

#include <cstdio>
#include <mutex>

namespace agent::lobby {

using agent::core::gpd;
using namespace platform::dplay;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

} // namespace

// Returns 1 once a record has been read and applied, even if the name change below fails. Returns
// 0 when no record file could be read; then only the three overall counts are zeroed, and the rest
// of the local info stays as it was.
int ReadActiveRecord()
{
    std::string activeName;
    std::string recordPath;
    if (ReadActiveName(activeName) == RecordResult::Ok)
        recordPath = ScreenNameRecordPath(activeName);
    if (recordPath.empty()) {
        // No usable active name (missing file, or a name that is no plain
        // file name): the game's default record stands in.
        recordPath = DEFAULT_SCREEN_NAME_FILE;
        // The log line below then names the file that was tried.
        activeName = recordPath;
    }
    ScreenNameRecord record;
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> raw {};
    if (ReadScreenNameFile(recordPath, record, raw) != RecordResult::Ok) {
        char line[300];
        std::snprintf(line, sizeof line, "Initializing overall record for %s", activeName.c_str());
        Log(line, agent::core::LOG_PROGRESS, __LINE__);
        std::lock_guard lock(gpd.m_playerLock);
        gpd.m_localInfo.dwOverallWins = 0;
        gpd.m_localInfo.dwOverallLosses = 0;
        gpd.m_localInfo.dwOverallDraws = 0;
        return 0;
    }
    std::string screenName;
    {
        std::lock_guard lock(gpd.m_playerLock);
        // The image and the local info change under one lock, so a reader holding m_playerLock
        // sees both from the same record.
        gpd.m_activeRecordImage = raw;
        ApplyScreenNameRecord(record, gpd.m_localInfo);
        gpd.m_szFaceName = record.szFaceName;
        // The name is copied out so that the DirectPlay call below runs without m_playerLock held.
        screenName = FieldText(record.szScreenName);
        SetFieldText(gpd.m_szLocalName, screenName);
    }
    uint32_t local = gpd.m_dpidLocal;
    // The name goes out only while DirectPlay runs and the local id is not a reserved one; a
    // failure is only logged.
    if (gpd.m_bIsDPRunning != 0 && !platform::base::IsReservedPlayerId(local)) {
        DPNAME name {};
        name.dwSize = DPNAME_SIZE;
        name.lpszShortNameA = screenName.c_str();
        name.lpszLongNameA = screenName.c_str();
        HRESULT r = agent::net::WithDirectPlay(
            [&](IDirectPlay4A& dp) { return dp.SetPlayerName(local, &name, DPSET_GUARANTEED); });
        if (r != DP_OK)
            Log("DirectPlay->SetPlayerName() returned an error.", agent::core::LOG_ERROR, __LINE__);
    }
    return 1;
}

// The first match wins, in this order: H, DND, an active duel, the opponent's name, A, and then
// empty. For example, flags with both H and A set give texts[0].
std::string LocalStatusText()
{
    agent::core::TextSection texts = agent::core::LoadText("USERSTATUSSTRINGS");
    uint32_t flags = gpd.m_dwStatusFlags;
    if ((flags & STATUS_FLAG_H) != 0)
        return texts[0];
    if ((flags & STATUS_FLAG_DND) != 0)
        return texts[1];
    if (agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE))
        return texts[2];
    if (gpd.m_bOpponentRegistered != 0) {
        std::lock_guard lock(gpd.m_playerLock);
        return FieldText(gpd.m_szOpponentName);
    }
    if ((flags & STATUS_FLAG_A) != 0)
        return texts[3];
    return std::string();
}

void SetPlayerData()
{
    // LocalStatusText reads only H, DND and A, so updating the opponent bit after it does not
    // change the text.
    std::string status = LocalStatusText();
    if (gpd.m_bOpponentRegistered != 0)
        gpd.m_dwStatusFlags |= STATUS_FLAG_OPPONENT;
    else
        gpd.m_dwStatusFlags &= ~STATUS_FLAG_OPPONENT;
    PlayerData data;
    SetFieldText(data.szStatus, status);
    {
        std::lock_guard lock(gpd.m_playerLock);
        // The local info takes the flags even while offline, so the local copy is current once
        // DirectPlay starts.
        gpd.m_localInfo.dwStatusFlags = gpd.m_dwStatusFlags;
        data.dwQtlRanking = gpd.m_localInfo.dwQtlRanking;
    }
    if (gpd.m_bIsDPRunning == 0)
        return;
    uint32_t local = gpd.m_dpidLocal;
    // The local player's own row in the lobby shows the new status at once
    // (the hook does nothing while no lobby is open).
    agent::net::SetRowShownStatus(local, status.c_str());
    std::array<uint8_t, PLAYER_DATA_SIZE> bytes = SerialisePlayerData(data);
    HRESULT r = agent::net::WithDirectPlay([&](IDirectPlay4A& dp) {
        return dp.SetPlayerData(local, bytes.data(), static_cast<uint32_t>(bytes.size()), DPSET_GUARANTEED);
    });
    if (r != DP_OK)
        Log("SetPlayerData() returned an error", agent::core::LOG_ERROR, __LINE__);
}

// Returns 0 once the record is stored, and 1 for a short packet or a failed write. Only the first
// SCREEN_NAME_RECORD_SIZE bytes are written, and any extra data is ignored.
int WriteOpponentRecord(const agent::packet::WdlPacket& packet)
{
    if (packet.hData.size() < SCREEN_NAME_RECORD_SIZE)
        return 1;
    std::span<const uint8_t> image(packet.hData.data(), SCREEN_NAME_RECORD_SIZE);
    // The folder exists only once something was stored there; an agent that
    // has kept no message yet must still take its first opponent's record.
    (void)platform::kernel::CreateFolder("OrbWeave");
    if (!platform::kernel::WriteFileAtomically(OPPONENT_RECORD_FILE, image)) {
        Log("Could not store the opponent's record", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    // Set only after a successful write, so the flag never points at a record that was not stored.
    agent::core::SetInterfaceFlags(agent::core::OPPRECORDREADY);
    return 0;
}

// Picks the record file the same way ReadActiveRecord does. An unreadable record leaves everything
// unchanged and writes nothing.
void AddDisconnectToActiveRecord()
{
    std::string activeName;
    std::string path;
    if (ReadActiveName(activeName) == RecordResult::Ok)
        path = ScreenNameRecordPath(activeName);
    if (path.empty())
        path = DEFAULT_SCREEN_NAME_FILE;
    ScreenNameRecord record;
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> raw {};
    if (ReadScreenNameFile(path, record, raw) != RecordResult::Ok)
        return;
    // Only the 16-bit disconnect rate changes; every other byte is written
    // back as it was read.
    constexpr size_t DISCONNECT_RATE_OFFSET = 1856;
    // The rate is stored low byte first. For example, bytes 0xFF 0x00 read as 255, become 256 and
    // are written as 0x00 0x01; 0xFFFF wraps to 0.
    uint16_t rate
        = static_cast<uint16_t>(raw[DISCONNECT_RATE_OFFSET] | (raw[DISCONNECT_RATE_OFFSET + 1] << 8));
    ++rate;
    raw[DISCONNECT_RATE_OFFSET] = static_cast<uint8_t>(rate);
    raw[DISCONNECT_RATE_OFFSET + 1] = static_cast<uint8_t>(rate >> 8);
    if (!platform::kernel::WriteFileAtomically(path, raw))
        Log("Could not write the disconnect back to the screen-name record", agent::core::LOG_ERROR,
            __LINE__);
}

std::string LocalScreenName()
{
    std::lock_guard lock(gpd.m_playerLock);
    // The name is copied while the lock is held, so the caller never reads m_szLocalName while it
    // is being rewritten.
    return FieldText(gpd.m_szLocalName);
}

void InstallPlayers()
{
    // Once installed, the interface services reach these three functions only through these
    // lambdas.
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.localScreenName = [] { return LocalScreenName(); };
        services.readActiveRecord = [] { return ReadActiveRecord(); };
        services.setPlayerData = [] { SetPlayerData(); };
    });
}

} // namespace agent::lobby
