// Connection addresses: the sizes the program builds them with, a round trip,
// and hostile chunk runs refused.
#include "platform/dplay/address.h"
#include "platform/dplay/byte_io.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace platform::dplay;

// Builds TCP/IP addresses with and without a port and host, then checks each size and that the
// provider, port and host parse back unchanged.
TEST(AddressTest, TcpAddressHasTheExpectedSizesAndRoundTrips)
{
    struct Case {
        const char* name;
        uint16_t port;
        const char* host;
        size_t size;
    };
    const Case cases[] = {
        { "port only", 27500, "", 82 },
        { "no port", 0, "", 60 },
        { "port and host", 27500, "lobby.example", 82 + 20 + 14 },
        { "host without port", 0, "10.0.0.1", 60 + 20 + 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderAddress a;
        a.provider = DPSPGUID_TCPIP;
        a.port = c.port;
        a.host = c.host;
        auto bytes = BuildAddress(a);
        EXPECT_EQ(bytes.size(), c.size);
        ProviderAddress back;
        ASSERT_EQ(ParseAddress(bytes.data(), 0, back), DP_OK);
        EXPECT_EQ(back.provider, DPSPGUID_TCPIP);
        EXPECT_EQ(back.port, c.port);
        EXPECT_EQ(back.host, c.host);
    }
}

TEST(AddressTest, HostileAddressesAreRefused)
{
    ProviderAddress a;
    a.provider = DPSPGUID_MODEM;
    a.device = "/dev/ttyS0";
    const auto good = BuildAddress(a);

    // Copies the good address and overwrites one 32-bit field at the given offset.
    auto patched = [&](size_t offset, uint32_t value) {
        auto b = good;
        StoreU32(b.data() + offset, value);
        return b;
    };
    // Keeps the first n bytes and rewrites the total size at offset 20 to n. The header therefore
    // agrees with the length, and only the cut chunk is wrong.
    auto truncated = [&](size_t n) {
        auto b = std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        StoreU32(b.data() + 20, static_cast<uint32_t>(n));
        return b;
    };
    // The device text's terminator replaced by a letter.
    auto unterminated = good;
    // Overwrites the final byte, which is the device text's terminator.
    std::fill(unterminated.end() - 1, unterminated.end(), static_cast<uint8_t>('x'));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "total size past the data", patched(20, static_cast<uint32_t>(good.size() + 100)) },
        { "total size over the limit", patched(20, DPADDRESS_MAX_SIZE + 1) },
        { "chunk size past the end", patched(16 + 24 + 36, 0xFFFFFFF0u) },
        { "provider chunk of the wrong size", patched(24 + 16, 15) },
        { "cut inside a chunk", truncated(good.size() - 3) },
        { "device text without terminator", unterminated },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderAddress out;
        // The data is copied to exactly its length so a read past it is caught.
        std::vector<uint8_t> exact = c.bytes;
        EXPECT_NE(ParseAddress(exact.data(), exact.size(), out), DP_OK);
    }
    ProviderAddress out;
    // The unaltered bytes parse and give back the device text, so each refusal above comes from
    // its single change.
    EXPECT_EQ(ParseAddress(good.data(), good.size(), out), DP_OK);
    EXPECT_EQ(out.device, "/dev/ttyS0");
    // A null buffer is refused specifically with DPERR_INVALIDPARAMS.
    EXPECT_EQ(ParseAddress(nullptr, 0, out), DPERR_INVALIDPARAMS);
}

} // namespace
