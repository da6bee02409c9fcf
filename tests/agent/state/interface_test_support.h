// A fixture for the interface block tests: each test runs in a fresh folder
// (the debug log and text files live there) and in its own namespace of
// named objects, and leaves no block, handle, service or list behind.
#pragma once

#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/packet_lists/packet_list.h"
#include "platform/kernel/named_objects.h"
#include "tests/agent/state/temp_dir_fixture.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace agent::test {

class InterfaceTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        static int counter = 0;
        m_namespace = "owiface-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        ::setenv("ORBWEAVE_NS", m_namespace.c_str(), 1);
        platform::kernel::UnlinkNamespaceObjects();
        agent::core::ClearInterfaceServices();
        agent::core::gpd.m_nThreadRun = 0;
    }

    void TearDown() override
    {
        agent::core::DetachInterfaceBlock();
        agent::core::CloseInterfaceEvents();
        {
            std::lock_guard lock(agent::core::gpd.m_interfaceHandleLock);
            agent::core::gpd.m_hInterfaceMutex.reset();
        }
        agent::packet::PacketList_Destroy(agent::core::gpd.wdl_SendList);
        agent::packet::PacketList_Destroy(agent::core::gpd.wdl_RecvList);
        agent::core::ClearInterfaceServices();
        agent::core::gpd.m_nThreadRun = 0;
        platform::kernel::UnlinkNamespaceObjects();
        ::unsetenv("ORBWEAVE_NS");
        TempDirTest::TearDown();
    }

    std::string m_namespace;
};

} // namespace agent::test
