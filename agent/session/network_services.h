// One call that installs the network layer's functions wherever other parts
// of the agent reach them through seams: the interface threads' services
// table (reliable delivery, the duel link, identity) and the message store's
// probe and send hooks. The agent program calls it once at start-up.
#pragma once

namespace agent::net {

void InstallNetworkServices();

} // namespace agent::net
