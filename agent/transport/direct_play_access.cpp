// The session object's access lock, the receive signal and the options the
// agent creates its session objects with.
#include "agent/transport/direct_play_access.h"

#include "agent/state/interface_block.h"

#include <optional>

namespace agent::net {

namespace {

    class ReceiveEvent final : public platform::dplay::ReceiveSignal {
    public:
        void Set() override { agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::Receive); }
    };

    std::mutex g_optionsLock;
    std::optional<platform::dplay::DirectPlayOptions> g_options;

} // namespace

bool HaveDirectPlay()
{
    std::shared_lock lock(agent::core::gpd.m_dpLock);
    return agent::core::gpd.m_lpDP4 != nullptr;
}

platform::dplay::ReceiveSignal* ReceiveEventSignal()
{
    static ReceiveEvent signal;
    return &signal;
}

void SetDirectPlayOptions(const platform::dplay::DirectPlayOptions& options)
{
    std::lock_guard lock(g_optionsLock);
    g_options = options;
}

platform::dplay::DirectPlayOptions CurrentDirectPlayOptions()
{
    std::lock_guard lock(g_optionsLock);
    if (!g_options)
        g_options = platform::dplay::DefaultOptions();
    return *g_options;
}

} // namespace agent::net
