// The table of services the interface threads call, guarded by one lock so
// modules can install their members while the threads run.
#include "agent/state/interface_services.h"

#include <mutex>

namespace agent::core {

namespace {

    std::mutex s_servicesLock;
    InterfaceServices s_services; // guarded by s_servicesLock

} // namespace

void UpdateInterfaceServices(const std::function<void(InterfaceServices&)>& update)
{
    std::lock_guard lock(s_servicesLock);
    update(s_services);
}

InterfaceServices CurrentInterfaceServices()
{
    std::lock_guard lock(s_servicesLock);
    return s_services;
}

void ClearInterfaceServices()
{
    std::lock_guard lock(s_servicesLock);
    s_services = InterfaceServices {};
}

} // namespace agent::core
