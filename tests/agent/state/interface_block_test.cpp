// The interface block as another process sees it: the POSIX object's name,
// size and byte layout, who zeroes it, and flag changes that never lose a bit.
#include "agent/state/interface_block.h"

#include "tests/agent/state/interface_test_support.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace agent::core;

namespace {

class InterfaceBlockTest : public agent::test::InterfaceTest {
protected:
    // The block as a game in another language would map it: by POSIX name.
    uint8_t* MapRaw()
    {
        std::string name = "/" + m_namespace + ".WdlInterfaceGpd";
        int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        if (fd < 0)
            return nullptr;
        struct stat info { };
        ::fstat(fd, &info);
        m_rawSize = static_cast<size_t>(info.st_size);
        void* view = ::mmap(nullptr, m_rawSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        m_raw = view == MAP_FAILED ? nullptr : static_cast<uint8_t*>(view);
        return m_raw;
    }
    void TearDown() override
    {
        if (m_raw)
            ::munmap(m_raw, m_rawSize);
        InterfaceTest::TearDown();
    }
    uint8_t* m_raw = nullptr;
    size_t m_rawSize = 0;
};

TEST_F(InterfaceBlockTest, AgentCreatingFirstGetsAnAllZeroBlockOfExactlyItsSize)
{
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    InterfaceBlock* block = GetInterfaceBlock();
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> zeros(sizeof(InterfaceBlock), 0);
    EXPECT_EQ(std::memcmp(block, zeros.data(), zeros.size()), 0);

    ASSERT_NE(MapRaw(), nullptr);
    EXPECT_EQ(m_rawSize, 26936u);
    EXPECT_NE(ReadFile("OW_Debug.txt").find("Attaching to global program data"), std::string::npos);
}

TEST_F(InterfaceBlockTest, FieldsSitAtTheirByteOffsetsLittleEndian)
{
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    ASSERT_NE(MapRaw(), nullptr);
    InterfaceBlock& block = *GetInterfaceBlock();
    SetInterfaceFlags(ISAGENTRUNNING | ISNETALIVE);
    block.m_dwOutSize = 0x01020304;
    block.m_dwInSize = 0x0A0B0C0D;
    block.m_InData[INTERFACE_DATA_SIZE - 1] = 0x5A;

    const std::array<uint8_t, 4> flags { 0x01, 0x40, 0x00, 0x00 };
    EXPECT_EQ(std::memcmp(m_raw, flags.data(), 4), 0);
    const std::array<uint8_t, 4> outSize { 0x04, 0x03, 0x02, 0x01 };
    EXPECT_EQ(std::memcmp(m_raw + 0x1C, outSize.data(), 4), 0);
    const std::array<uint8_t, 4> inSize { 0x0D, 0x0C, 0x0B, 0x0A };
    EXPECT_EQ(std::memcmp(m_raw + 0x3428, inSize.data(), 4), 0);
    EXPECT_EQ(m_raw[0x682B], 0x5A);

    // The game writes the version bytes; the agent reads them in place.
    m_raw[0x6935] = 1;
    m_raw[0x6936] = 0x35;
    EXPECT_EQ(block.m_byVersionMajor, 1);
    EXPECT_EQ(block.m_byVersionMinor, 0x35);
}

TEST_F(InterfaceBlockTest, ABlockTheGameMadeFirstKeepsItsFlagsAndData)
{
    bool existed = true;
    auto game = platform::kernel::SharedMemory::Create("WdlInterfaceGpd", sizeof(InterfaceBlock), &existed);
    ASSERT_NE(game, nullptr);
    ASSERT_FALSE(existed);
    auto* gameBlock = reinterpret_cast<InterfaceBlock*>(game->Data());
    SetBlockFlags(*gameBlock, ISDUELACTIVE | SYNCREQUEST);
    gameBlock->m_nSyncRequest = 42;
    gameBlock->m_OutData[7] = 0x77;
    gameBlock->m_byVersionMajor = 1;

    ASSERT_EQ(AttachInterfaceBlock(), 1);
    InterfaceBlock& block = *GetInterfaceBlock();
    EXPECT_EQ(InterfaceFlags(), ISDUELACTIVE | SYNCREQUEST);
    EXPECT_EQ(block.m_nSyncRequest, 42);
    EXPECT_EQ(block.m_OutData[7], 0x77);
    EXPECT_EQ(block.m_byVersionMajor, 1);
}

TEST_F(InterfaceBlockTest, AttachingAgainFindsTheBlockWithItsFlags)
{
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    SetInterfaceFlags(ISNETALIVE | ISOPPREGISTERED);
    // A second attach while attached keeps the mapping.
    InterfaceBlock* first = GetInterfaceBlock();
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    EXPECT_EQ(GetInterfaceBlock(), first);

    // The game holds the block too, so it outlives the agent's detach.
    bool existed = false;
    auto game = platform::kernel::SharedMemory::Create("WdlInterfaceGpd", sizeof(InterfaceBlock), &existed);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(existed);
    DetachInterfaceBlock();
    EXPECT_EQ(GetInterfaceBlock(), nullptr);
    // Without a block the helpers change nothing and read as all clear.
    EXPECT_EQ(SetInterfaceFlags(ISDUELACTIVE), 0u);
    EXPECT_FALSE(TestInterfaceFlags(ISNETALIVE));

    ASSERT_EQ(AttachInterfaceBlock(), 1);
    EXPECT_EQ(InterfaceFlags(), ISNETALIVE | ISOPPREGISTERED);

    // Once its last user is gone the block goes too: the next attach starts clear.
    game.reset();
    DetachInterfaceBlock();
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    EXPECT_EQ(InterfaceFlags(), 0u);
}

TEST_F(InterfaceBlockTest, AnObjectOfAnotherSizeIsRefusedAndLogged)
{
    bool existed = false;
    auto wrong = platform::kernel::SharedMemory::Create("WdlInterfaceGpd", 100, &existed);
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(AttachInterfaceBlock(), 0);
    EXPECT_EQ(GetInterfaceBlock(), nullptr);
    EXPECT_NE(ReadFile("OW_Debug.txt").find("hMapObject == NULL"), std::string::npos);
}

TEST_F(InterfaceBlockTest, HelpersReturnThePreviousWordAndChangeOnlyTheirBits)
{
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    EXPECT_EQ(SetInterfaceFlags(ISNETALIVE | SYNCDONE), 0u);
    EXPECT_EQ(ClearInterfaceFlags(SYNCDONE | INPACKETREADY), ISNETALIVE | SYNCDONE);
    EXPECT_EQ(InterfaceFlags(), ISNETALIVE);
    EXPECT_TRUE(TestInterfaceFlags(ISNETALIVE | ISDUELACTIVE));
    EXPECT_FALSE(TestInterfaceFlags(ISDUELACTIVE));
}

// Agent threads and the game change different bits of one word at once;
// every change must be a single atomic read-modify-write, or bits get lost.
TEST_F(InterfaceBlockTest, ConcurrentChangesOfDifferentBitsAreNeverLost)
{
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    const std::array<uint32_t, 4> bits { ISNETALIVE, INPACKETREADY, ISDUELACTIVE, OPPRECORDREADY };
    std::vector<std::thread> threads;
    for (uint32_t bit : bits) {
        threads.emplace_back([bit] {
            for (int i = 0; i < 20000; ++i) {
                SetInterfaceFlags(bit);
                ClearInterfaceFlags(bit);
            }
            SetInterfaceFlags(bit);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(InterfaceFlags(), ISNETALIVE | INPACKETREADY | ISDUELACTIVE | OPPRECORDREADY);
}

TEST_F(InterfaceBlockTest, EventsAreCreatedWithTheirModesAndClosedHandlesStayValidForHolders)
{
    ASSERT_EQ(CreateInterfaceEvents(), 0);
    // The receive event resets itself on a wait; the others stay set.
    ASSERT_TRUE(SetInterfaceEvent(InterfaceEvent::Receive));
    ASSERT_TRUE(SetInterfaceEvent(InterfaceEvent::Send));
    auto receive = GetInterfaceEvent(InterfaceEvent::Receive);
    auto send = GetInterfaceEvent(InterfaceEvent::Send);
    EXPECT_EQ(receive->Wait(0), platform::kernel::WaitResult::Signalled);
    EXPECT_FALSE(receive->IsSet());
    EXPECT_EQ(send->Wait(0), platform::kernel::WaitResult::Signalled);
    EXPECT_TRUE(send->IsSet());

    CloseInterfaceEvents();
    EXPECT_EQ(GetInterfaceEvent(InterfaceEvent::Send), nullptr);
    EXPECT_FALSE(SetInterfaceEvent(InterfaceEvent::Send));
    // A thread that took its handle before the close can still use it.
    EXPECT_TRUE(send->Reset());
}

} // namespace
