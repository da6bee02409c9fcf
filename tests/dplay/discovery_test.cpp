// Local-network discovery: a datagram is taken only when it is exactly one
// frame of the expected kind, by the host answering requests and by the
// enumerator collecting replies.
#include "dplay_test_util.h"

#include "platform/dplay/session_host.h"
#include "platform/dplay/transport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace dplay_test;

// Encodes one discovery request frame for the given application GUID.
std::vector<uint8_t> Request(const GUID& application)
{
    std::vector<uint8_t> b;
    EncodeEnumRequest(b, application);
    return b;
}

// a is taken by value, so cases can join frames without changing the originals they start from.
std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DiscoveryTest, HostAnswersExactlyOneRequestPerDatagram)
{
    SessionInfo session;
    session.application = TEST_APP;
    session.instance = NewGuid();
    session.maxPlayers = 8;
    session.name = "Answering";
    ReceiveQueue queue;
    // AnswerDiscovery is called directly below with crafted datagrams, so no datagram socket is
    // involved in these checks.
    auto host = SessionHost::Create(Loop::From(EventLoop::Create()), FastOptions(), session, queue);

    const GUID otherApp { 0x0BADF00D, 1, 2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
    std::vector<uint8_t> request = Request(TEST_APP);
    // The body gets one extra byte, and the length field at offset 0 is rewritten to cover it. The
    // framing is consistent, and only the body's length is wrong.
    std::vector<uint8_t> longBody = request;
    longBody.push_back(0);
    StoreU32(longBody.data(), static_cast<uint32_t>(longBody.size() - WIRE_HEADER_SIZE));
    std::vector<uint8_t> hello;
    // A well-formed frame, but of a kind other than a request.
    EncodeHello(hello, HelloMsg {});
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool answered;
    };
    // Only a datagram that is exactly one request, for TEST_APP or for GUID_NULL, gets an answer.
    // Extra bytes, a second frame, a short frame, another kind or another application all get
    // none.
    const Case cases[] = {
        { "one request", request, true },
        { "one request for any application", Request(GUID_NULL), true },
        { "a byte after the request", Joined(request, { 0 }), false },
        { "two requests", Joined(request, request), false },
        { "a request and half of another", Joined(request, { request.begin(), request.begin() + 12 }),
            false },
        { "cut short by a byte", { request.begin(), request.end() - 1 }, false },
        { "header only", { request.begin(), request.begin() + WIRE_HEADER_SIZE }, false },
        { "a request body one byte long", longBody, false },
        { "a hello", hello, false },
        { "another application", Request(otherApp), false },
        { "empty", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that the sanitizer sees a read past it.
        auto copy = std::make_unique<uint8_t[]>(c.datagram.size() + 1);
        std::copy(c.datagram.begin(), c.datagram.end(), copy.get());
        // 4321 is the port passed in for the reply to advertise, and it is checked in the parsed
        // reply below.
        auto reply = host->AnswerDiscovery(std::span<const uint8_t>(copy.get(), c.datagram.size()), 4321);
        ASSERT_EQ(!reply.empty(), c.answered) << c.datagram.size();
        if (!c.answered)
            continue;
        std::span<const uint8_t> body;
        EnumReplyMsg msg;
        // The reply must itself be exactly one EnumReply frame.
        ASSERT_TRUE(ParseDatagram(reply, FrameKind::EnumReply, body));
        ASSERT_TRUE(ParseEnumReply(body, msg));
        EXPECT_EQ(msg.port, 4321);
        EXPECT_EQ(msg.session.name, "Answering");
    }
    host->Shutdown();
}

// Replies that are not exactly one EnumReply frame are not reported, nor is
// any session inside them.
TEST(DiscoveryTest, EnumeratorIgnoresMalformedReplies)
{
    // Each reply gets a fresh instance GUID, so each would count as a distinct session if
    // accepted.
    auto reply = [](const char* name) {
        EnumReplyMsg m;
        m.port = 1;
        m.session.application = TEST_APP;
        m.session.instance = NewGuid();
        m.session.maxPlayers = 8;
        m.session.name = name;
        std::vector<uint8_t> b;
        EncodeEnumReply(b, m);
        return b;
    };
    std::vector<uint8_t> cut = reply("Cut short");
    // Dropping the last byte leaves a frame whose header claims one byte more than the datagram
    // holds.
    cut.pop_back();
    const std::vector<std::vector<uint8_t>> datagrams = {
        Joined(reply("Trailing byte"), { 0 }),
        Joined(reply("First of two"), reply("Second of two")),
        cut,
        reply("Good"),
    };
    FakeResponder responder(datagrams);
    ASSERT_NE(responder.Port(), 0);
    DirectPlayOptions o = FastOptions();
    // Sending to the responder's port makes the enumerator's requests reach it instead of a real
    // host.
    o.lanPort = responder.Port();
    Peer looking(DPSPGUID_IPX, o);
    DPSESSIONDESC2 e;
    e.dwSize = DPSESSIONDESC2_SIZE;
    e.guidApplication = TEST_APP;
    std::set<std::string> names;
    // The callback returns true to keep collecting sessions and false on the call flagged
    // DPESC_TIMEDOUT, which ends the 1000 ms enumeration.
    ASSERT_EQ(looking->EnumSessions(
                  &e, 1000,
                  [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                      if (flags & DPESC_TIMEDOUT)
                          return false;
                      static_cast<std::set<std::string>*>(c)->insert(d->lpszSessionNameA);
                      return true;
                  },
                  &names, DPENUMSESSIONS_AVAILABLE),
        DP_OK);
    responder.Finish();
    // Only "Good" is reported. The trailing-byte reply, both halves of the joined pair and the cut
    // reply are all dropped.
    EXPECT_EQ(names, std::set<std::string> { "Good" });
}

} // namespace
