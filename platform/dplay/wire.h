// The session protocol's frames: encoding and bounds-checked parsing. Every
// frame on a stream (TCP, or the serial line's reliable byte stream) is
//
//   +0 u32 length   bytes of body that follow the header (<= WIRE_MAX_BODY)
//   +4 u16 kind     FrameKind
//   +6 u16 reserved sent as 0, ignored
//   +8 body         length bytes, laid out per kind (docs/session-protocol.md)
//
// All integers little-endian. Local-network discovery sends one frame per UDP
// datagram.
#pragma once

#include "platform/dplay/dplay.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::dplay {

constexpr uint32_t WIRE_MAGIC = 0x5053574F; // "OWSP"
constexpr uint16_t WIRE_VERSION = 1;
constexpr uint32_t WIRE_HEADER_SIZE = 8;
// The largest body: a Send of the largest message plus its fixed fields.
constexpr uint32_t WIRE_MAX_BODY = DP_MAX_MESSAGE_SIZE + 64;
constexpr uint32_t WIRE_MAX_FRAME = WIRE_HEADER_SIZE + WIRE_MAX_BODY;

enum class FrameKind : uint16_t {
    Hello = 1,
    Welcome = 2,
    KeepAlive = 3,
    CreatePlayer = 4,
    CreatePlayerResult = 5,
    PlayerCreated = 6,
    PlayerDestroyed = 7,
    DestroyPlayer = 8,
    SetData = 9,
    DataChanged = 10,
    SetName = 11,
    NameChanged = 12,
    Send = 13,
    Deliver = 14,
    Bye = 15,
    JoinComplete = 16,
    EnumRequest = 17,
    EnumReply = 18,
    KeyChallenge = 19,
    KeyProof = 20,
};
[[nodiscard]] const char* FrameKindName(uint16_t kind);

enum class HelloPurpose : uint16_t { Enumerate = 1, Join = 2 };

// PlayerCreated flags.
constexpr uint32_t WIRE_PLAYER_EXISTING = 0x1; // part of the join snapshot: no system message
constexpr uint32_t WIRE_PLAYER_SERVER = 0x2;

struct FrameHeader {
    uint32_t length = 0;
    uint16_t kind = 0;
};

enum class HeaderStatus { NeedMore, Ok, TooLarge };
// Reads a header from the first bytes of a stream buffer.
[[nodiscard]] HeaderStatus ParseFrameHeader(const uint8_t* data, size_t size, FrameHeader& out);
void WriteFrameHeader(uint8_t* out, uint32_t length, FrameKind kind);

struct SessionInfo {
    uint32_t flags = 0;
    GUID instance;
    GUID application;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    uint32_t user[4] = {};
    std::string name;
};

struct HelloMsg {
    uint32_t magic = WIRE_MAGIC;
    uint16_t version = WIRE_VERSION;
    HelloPurpose purpose = HelloPurpose::Join;
    GUID application;
    GUID instance;
};

struct WelcomeMsg {
    uint32_t magic = WIRE_MAGIC;
    uint16_t version = WIRE_VERSION;
    HRESULT result = DP_OK;
    uint32_t keepAliveMs = 0;
    uint32_t timeoutMs = 0;
    SessionInfo session;
};

struct PlayerMsg { // CreatePlayer, PlayerCreated, SetName, NameChanged, SetData, DataChanged
    uint32_t requestId = 0; // CreatePlayer only
    DPID id = 0;
    uint32_t flags = 0;
    uint32_t currentPlayers = 0;
    std::string shortName;
    std::string longName;
    std::vector<uint8_t> data;
};

struct CreateResultMsg {
    uint32_t requestId = 0;
    HRESULT result = DP_OK;
    DPID id = 0;
};

struct PlayerGoneMsg { // PlayerDestroyed, DestroyPlayer
    DPID id = 0;
    uint32_t currentPlayers = 0;
};

struct SendMsg { // Send (from, to, flags) and Deliver (from, to)
    DPID from = 0;
    DPID to = 0;
    uint32_t flags = 0;
    std::span<const uint8_t> payload;
};

struct KeyProofMsg {
    std::array<uint8_t, 32> publicKey {};
    std::array<uint8_t, 64> signature {};
};

struct EnumReplyMsg {
    uint32_t magic = WIRE_MAGIC;
    uint16_t version = WIRE_VERSION;
    uint16_t port = 0; // the TCP port to join on
    SessionInfo session;
};

// Encoders append one whole frame (header included) to `out`.
void EncodeHello(std::vector<uint8_t>& out, const HelloMsg& m);
void EncodeWelcome(std::vector<uint8_t>& out, const WelcomeMsg& m);
void EncodeEmpty(std::vector<uint8_t>& out, FrameKind kind); // KeepAlive, JoinComplete
void EncodeCreatePlayer(std::vector<uint8_t>& out, const PlayerMsg& m);
void EncodePlayerCreated(std::vector<uint8_t>& out, const PlayerMsg& m);
void EncodeCreateResult(std::vector<uint8_t>& out, const CreateResultMsg& m);
void EncodePlayerGone(std::vector<uint8_t>& out, FrameKind kind, const PlayerGoneMsg& m);
void EncodePlayerData(std::vector<uint8_t>& out, FrameKind kind, DPID id, std::span<const uint8_t> data);
void EncodePlayerName(std::vector<uint8_t>& out, FrameKind kind, DPID id, const std::string& shortName,
    const std::string& longName);
void EncodeSend(
    std::vector<uint8_t>& out, DPID from, DPID to, uint32_t flags, std::span<const uint8_t> payload);
void EncodeDeliver(std::vector<uint8_t>& out, DPID from, DPID to, std::span<const uint8_t> payload);
// The bytes of a Send or Deliver frame before its message: written apart so
// that the message can go to the link without being copied into a frame first.
constexpr size_t WIRE_SEND_PREFIX = WIRE_HEADER_SIZE + 12;
constexpr size_t WIRE_DELIVER_PREFIX = WIRE_HEADER_SIZE + 8;
void WriteSendPrefix(uint8_t* out, DPID from, DPID to, uint32_t flags, size_t payloadSize);
void WriteDeliverPrefix(uint8_t* out, DPID from, DPID to, size_t payloadSize);
void EncodeBye(std::vector<uint8_t>& out, HRESULT reason);
void EncodeKeyChallenge(std::vector<uint8_t>& out, std::span<const uint8_t, 32> challenge);
void EncodeKeyProof(std::vector<uint8_t>& out, const KeyProofMsg& m);
void EncodeEnumRequest(std::vector<uint8_t>& out, const GUID& application);
void EncodeEnumReply(std::vector<uint8_t>& out, const EnumReplyMsg& m);

// Parsers take a frame's body; false when it is short, long, or a field is
// out of range.
[[nodiscard]] bool ParseHello(std::span<const uint8_t> body, HelloMsg& out);
[[nodiscard]] bool ParseWelcome(std::span<const uint8_t> body, WelcomeMsg& out);
[[nodiscard]] bool ParseCreatePlayer(std::span<const uint8_t> body, PlayerMsg& out);
[[nodiscard]] bool ParsePlayerCreated(std::span<const uint8_t> body, PlayerMsg& out);
[[nodiscard]] bool ParseCreateResult(std::span<const uint8_t> body, CreateResultMsg& out);
[[nodiscard]] bool ParsePlayerGone(std::span<const uint8_t> body, PlayerGoneMsg& out);
[[nodiscard]] bool ParsePlayerData(std::span<const uint8_t> body, PlayerMsg& out);
[[nodiscard]] bool ParsePlayerName(std::span<const uint8_t> body, PlayerMsg& out);
[[nodiscard]] bool ParseSend(std::span<const uint8_t> body, SendMsg& out);
[[nodiscard]] bool ParseDeliver(std::span<const uint8_t> body, SendMsg& out);
[[nodiscard]] bool ParseBye(std::span<const uint8_t> body, HRESULT& out);
[[nodiscard]] bool ParseKeyChallenge(std::span<const uint8_t> body, std::array<uint8_t, 32>& out);
[[nodiscard]] bool ParseKeyProof(std::span<const uint8_t> body, KeyProofMsg& out);
[[nodiscard]] bool ParseEnumRequest(std::span<const uint8_t> body, GUID& application);
[[nodiscard]] bool ParseEnumReply(std::span<const uint8_t> body, EnumReplyMsg& out);

// A discovery datagram must be exactly one frame of `kind`, header and body
// with nothing after them: sets `body` and returns true, or false for another
// kind, a cut or oversized frame, trailing bytes or a second frame.
[[nodiscard]] bool ParseDatagram(
    std::span<const uint8_t> datagram, FrameKind kind, std::span<const uint8_t>& body);

// Splits a stream buffer into frames. Calls onFrame(kind, body) for each
// complete frame and returns the bytes consumed; sets `tooLarge` and stops at
// a header whose length is over the limit.
template <class OnFrame>
size_t SplitFrames(const uint8_t* data, size_t size, bool& tooLarge, OnFrame&& onFrame)
{
    size_t pos = 0;
    tooLarge = false;
    while (true) {
        FrameHeader h;
        HeaderStatus st = ParseFrameHeader(data + pos, size - pos, h);
        if (st == HeaderStatus::TooLarge) {
            tooLarge = true;
            return pos;
        }
        if (st == HeaderStatus::NeedMore || size - pos - WIRE_HEADER_SIZE < h.length)
            return pos;
        if (!onFrame(h.kind, std::span<const uint8_t>(data + pos + WIRE_HEADER_SIZE, h.length)))
            return pos + WIRE_HEADER_SIZE + h.length;
        pos += WIRE_HEADER_SIZE + h.length;
    }
}

} // namespace platform::dplay
