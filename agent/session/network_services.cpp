// Installs the network layer into the seams of the rest of the agent.
#include "agent/session/network_services.h"

#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/invitations.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_store.h"
#include "agent/transport/reliable.h"

namespace agent::net {

void InstallNetworkServices()
{
    agent::packet::InstallReliableDelivery();
    agent::lobby::InstallDuelLink();
    agent::lobby::InstallInvitationSessionWatch();
    agent::lobby::InstallPlayers();
    // The message store gets two hooks. One probes a player by id through the lobby; the other
    // sends a packet to a destination through the transport. Each lambda forwards its arguments
    // and returns the callee's result.
    agent::messages::SetMessageStoreNetwork(
        [](uint32_t playerId) { return agent::lobby::ProbePlayer(playerId); },
        [](agent::packet::WdlPacket& packet, uint32_t destination) {
            return agent::packet::SendPacket(packet, destination);
        });
}

} // namespace agent::net
