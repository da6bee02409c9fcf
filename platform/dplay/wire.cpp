// Encoding and parsing of the session protocol's frames (layouts in wire.h and
// docs/session-protocol.md).
#include "platform/dplay/wire.h"

#include "platform/dplay/byte_io.h"

namespace platform::dplay {

namespace {

    // Starts a frame: header with a length patched by EndFrame.
    size_t BeginFrame(std::vector<uint8_t>& out, FrameKind kind)
    {
        // The start is kept as an offset, not a pointer, because the writers that follow grow
        // `out` and may move its storage. The header is written with length 0 and patched by
        // EndFrame once the body size is known.
        size_t start = out.size();
        out.resize(start + WIRE_HEADER_SIZE);
        WriteFrameHeader(out.data() + start, 0, kind);
        return start;
    }

    void EndFrame(std::vector<uint8_t>& out, size_t start)
    {
        // The body length is everything appended after this frame's header. Example: a Bye started
        // at offset 40 leaves out.size() at 52, so 52 - 40 - 8 = 4 is stored at offset 40.
        StoreU32(out.data() + start, static_cast<uint32_t>(out.size() - start - WIRE_HEADER_SIZE));
    }

    // Shared by Welcome and EnumReply. The field order here must match ReadSession exactly, since
    // nothing on the wire marks where one field ends and the next begins.
    void WriteSession(ByteWriter& w, const SessionInfo& s)
    {
        w.U32(s.flags);
        WriteGuid(w, s.instance);
        WriteGuid(w, s.application);
        w.U32(s.maxPlayers);
        w.U32(s.currentPlayers);
        for (uint32_t u : s.user)
            w.U32(u);
        w.String16(s.name);
    }

    void ReadSession(ByteReader& r, SessionInfo& s)
    {
        s.flags = r.U32();
        s.instance = ReadGuid(r);
        s.application = ReadGuid(r);
        s.maxPlayers = r.U32();
        s.currentPlayers = r.U32();
        for (uint32_t& u : s.user)
            u = r.U32();
        s.name = r.String16(DP_MAX_SESSIONNAME_LENGTH);
    }

    void WriteData(ByteWriter& w, std::span<const uint8_t> data)
    {
        // The length prefix goes first, so ReadData can check the size before taking any bytes.
        w.U32(static_cast<uint32_t>(data.size()));
        w.Bytes(data.data(), data.size());
    }

    void ReadData(ByteReader& r, std::vector<uint8_t>& data)
    {
        uint32_t n = r.U32();
        // The announced size is checked before reading. A length over DP_MAX_PLAYERDATA_SIZE marks
        // the reader failed, so the caller's Ok or Done check refuses the frame without copying
        // anything.
        if (n > DP_MAX_PLAYERDATA_SIZE) {
            r.Fail();
            return;
        }
        auto b = r.Bytes(n);
        data.assign(b.begin(), b.end());
    }

    // A body must be read to its last byte: trailing bytes mean a peer that
    // does not speak this version, and are refused like short bodies.
    bool Done(const ByteReader& r)
    {
        return r.Ok() && r.AtEnd();
    }

} // namespace

// Takes the raw 16-bit kind rather than FrameKind so a value straight from a header can be named.
// Any number outside the enumerators falls through the switch to "unknown".
const char* FrameKindName(uint16_t kind)
{
    switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Hello:
        return "Hello";
    case FrameKind::Welcome:
        return "Welcome";
    case FrameKind::KeepAlive:
        return "KeepAlive";
    case FrameKind::CreatePlayer:
        return "CreatePlayer";
    case FrameKind::CreatePlayerResult:
        return "CreatePlayerResult";
    case FrameKind::PlayerCreated:
        return "PlayerCreated";
    case FrameKind::PlayerDestroyed:
        return "PlayerDestroyed";
    case FrameKind::DestroyPlayer:
        return "DestroyPlayer";
    case FrameKind::SetData:
        return "SetData";
    case FrameKind::DataChanged:
        return "DataChanged";
    case FrameKind::SetName:
        return "SetName";
    case FrameKind::NameChanged:
        return "NameChanged";
    case FrameKind::Send:
        return "Send";
    case FrameKind::Deliver:
        return "Deliver";
    case FrameKind::Bye:
        return "Bye";
    case FrameKind::JoinComplete:
        return "JoinComplete";
    case FrameKind::EnumRequest:
        return "EnumRequest";
    case FrameKind::EnumReply:
        return "EnumReply";
    case FrameKind::KeyChallenge:
        return "KeyChallenge";
    case FrameKind::KeyProof:
        return "KeyProof";
    }
    return "unknown";
}

HeaderStatus ParseFrameHeader(const uint8_t* data, size_t size, FrameHeader& out)
{
    if (size < WIRE_HEADER_SIZE)
        return HeaderStatus::NeedMore;
    // Both fields are filled even when TooLarge is returned, so a caller can still report what the
    // peer sent.
    out.length = LoadU32(data);
    out.kind = static_cast<uint16_t>(data[4] | data[5] << 8);
    // The limit is checked from the header alone, before any body arrives, so a stream never waits
    // for or buffers a body over WIRE_MAX_BODY. A length of exactly WIRE_MAX_BODY is accepted.
    if (out.length > WIRE_MAX_BODY)
        return HeaderStatus::TooLarge;
    return HeaderStatus::Ok;
}

void WriteFrameHeader(uint8_t* out, uint32_t length, FrameKind kind)
{
    StoreU32(out, length);
    auto k = static_cast<uint16_t>(kind);
    // The kind goes low byte first, matching the little-endian read in ParseFrameHeader; Send (13)
    // becomes 0x0D, 0x00. The two reserved bytes are always written as zero.
    out[4] = static_cast<uint8_t>(k);
    out[5] = static_cast<uint8_t>(k >> 8);
    out[6] = 0;
    out[7] = 0;
}

void EncodeHello(std::vector<uint8_t>& out, const HelloMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::Hello);
    ByteWriter w(out);
    w.U32(m.magic);
    w.U16(m.version);
    w.U16(static_cast<uint16_t>(m.purpose));
    WriteGuid(w, m.application);
    WriteGuid(w, m.instance);
    EndFrame(out, start);
}

bool ParseHello(std::span<const uint8_t> body, HelloMsg& out)
{
    // Only the magic and version are read strictly: a later version may add
    // fields, and the host must still be able to answer it with its own version.
    ByteReader r(body);
    // All fields are read before any check. The reader's Ok state, tested once below, covers a
    // body too short for any of them.
    out.magic = r.U32();
    out.version = r.U16();
    auto purpose = r.U16();
    out.application = ReadGuid(r);
    out.instance = ReadGuid(r);
    if (!r.Ok() || out.magic != WIRE_MAGIC)
        return false;
    // Trailing bytes are refused only when the peer claims this very version. A Hello from another
    // version may be longer and still parses, leaving its version in out for the caller to answer.
    if (out.version == WIRE_VERSION && !r.AtEnd())
        return false;
    // The purpose is kept as a raw integer until checked, so only the two known values are ever
    // stored in the enum field.
    if (purpose != static_cast<uint16_t>(HelloPurpose::Enumerate)
        && purpose != static_cast<uint16_t>(HelloPurpose::Join))
        return false;
    out.purpose = static_cast<HelloPurpose>(purpose);
    return true;
}

void EncodeWelcome(std::vector<uint8_t>& out, const WelcomeMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::Welcome);
    ByteWriter w(out);
    w.U32(m.magic);
    w.U16(m.version);
    // A reserved 16-bit field, written as 0 and skipped by ParseWelcome.
    w.U16(0);
    w.U32(static_cast<uint32_t>(m.result));
    w.U32(m.keepAliveMs);
    w.U32(m.timeoutMs);
    WriteSession(w, m.session);
    EndFrame(out, start);
}

bool ParseWelcome(std::span<const uint8_t> body, WelcomeMsg& out)
{
    ByteReader r(body);
    out.magic = r.U32();
    out.version = r.U16();
    r.U16();
    out.result = static_cast<HRESULT>(r.U32());
    out.keepAliveMs = r.U32();
    out.timeoutMs = r.U32();
    ReadSession(r, out.session);
    // Only the magic is checked here; the version is returned for the caller to compare. Done
    // refuses both short and over-long bodies.
    return Done(r) && out.magic == WIRE_MAGIC;
}

void EncodeEmpty(std::vector<uint8_t>& out, FrameKind kind)
{
    size_t start = BeginFrame(out, kind);
    // With no body, the frame is just the 8-byte header with length 0.
    EndFrame(out, start);
}

void EncodeCreatePlayer(std::vector<uint8_t>& out, const PlayerMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::CreatePlayer);
    ByteWriter w(out);
    w.U32(m.requestId);
    w.U32(m.flags);
    // PlayerMsg also carries id and currentPlayers, which this request does not send; compare
    // EncodePlayerCreated, which sends those but not requestId.
    w.String16(m.shortName);
    w.String16(m.longName);
    WriteData(w, m.data);
    EndFrame(out, start);
}

bool ParseCreatePlayer(std::span<const uint8_t> body, PlayerMsg& out)
{
    ByteReader r(body);
    out.requestId = r.U32();
    out.flags = r.U32();
    out.shortName = r.String16(DP_MAX_NAME_LENGTH);
    out.longName = r.String16(DP_MAX_NAME_LENGTH);
    ReadData(r, out.data);
    return Done(r);
}

void EncodePlayerCreated(std::vector<uint8_t>& out, const PlayerMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::PlayerCreated);
    ByteWriter w(out);
    w.U32(m.id);
    w.U32(m.flags);
    w.U32(m.currentPlayers);
    w.String16(m.shortName);
    w.String16(m.longName);
    WriteData(w, m.data);
    EndFrame(out, start);
}

bool ParsePlayerCreated(std::span<const uint8_t> body, PlayerMsg& out)
{
    ByteReader r(body);
    out.id = r.U32();
    out.flags = r.U32();
    out.currentPlayers = r.U32();
    out.shortName = r.String16(DP_MAX_NAME_LENGTH);
    out.longName = r.String16(DP_MAX_NAME_LENGTH);
    ReadData(r, out.data);
    return Done(r);
}

void EncodeCreateResult(std::vector<uint8_t>& out, const CreateResultMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::CreatePlayerResult);
    ByteWriter w(out);
    w.U32(m.requestId);
    w.U32(static_cast<uint32_t>(m.result));
    w.U32(m.id);
    EndFrame(out, start);
}

bool ParseCreateResult(std::span<const uint8_t> body, CreateResultMsg& out)
{
    ByteReader r(body);
    out.requestId = r.U32();
    out.result = static_cast<HRESULT>(r.U32());
    out.id = r.U32();
    return Done(r);
}

// The kind is written as passed. PlayerDestroyed and DestroyPlayer share this body and
// ParsePlayerGone cannot tell them apart, so the caller must dispatch on the header's kind.
void EncodePlayerGone(std::vector<uint8_t>& out, FrameKind kind, const PlayerGoneMsg& m)
{
    size_t start = BeginFrame(out, kind);
    ByteWriter w(out);
    w.U32(m.id);
    w.U32(m.currentPlayers);
    EndFrame(out, start);
}

bool ParsePlayerGone(std::span<const uint8_t> body, PlayerGoneMsg& out)
{
    ByteReader r(body);
    out.id = r.U32();
    out.currentPlayers = r.U32();
    return Done(r);
}

void EncodePlayerData(std::vector<uint8_t>& out, FrameKind kind, DPID id, std::span<const uint8_t> data)
{
    size_t start = BeginFrame(out, kind);
    ByteWriter w(out);
    w.U32(id);
    WriteData(w, data);
    EndFrame(out, start);
}

// Only id and data are written into out; the other PlayerMsg fields keep whatever they held before
// the call.
bool ParsePlayerData(std::span<const uint8_t> body, PlayerMsg& out)
{
    ByteReader r(body);
    out.id = r.U32();
    ReadData(r, out.data);
    return Done(r);
}

void EncodePlayerName(std::vector<uint8_t>& out, FrameKind kind, DPID id, const std::string& shortName,
    const std::string& longName)
{
    size_t start = BeginFrame(out, kind);
    ByteWriter w(out);
    w.U32(id);
    w.String16(shortName);
    w.String16(longName);
    EndFrame(out, start);
}

// Only id and the two names are set; flags, currentPlayers and data in out are left untouched.
bool ParsePlayerName(std::span<const uint8_t> body, PlayerMsg& out)
{
    ByteReader r(body);
    out.id = r.U32();
    out.shortName = r.String16(DP_MAX_NAME_LENGTH);
    out.longName = r.String16(DP_MAX_NAME_LENGTH);
    return Done(r);
}

void WriteSendPrefix(uint8_t* out, DPID from, DPID to, uint32_t flags, size_t payloadSize)
{
    // The 12 covers from, to and flags. Example: a 100-byte payload gives a body length of 112 and
    // a whole frame of 120 bytes, which is WIRE_SEND_PREFIX (20) plus the payload. `out` must have
    // room for WIRE_SEND_PREFIX bytes.
    WriteFrameHeader(out, static_cast<uint32_t>(12 + payloadSize), FrameKind::Send);
    StoreU32(out + 8, from);
    StoreU32(out + 12, to);
    StoreU32(out + 16, flags);
}

void EncodeSend(
    std::vector<uint8_t>& out, DPID from, DPID to, uint32_t flags, std::span<const uint8_t> payload)
{
    size_t start = out.size();
    // The header and fields are stored in place rather than through ByteWriter, because their size
    // is known before anything is written.
    out.resize(start + WIRE_SEND_PREFIX + payload.size());
    uint8_t* p = out.data() + start;
    WriteSendPrefix(p, from, to, flags, payload.size());
    // The guard keeps a possibly null data() of an empty span away from memcpy.
    if (!payload.empty())
        std::memcpy(p + WIRE_SEND_PREFIX, payload.data(), payload.size());
}

bool ParseSend(std::span<const uint8_t> body, SendMsg& out)
{
    ByteReader r(body);
    out.from = r.U32();
    out.to = r.U32();
    out.flags = r.U32();
    // The payload is everything after the 12 fixed bytes and may be empty. As a span it owns no
    // bytes, so the buffer it views must stay alive while out.payload is used.
    out.payload = r.Rest();
    // WIRE_MAX_BODY allows DP_MAX_MESSAGE_SIZE + 64, so a body can pass the header check and still
    // be refused here if its payload exceeds DP_MAX_MESSAGE_SIZE.
    return r.Ok() && out.payload.size() <= DP_MAX_MESSAGE_SIZE;
}

void WriteDeliverPrefix(uint8_t* out, DPID from, DPID to, size_t payloadSize)
{
    // The 8 covers from and to. Deliver has no flags field, so WIRE_DELIVER_PREFIX is 16 rather
    // than 20.
    WriteFrameHeader(out, static_cast<uint32_t>(8 + payloadSize), FrameKind::Deliver);
    StoreU32(out + 8, from);
    StoreU32(out + 12, to);
}

void EncodeDeliver(std::vector<uint8_t>& out, DPID from, DPID to, std::span<const uint8_t> payload)
{
    size_t start = out.size();
    out.resize(start + WIRE_DELIVER_PREFIX + payload.size());
    uint8_t* p = out.data() + start;
    WriteDeliverPrefix(p, from, to, payload.size());
    if (!payload.empty())
        std::memcpy(p + WIRE_DELIVER_PREFIX, payload.data(), payload.size());
}

bool ParseDeliver(std::span<const uint8_t> body, SendMsg& out)
{
    ByteReader r(body);
    out.from = r.U32();
    out.to = r.U32();
    // Deliver carries no flags. Zeroing them keeps a reused SendMsg from holding a previous Send's
    // flags.
    out.flags = 0;
    out.payload = r.Rest();
    return r.Ok() && out.payload.size() <= DP_MAX_MESSAGE_SIZE;
}

void EncodeBye(std::vector<uint8_t>& out, HRESULT reason)
{
    size_t start = BeginFrame(out, FrameKind::Bye);
    ByteWriter w(out);
    w.U32(static_cast<uint32_t>(reason));
    EndFrame(out, start);
}

bool ParseBye(std::span<const uint8_t> body, HRESULT& out)
{
    ByteReader r(body);
    out = static_cast<HRESULT>(r.U32());
    return Done(r);
}

void EncodeKeyChallenge(std::vector<uint8_t>& out, std::span<const uint8_t, 32> challenge)
{
    size_t start = BeginFrame(out, FrameKind::KeyChallenge);
    ByteWriter w(out);
    w.Bytes(challenge.data(), challenge.size());
    EndFrame(out, start);
}

void EncodeKeyProof(std::vector<uint8_t>& out, const KeyProofMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::KeyProof);
    ByteWriter w(out);
    w.Bytes(m.publicKey.data(), m.publicKey.size());
    w.Bytes(m.signature.data(), m.signature.size());
    EndFrame(out, start);
}

// The body must be exactly 32 bytes: fewer fail the reader, and more fail Done.
bool ParseKeyChallenge(std::span<const uint8_t> body, std::array<uint8_t, 32>& out)
{
    ByteReader r(body);
    r.Bytes(out.data(), out.size());
    return Done(r);
}

// The body must be exactly 96 bytes: a 32-byte public key and then a 64-byte signature, with no
// length prefixes.
bool ParseKeyProof(std::span<const uint8_t> body, KeyProofMsg& out)
{
    ByteReader r(body);
    r.Bytes(out.publicKey.data(), out.publicKey.size());
    r.Bytes(out.signature.data(), out.signature.size());
    return Done(r);
}

bool ParseDatagram(std::span<const uint8_t> datagram, FrameKind kind, std::span<const uint8_t>& body)
{
    FrameHeader h;
    // ParseFrameHeader returning Ok guarantees at least 8 bytes, so the subtraction cannot wrap.
    // Requiring the remainder to equal h.length rejects both cut datagrams and any extra bytes,
    // such as a second frame.
    if (ParseFrameHeader(datagram.data(), datagram.size(), h) != HeaderStatus::Ok
        || h.kind != static_cast<uint16_t>(kind) || datagram.size() - WIRE_HEADER_SIZE != h.length)
        return false;
    body = datagram.subspan(WIRE_HEADER_SIZE);
    return true;
}

void EncodeEnumRequest(std::vector<uint8_t>& out, const GUID& application)
{
    size_t start = BeginFrame(out, FrameKind::EnumRequest);
    ByteWriter w(out);
    // The enum request always carries this build's magic and version, unlike Hello, which takes
    // them from the message.
    w.U32(WIRE_MAGIC);
    w.U16(WIRE_VERSION);
    w.U16(0);
    WriteGuid(w, application);
    EndFrame(out, start);
}

bool ParseEnumRequest(std::span<const uint8_t> body, GUID& application)
{
    ByteReader r(body);
    uint32_t magic = r.U32();
    uint16_t version = r.U16();
    r.U16();
    application = ReadGuid(r);
    // The same leniency as ParseHello applies: trailing bytes are refused only when the version
    // matches ours.
    return r.Ok() && magic == WIRE_MAGIC && (version != WIRE_VERSION || r.AtEnd());
}

void EncodeEnumReply(std::vector<uint8_t>& out, const EnumReplyMsg& m)
{
    size_t start = BeginFrame(out, FrameKind::EnumReply);
    ByteWriter w(out);
    w.U32(m.magic);
    w.U16(m.version);
    w.U16(m.port);
    WriteSession(w, m.session);
    EndFrame(out, start);
}

bool ParseEnumReply(std::span<const uint8_t> body, EnumReplyMsg& out)
{
    ByteReader r(body);
    out.magic = r.U32();
    out.version = r.U16();
    out.port = r.U16();
    ReadSession(r, out.session);
    // Unlike ParseHello and ParseEnumRequest, a reply from another version is refused outright, as
    // is one with any trailing bytes.
    return Done(r) && out.magic == WIRE_MAGIC && out.version == WIRE_VERSION;
}

} // namespace platform::dplay
