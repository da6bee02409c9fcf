// The packet record: a fixed 48-byte header followed by a data block that the
// record owns. The same 48 bytes, little-endian, are the header on the wire;
// a wire message is the header immediately followed by dwSize data bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace agent::packet {

constexpr size_t PACKET_HEADER_SIZE = 48;
constexpr size_t PACKET_NAME_SIZE = 16; // zero-terminated, at most 15 characters

// Results of PacketFromWire.
constexpr int PACKET_OK = 0;
constexpr int PACKET_SHORT_HEADER = 1; // fewer than 48 bytes arrived
constexpr int PACKET_SHORT_DATA = 2; // fewer than 48 + dwSize bytes arrived
constexpr int PACKET_NO_MEMORY = 3; // the data block could not be allocated

struct WdlPacket {
    std::array<char, PACKET_NAME_SIZE> szName {}; // meaningful only in the user-entry notice
    uint32_t dwFrom = 0; // player id filled in by the originator
    uint32_t dwReserved = 0; // never read or set
    uint32_t dwSerial = 0; // stamped by every transport send
    uint32_t dwSeq = 0; // sequence number of a numbered (game) packet
    uint32_t dwID = 0; // type code, WPKT_...
    uint32_t AppID = 0; // WAPP_AGENT or WAPP_GAME
    uint32_t dwSize = 0; // number of data bytes
    // The record's data block: exactly dwSize zero-initialised bytes, empty
    // (the null handle) when dwSize is 0. Copying a record copies its block.
    std::vector<uint8_t> hData;
};

// A new zero-filled record, or null when memory is exhausted.
[[nodiscard]] std::unique_ptr<WdlPacket> NewPacket();

// Gives the record a new zero-filled data block of `size` bytes (none for 0)
// and sets dwSize. False when memory is exhausted (the record is then empty).
[[nodiscard]] bool AllocPacketData(WdlPacket& packet, uint32_t size);
// Gives the record a data block holding a copy of `data`. False when memory
// is exhausted or the data is longer than a 32-bit size.
[[nodiscard]] bool SetPacketData(WdlPacket& packet, std::span<const uint8_t> data);
// Frees the data block: hData becomes null and dwSize 0.
void ReleasePacketData(WdlPacket& packet);
// Frees the data block, then the record.
void FreePacket(std::unique_ptr<WdlPacket> packet);

// True when the data block holds exactly dwSize bytes, which every operation
// that reads the block relies on.
[[nodiscard]] bool PacketIsConsistent(const WdlPacket& packet);

// Sets szName from `name`, cut to 15 characters, zero-padded.
void SetPacketName(WdlPacket& packet, const char* name);
// szName up to its terminator (all 16 bytes when a peer sent none).
[[nodiscard]] std::string PacketName(const WdlPacket& packet);

// 48 + dwSize.
[[nodiscard]] size_t PacketWireSize(const WdlPacket& packet);
// Writes the wire image into `buffer`; returns its length (48 + dwSize), or 0
// when the buffer is too small or the record is not consistent. The hData
// word travels as 0: a local handle means nothing to the receiver.
[[nodiscard]] size_t PacketToWire(const WdlPacket& packet, std::span<uint8_t> buffer);
// The wire image as a new buffer (empty when the record is not consistent).
[[nodiscard]] std::vector<uint8_t> PacketToWireBytes(const WdlPacket& packet);
// Fills `packet` from a received message of `message.size()` bytes. Never
// reads past the message: a message shorter than 48 bytes or than 48 + dwSize
// is refused. Bytes after 48 + dwSize are ignored. On failure the record is
// left empty (all fields 0, no data). Returns PACKET_OK or a PACKET_... error.
[[nodiscard]] int PacketFromWire(std::span<const uint8_t> message, WdlPacket& packet);

} // namespace agent::packet
