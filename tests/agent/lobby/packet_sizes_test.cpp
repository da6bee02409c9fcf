// The size table on the dispatcher's path: every code with a least size is
// dropped one byte short of it, with its one log line and nothing handled,
// and passes the check at exactly that size (and in its empty form, where it
// has one).
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "protocol/wire/packet_sizes.h"
#include "protocol/wire/packet_types.h"
#include "tests/agent/state/interface_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace agent::test {
namespace {

    using namespace agent::packet;
    using agent::core::gpd;

    constexpr uint32_t STRANGER = 0x999;

    class PacketSizesTest : public InterfaceTest {
    protected:
        void SetUp() override
        {
            InterfaceTest::SetUp();
            gpd.Reset();
            gpd.m_bPlaySounds = 0;
            ASSERT_EQ(agent::core::AttachInterfaceBlock(), 1);
            std::filesystem::create_directories("OrbWeave");
        }
        void TearDown() override
        {
            gpd.Reset();
            InterfaceTest::TearDown();
        }

        // Dispatches `code` with `size` zero bytes from a stranger; returns
        // the log lines it added.
        static std::string Dispatch(uint32_t code, size_t size)
        {
            std::string before = ReadFile("OW_Debug.txt");
            auto packet = NewPacket();
            packet->dwID = code;
            packet->AppID = WAPP_AGENT;
            EXPECT_TRUE(AllocPacketData(*packet, static_cast<uint32_t>(size)));
            EXPECT_EQ(agent::lobby::DispatchPacket(packet, STRANGER, "Stranger"),
                agent::lobby::RECEIVE_RESULT_CONSUMED);
            EXPECT_EQ(packet, nullptr) << "every agent packet is freed";
            // A count-down may have started the forfeit prompt's thread.
            EXPECT_TRUE(agent::lobby::WaitForForfeitPrompt(5000));
            std::string after = ReadFile("OW_Debug.txt");
            return after.size() >= before.size() ? after.substr(before.size()) : after;
        }
    };

    // The line a packet too short for its code leaves in the log.
    std::string ShortLine(const PacketSizeRule& rule)
    {
        if (rule.typeCode == WPKT_OPPONENT_TEST)
            return "Dropped a short opponent test answer";
        if (rule.typeCode == WPKT_FACE_PICTURE)
            return "A face picture shorter than its header was refused";
        return std::string("Dropped a short ") + rule.name + " from Stranger(2457): "
            + std::to_string(rule.minimum - 1) + " of " + std::to_string(rule.minimum) + " bytes";
    }

    TEST_F(PacketSizesTest, EachCodeIsDroppedOneByteShortAndPassesAtItsLeastSize)
    {
        for (const PacketSizeRule& rule : PacketSizeRules()) {
            SCOPED_TRACE(rule.name);
            if (rule.minimum > 0) {
                std::string added = Dispatch(rule.typeCode, rule.minimum - 1);
                EXPECT_NE(added.find(ShortLine(rule)), std::string::npos) << added;
            }
            EXPECT_EQ(Dispatch(rule.typeCode, rule.minimum).find("short"), std::string::npos);
            if (rule.emptyForm) {
                EXPECT_EQ(Dispatch(rule.typeCode, 0).find("short"), std::string::npos);
            }
        }
    }

    // A short packet reaches no handler: a short user count leaves the count
    // as it was, a whole one sets it.
    TEST_F(PacketSizesTest, AShortPacketIsNotHandled)
    {
        gpd.m_dpidHost = STRANGER;
        gpd.m_nUsers = 7;
        (void)Dispatch(WPKT_USER_COUNT, 3);
        EXPECT_EQ(gpd.m_nUsers.load(), 7);
        (void)Dispatch(WPKT_USER_COUNT, 4);
        EXPECT_EQ(gpd.m_nUsers.load(), 0);
    }

} // namespace
} // namespace agent::test
