// The stand-in's duel packets: each carries its number and a pattern derived
// from it, so the receiving stand-in can tell a packet out of order, one
// missing, and any byte changed on the way.
//
//   data[0..3]  packet number, little-endian (when the packet has 4 bytes or more)
//   data[i]     PatternByte(number, i) for every other byte
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gamesim {

// The type code the stand-in gives its duel packets (the agent passes the
// game's type codes through untouched; 0 would be dropped as invalid).
constexpr uint32_t GAMESIM_PACKET_TYPE = 0x0A000001;

[[nodiscard]] uint8_t PatternByte(uint32_t number, size_t index);
void FillDuelData(uint32_t number, std::span<uint8_t> data);
// True when `data` is packet `number`'s; otherwise `why` says what differs.
[[nodiscard]] bool CheckDuelData(uint32_t number, std::span<const uint8_t> data, std::string& why);

} // namespace gamesim
