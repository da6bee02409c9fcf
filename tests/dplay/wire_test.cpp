// Frames of the session protocol: every kind survives a round trip, every
// truncation and oversized length is refused without reading past the end.
#include "platform/dplay/wire.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform::dplay;

// Returns the body of an encoded frame by skipping the fixed-size header, so the frame must hold
// at least WIRE_HEADER_SIZE bytes.
std::span<const uint8_t> BodyOf(const std::vector<uint8_t>& frame)
{
    return std::span<const uint8_t>(frame.data() + WIRE_HEADER_SIZE, frame.size() - WIRE_HEADER_SIZE);
}

// One entry per frame kind. The encoder writes a whole frame, header included, and parseAndCheck
// parses a bare body and returns true only if parsing succeeds and every checked field equals what
// was encoded. The truncation test relies on that false for any refused body.
struct Row {
    const char* name;
    FrameKind kind;
    std::function<void(std::vector<uint8_t>&)> encode;
    std::function<bool(std::span<const uint8_t>)> parseAndCheck;
};

// Fills every field that SameSession compares with non-default values, including fresh GUIDs, so a
// field dropped on the wire shows up as a mismatch.
SessionInfo SampleSession()
{
    SessionInfo s;
    s.flags = 0xA040;
    s.instance = NewGuid();
    s.application = NewGuid();
    s.maxPlayers = 128;
    s.currentPlayers = 3;
    s.user[0] = 0x01003500;
    s.name = "Quarn: The Conclave";
    return s;
}

// Of the user array, only user[0] is compared, which is also the only entry SampleSession sets.
bool SameSession(const SessionInfo& a, const SessionInfo& b)
{
    return a.flags == b.flags && a.instance == b.instance && a.application == b.application
        && a.maxPlayers == b.maxPlayers && a.currentPlayers == b.currentPlayers && a.user[0] == b.user[0]
        && a.name == b.name;
}

// The session and payload are function-level statics, so the captureless encode and check lambdas
// can reach them and compare against the very same values. The payload holds a 0 and a 255 so the
// round trip must carry arbitrary byte values.
std::vector<Row> Rows()
{
    static const SessionInfo session = SampleSession();
    static const std::vector<uint8_t> payload = { 1, 2, 3, 4, 5, 0, 255 };
    return {
        { "hello", FrameKind::Hello,
            [](auto& out) {
                HelloMsg m;
                m.purpose = HelloPurpose::Enumerate;
                m.application = session.application;
                EncodeHello(out, m);
            },
            [](auto body) {
                HelloMsg m;
                return ParseHello(body, m) && m.purpose == HelloPurpose::Enumerate
                    && m.application == session.application;
            } },
        { "welcome", FrameKind::Welcome,
            [](auto& out) {
                WelcomeMsg m;
                m.result = DPERR_NOSESSIONS;
                m.keepAliveMs = 1000;
                m.timeoutMs = 5000;
                m.session = session;
                EncodeWelcome(out, m);
            },
            [](auto body) {
                WelcomeMsg m;
                return ParseWelcome(body, m) && m.result == DPERR_NOSESSIONS && m.timeoutMs == 5000
                    && SameSession(m.session, session);
            } },
        { "create player", FrameKind::CreatePlayer,
            [](auto& out) {
                PlayerMsg m;
                m.requestId = 7;
                m.shortName = "Alice";
                m.longName = "Alice L";
                m.data = payload;
                EncodeCreatePlayer(out, m);
            },
            [](auto body) {
                PlayerMsg m;
                return ParseCreatePlayer(body, m) && m.requestId == 7 && m.shortName == "Alice"
                    && m.longName == "Alice L" && m.data == payload;
            } },
        { "player created", FrameKind::PlayerCreated,
            [](auto& out) {
                PlayerMsg m;
                // The long name is left unset here, so the check below expects it to come back
                // empty.
                m.id = 0x12345678;
                m.flags = WIRE_PLAYER_EXISTING;
                m.currentPlayers = 9;
                m.shortName = "Bob";
                EncodePlayerCreated(out, m);
            },
            [](auto body) {
                PlayerMsg m;
                return ParsePlayerCreated(body, m) && m.id == 0x12345678 && m.flags == WIRE_PLAYER_EXISTING
                    && m.currentPlayers == 9 && m.shortName == "Bob" && m.longName.empty();
            } },
        { "create result", FrameKind::CreatePlayerResult,
            [](auto& out) {
                // Positional initializer: request id 3, the error result, then 0 for the remaining
                // field.
                EncodeCreateResult(out, { 3, DPERR_CANTADDPLAYER, 0 });
            },
            [](auto body) {
                CreateResultMsg m;
                return ParseCreateResult(body, m) && m.requestId == 3 && m.result == DPERR_CANTADDPLAYER;
            } },
        { "player destroyed", FrameKind::PlayerDestroyed,
            [](auto& out) {
                // The kind is passed separately from the message, so the header carries whichever
                // kind the caller names.
                EncodePlayerGone(out, FrameKind::PlayerDestroyed, { 99, 4 });
            },
            [](auto body) {
                PlayerGoneMsg m;
                return ParsePlayerGone(body, m) && m.id == 99 && m.currentPlayers == 4;
            } },
        { "data changed", FrameKind::DataChanged,
            [](auto& out) { EncodePlayerData(out, FrameKind::DataChanged, 42, payload); },
            [](auto body) {
                PlayerMsg m;
                return ParsePlayerData(body, m) && m.id == 42 && m.data == payload;
            } },
        { "name changed", FrameKind::NameChanged,
            [](auto& out) { EncodePlayerName(out, FrameKind::NameChanged, 42, "New", "Newer"); },
            [](auto body) {
                PlayerMsg m;
                return ParsePlayerName(body, m) && m.id == 42 && m.shortName == "New"
                    && m.longName == "Newer";
            } },
        { "send", FrameKind::Send, [](auto& out) { EncodeSend(out, 10, 20, DPSEND_GUARANTEED, payload); },
            [](auto body) {
                SendMsg m;
                // The parsed payload is compared by building a vector from its range.
                return ParseSend(body, m) && m.from == 10 && m.to == 20 && m.flags == DPSEND_GUARANTEED
                    && std::vector<uint8_t>(m.payload.begin(), m.payload.end()) == payload;
            } },
        { "deliver", FrameKind::Deliver, [](auto& out) { EncodeDeliver(out, 10, 0, payload); },
            [](auto body) {
                SendMsg m;
                return ParseDeliver(body, m) && m.from == 10 && m.to == 0
                    && std::vector<uint8_t>(m.payload.begin(), m.payload.end()) == payload;
            } },
        { "bye", FrameKind::Bye, [](auto& out) { EncodeBye(out, DPERR_SESSIONLOST); },
            [](auto body) {
                HRESULT r;
                return ParseBye(body, r) && r == DPERR_SESSIONLOST;
            } },
        { "enum reply", FrameKind::EnumReply,
            [](auto& out) {
                EnumReplyMsg m;
                m.port = 4321;
                m.session = session;
                EncodeEnumReply(out, m);
            },
            [](auto body) {
                EnumReplyMsg m;
                return ParseEnumReply(body, m) && m.port == 4321 && SameSession(m.session, session);
            } },
    };
}

// For each row, the header must parse Ok, name the row's kind and give a length equal to the body
// size. The body must then round-trip, and shortened or lengthened bodies must be refused.
TEST(WireTest, EveryKindRoundTripsAndRefusesEveryTruncation)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> frame;
        row.encode(frame);
        FrameHeader h;
        ASSERT_EQ(ParseFrameHeader(frame.data(), frame.size(), h), HeaderStatus::Ok);
        EXPECT_EQ(h.kind, static_cast<uint16_t>(row.kind));
        EXPECT_EQ(h.length, frame.size() - WIRE_HEADER_SIZE);
        EXPECT_TRUE(row.parseAndCheck(BodyOf(frame)));
        // Every shorter body is refused; a copy on the heap of exactly that
        // length lets the sanitizer catch a read past it.
        bool variableTail = row.kind == FrameKind::Send || row.kind == FrameKind::Deliver;
        // Tests prefixes from length 0 up to body size minus two. For example, a 10-byte body is
        // cut to lengths 0 through 8.
        for (size_t n = 0; n + 1 < frame.size() - WIRE_HEADER_SIZE; ++n) {
            std::vector<uint8_t> cut(frame.begin() + WIRE_HEADER_SIZE, frame.begin() + WIRE_HEADER_SIZE + n);
            // Send is skipped once the cut keeps its first 12 bytes and Deliver once it keeps 8,
            // because past those lengths the remaining bytes are payload of free length.
            if (variableTail && n >= (row.kind == FrameKind::Send ? 12u : 8u))
                continue; // a shorter payload is still a valid message
            EXPECT_FALSE(row.parseAndCheck(cut)) << "length " << n;
        }
        // A byte too many is refused as well (fixed-layout kinds).
        if (!variableTail) {
            // The whole body plus one zero byte, for kinds whose layout has no free-length tail.
            std::vector<uint8_t> longer(frame.begin() + WIRE_HEADER_SIZE, frame.end());
            longer.push_back(0);
            EXPECT_FALSE(row.parseAndCheck(longer));
        }
    }
}

// Each body is built by hand so that one field is out of bounds. The parse must return false
// rather than read past the body or accept the value.
TEST(WireTest, HostileFieldsAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        std::function<bool(std::span<const uint8_t>)> parse;
    };
    // Wraps the parser and discards the message, since only the accept/refuse result matters here.
    auto playerCreated = [](std::span<const uint8_t> b) {
        PlayerMsg m;
        return ParsePlayerCreated(b, m);
    };
    auto hello = [](std::span<const uint8_t> b) {
        HelloMsg m;
        return ParseHello(b, m);
    };
    // id, flags, count, then a name length of 0xFFFF with two bytes behind it.
    std::vector<uint8_t> hugeName = { 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 'a', 'b' };
    // a 256-byte name: one over the limit.
    std::vector<uint8_t> longName = { 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x01 };
    // Appends the 256 name bytes that the length field announces.
    longName.resize(longName.size() + 256, 'x');
    longName.insert(longName.end(), { 0, 0, 0, 0, 0, 0 });
    // a zero byte inside a name.
    std::vector<uint8_t> nulName = { 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'a', 0, 0, 0, 0, 0, 0, 0 };
    // player data longer than the limit.
    std::vector<uint8_t> bigData = { 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10, 0, 0 };
    // A hello-sized body of zeros, so the missing magic and not a short length is what gets it
    // refused.
    std::vector<uint8_t> badMagic(40, 0);
    // Starts like a valid hello and is padded to 40 bytes, leaving the purpose value as the only
    // thing to reject.
    std::vector<uint8_t> badPurpose = { 'O', 'W', 'S', 'P', 1, 0, 9, 0 };
    badPurpose.resize(40, 0);
    std::vector<Case> cases = {
        { "name length past the end", hugeName, playerCreated },
        { "name over the limit", longName, playerCreated },
        { "zero inside a name", nulName, playerCreated },
        { "player data over the limit", bigData, playerCreated },
        { "hello without the magic", badMagic, hello },
        { "hello of unknown purpose", badPurpose, hello },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.parse(c.body));
    }
}

// A hello from a newer peer must still parse, even with trailing bytes, so its version can be
// read. Fixed kinds, by contrast, refuse a byte too many.
TEST(WireTest, HelloOfALaterVersionStillParsesSoTheHostCanAnswerIt)
{
    std::vector<uint8_t> frame;
    HelloMsg h;
    h.version = WIRE_VERSION + 1;
    EncodeHello(frame, h);
    // The header's length is not updated, which does not matter here because the parse is handed
    // the body span directly and never reads the header.
    frame.insert(frame.end(), { 1, 2, 3 }); // fields a later version added
    HelloMsg out;
    ASSERT_TRUE(ParseHello(std::span<const uint8_t>(frame).subspan(WIRE_HEADER_SIZE), out));
    EXPECT_EQ(out.version, WIRE_VERSION + 1);
}

// The stream holds a keep-alive, a Send with a 100-byte payload, then a keep-alive missing its
// last three bytes. SplitFrames must deliver the first two and report how many bytes they used.
TEST(WireTest, SplitFramesStopsAtPartialAndOversizedFrames)
{
    std::vector<uint8_t> stream;
    EncodeEmpty(stream, FrameKind::KeepAlive);
    EncodeSend(stream, 5, 6, 0, std::vector<uint8_t>(100, 7));
    // Bytes of the two complete frames, recorded before the third frame is appended.
    size_t whole = stream.size();
    EncodeEmpty(stream, FrameKind::KeepAlive);
    for (int i = 0; i < 3; ++i)
        stream.pop_back(); // third frame cut short

    std::vector<uint16_t> kinds;
    bool tooLarge = false;
    size_t used
        = SplitFrames(stream.data(), stream.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t>) {
              kinds.push_back(kind);
              return true;
          });
    EXPECT_FALSE(tooLarge);
    // The partial third frame is left unconsumed so a caller can keep it until more bytes arrive.
    EXPECT_EQ(used, whole);
    // Kinds are compared as raw numbers, in the order the frames appear in the stream.
    EXPECT_EQ(kinds, (std::vector<uint16_t> { 3, 13 }));

    // A header alone, announcing one byte over WIRE_MAX_BODY. The oversize must be detected from
    // the header without any body bytes present.
    uint8_t huge[WIRE_HEADER_SIZE];
    WriteFrameHeader(huge, WIRE_MAX_BODY + 1, FrameKind::Send);
    used = SplitFrames(huge, sizeof huge, tooLarge, [](uint16_t, std::span<const uint8_t>) { return true; });
    EXPECT_TRUE(tooLarge);
    // Nothing is consumed when the first frame is too large.
    EXPECT_EQ(used, 0u);
}

} // namespace

// Hosts are often children of one parent (a server forking its sessions, the
// tests' peers): each must still make session instances of its own.
TEST(WireTest, ChildrenForkedFromOneParentMakeDifferentGuids)
{
    // Making a GUID in the parent first means any per-process generator state already exists when
    // the children are forked. Each child must still produce a value differing from the parent's
    // and from its sibling's.
    GUID inParent = NewGuid(); // whatever the parent keeps is set up by now
    GUID made[2] {};
    for (GUID& g : made) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child sends its GUID through the pipe, then leaves with _exit so it skips exit
        // handlers and the test framework's teardown that belong to the parent.
        if (pid == 0) {
            GUID mine = NewGuid();
            ssize_t w = ::write(fds[1], &mine, sizeof mine);
            ::_exit(w == sizeof mine ? 0 : 1);
        }
        ::close(fds[1]);
        // The parent closes its write end first, so a child that dies before writing yields a
        // short read instead of a hang.
        ASSERT_EQ(::read(fds[0], &g, sizeof g), static_cast<ssize_t>(sizeof g));
        ::close(fds[0]);
        // Waiting reaps the child; the exit status itself is not checked.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    // Each child's GUID must differ from its sibling's and from the one made in the parent.
    EXPECT_NE(made[0], made[1]);
    EXPECT_NE(made[0], inParent);
}
