// A session object for the user list's tests and benchmark: its players are
// a fixed table, each of whose data and capabilities reads can be made to
// fail.
#pragma once

#include "platform/dplay/dplay.h"
#include "protocol/wire/player_records.h"
#include "tests/agent/transport/fake_direct_play.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace agent::test {

// One player of the fake session.
struct FakePlayer {
    uint32_t id = 0;
    std::string name;
    std::string status;
    uint32_t rating = 0;
    uint32_t type = platform::dplay::DPPLAYERTYPE_PLAYER;
    bool dataFails = false; // GetPlayerData fails after scribbling on the buffer
    bool capsFail = false; // GetPlayerCaps fails (the player is unreachable)
};

// A session object whose players are a fixed table.
class PlayersDirectPlay : public FakeDirectPlay {
public:
    std::vector<FakePlayer> players;
    bool enumerationFails = false;

    HRESULT EnumPlayers(const platform::dplay::GUID*, platform::dplay::LPDPENUMPLAYERSCALLBACK2 callback,
        void* context, uint32_t) override
    {
        if (enumerationFails)
            return platform::dplay::DPERR_GENERIC;
        for (const FakePlayer& player : players) {
            platform::dplay::DPNAME name;
            name.dwSize = sizeof name;
            name.lpszShortNameA = player.name.c_str();
            name.lpszLongNameA = player.name.c_str();
            if (!callback(player.id, player.type, &name, 0, context))
                break;
        }
        return platform::dplay::DP_OK;
    }
    HRESULT GetPlayerData(platform::dplay::DPID id, void* data, uint32_t* size, uint32_t) override
    {
        const FakePlayer* player = Find(id);
        if (player == nullptr)
            return platform::dplay::DPERR_INVALIDPLAYER;
        if (player->dataFails) {
            std::memset(data, 0xAB, *size);
            return platform::dplay::DPERR_INVALIDPLAYER;
        }
        agent::lobby::PlayerData published;
        agent::lobby::SetFieldText(published.szStatus, player->status);
        published.dwQtlRanking = player->rating;
        auto bytes = agent::lobby::SerialisePlayerData(published);
        std::memcpy(data, bytes.data(), std::min<size_t>(*size, bytes.size()));
        *size = static_cast<uint32_t>(bytes.size());
        return platform::dplay::DP_OK;
    }
    HRESULT GetPlayerCaps(platform::dplay::DPID id, platform::dplay::DPCAPS*, uint32_t) override
    {
        const FakePlayer* player = Find(id);
        return player != nullptr && !player->capsFail ? platform::dplay::DP_OK
                                                      : platform::dplay::DPERR_INVALIDPLAYER;
    }

private:
    // Looked up through an index of positions, remade whenever it misses
    // (the table is public and tests change it), so a session of a
    // thousand players costs the code under test, not this stand-in, a
    // scan per read.
    const FakePlayer* Find(uint32_t id) const
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto at = m_index.find(id);
            if (at != m_index.end() && at->second < players.size() && players[at->second].id == id)
                return &players[at->second];
            m_index.clear();
            for (size_t i = 0; i < players.size(); ++i)
                m_index.emplace(players[i].id, i);
        }
        return nullptr;
    }
    mutable std::unordered_map<uint32_t, size_t> m_index;
};

} // namespace agent::test
