// Fuzzes what the lobby server reads of the agents: the input is a script of
// session events (joins, renames, published data, departures) and messages
// to the server player and through the relay. Whatever arrives, every packet
// the server sends must be a well-formed packet of exactly its size, and a
// message the relay check lets through as an agent packet must parse.
#include "protocol/wire/packet.h"
#include "server/lobby.h"
#include "server/relay_guard.h"
#include "server/server_packets.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace server;

namespace {

class CheckingSession final : public SessionPort {
public:
    void Send(DPID, std::span<const uint8_t> message) override
    {
        agent::packet::WdlPacket p;
        if (agent::packet::PacketFromWire(message, p) != agent::packet::PACKET_OK
            || message.size() != agent::packet::PACKET_HEADER_SIZE + p.dwSize)
            std::abort();
    }
    void Drop(DPID, uint32_t) override { }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<BanStore> store = [] {
        std::string error;
        auto s = BanStore::Open(":memory:", error);
        if (!s || s->AddBan({ BanKind::Name, "Mallory", "", "fuzz", 0 }) != 0)
            std::abort();
        return s;
    }();
    ServerConfig config;
    config.welcomeDelayMs = 0;
    config.maxPlayers = 4;
    config.uniqueNames = size > 0 && (data[0] & 1) != 0;
    CheckingSession session;
    RelayGuard guard(QuotaLimits { 50, 50, 1e5, 1e5 }, 1);
    LobbyServer lobby(
        config, *store, session, guard, [](const std::string&) {}, 1);

    // Each event: kind (1 byte), player (1 byte), length (1 byte), body.
    size_t at = 1;
    uint64_t now = 0;
    while (at + 3 <= size) {
        uint8_t kind = data[at];
        DPID id = 0x100 + data[at + 1] % 8;
        // A relayed body's receiver, from the same byte's high bits: copies
        // of one body to several receivers are charged once.
        DPID to = 0x100 + (data[at + 1] / 8) % 8;
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        // An exact-size copy, so a read past the body is caught.
        std::vector<uint8_t> body(data + at, data + at + length);
        std::string text(body.begin(), body.end());
        at += length;
        now += 100;
        switch (kind % 6) {
        case 0:
            lobby.OnPlayerJoined(id, text, "127.0.0.1:1", now);
            break;
        case 1:
            lobby.OnPlayerRenamed(id, text);
            break;
        case 2:
            lobby.OnPlayerData(id, body);
            break;
        case 3:
            lobby.OnPlayerLeft(id);
            break;
        case 4:
            lobby.OnMessage(id, body);
            break;
        case 5: {
            bool relayed = guard.Check(id, to, body, now);
            agent::packet::WdlPacket p;
            if (relayed && ClassifyMessage(body) == MessageKind::Agent
                && agent::packet::PacketFromWire(body, p) != agent::packet::PACKET_OK)
                std::abort();
            lobby.OnGuardEvents(guard.TakeEvents());
            break;
        }
        }
        lobby.Tick(now);
    }
    lobby.BeginShutdown("fuzz");
    return 0;
}
