// Shared pieces of the server tests: a fake session that records what the
// lobby sends and drops, a scratch database, and packet readers.
#pragma once

#include "protocol/wire/packet.h"
#include "server/ban_store.h"
#include "server/lobby.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace server_test {

// One message as the fake session decoded it: who it went to, the packet type and the payload.
struct Sent {
    server::DPID to = 0;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    std::string Text() const
    {
        std::string s(data.begin(), data.end());
        // The payload up to its first NUL byte; with no NUL, find gives npos and substr keeps the
        // whole payload.
        return s.substr(0, s.find('\0'));
    }
    uint32_t Word() const
    {
        // The first four bytes read little-endian (bytes 01 02 00 00 give 0x201); a payload
        // shorter than four gives all ones instead of zero, and the top byte is widened to
        // uint32_t before shifting so that a byte of 0x80 or more does not shift into the sign bit
        // of an int.
        return data.size() < 4
            ? 0xFFFFFFFFu
            : (data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
    }
};

class FakeSession final : public server::SessionPort {
public:
    void Send(server::DPID to, std::span<const uint8_t> message) override
    {
        agent::packet::WdlPacket p;
        // Every message is decoded back and must be exactly header plus declared size, so trailing
        // bytes fail the test; it is recorded even when decoding fails.
        EXPECT_EQ(agent::packet::PacketFromWire(message, p), agent::packet::PACKET_OK);
        EXPECT_EQ(message.size(), agent::packet::PACKET_HEADER_SIZE + p.dwSize) << "exact size";
        sent.push_back({ to, p.dwID, p.hData });
    }
    // Only the id is kept; the second argument is ignored.
    void Drop(server::DPID id, uint32_t) override { dropped.push_back(id); }

    // Copies, in send order, of the messages sent to one id.
    std::vector<Sent> To(server::DPID id) const
    {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.to == id)
                out.push_back(s);
        return out;
    }
    std::vector<uint32_t> TypesTo(server::DPID id) const
    {
        std::vector<uint32_t> out;
        for (const auto& s : To(id))
            out.push_back(s.type);
        return out;
    }
    bool WasDropped(server::DPID id) const
    {
        return std::find(dropped.begin(), dropped.end(), id) != dropped.end();
    }

    std::vector<Sent> sent;
    std::vector<server::DPID> dropped;
};

// A folder of its own under /tmp, removed with its files at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/ow_server_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "/tmp";
    }
    ~ScratchFolder() { (void)std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A failed open fails the test with Open's error text but still returns null, so callers must
// check before use.
inline std::unique_ptr<server::BanStore> OpenStore(const std::string& path)
{
    std::string error;
    auto store = server::BanStore::Open(path, error);
    EXPECT_TRUE(store) << error;
    return store;
}

} // namespace server_test
