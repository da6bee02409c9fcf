// Fuzzes local-network discovery: the input is one datagram, as a host's
// responder and an enumerator receive it. The host answers only a datagram
// that is exactly one EnumRequest, and then with exactly one EnumReply its
// enumerators can read; nothing reads outside the datagram.
#include "platform/dplay/session_host.h"
#include "platform/dplay/wire.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace platform::dplay;

namespace {

struct Fixture {
    Fixture()
    {
        SessionInfo s;
        s.instance = GUID { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } };
        s.maxPlayers = 4;
        s.name = "fuzz";
        host = SessionHost::Create(Loop::From(EventLoop::Create()), DirectPlayOptions {}, s, queue);
    }
    ReceiveQueue queue;
    std::shared_ptr<SessionHost> host;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture(); // lives for the whole run
    // An exact-size copy, so that a read past the datagram is seen.
    auto datagram = std::make_unique<uint8_t[]>(size);
    std::copy(data, data + size, datagram.get());
    std::span<const uint8_t> input(datagram.get(), size);

    // The host's side.
    std::span<const uint8_t> body;
    GUID application;
    bool oneRequest
        = ParseDatagram(input, FrameKind::EnumRequest, body) && ParseEnumRequest(body, application);
    std::vector<uint8_t> reply = fixture->host->AnswerDiscovery(input, 4321);
    if (!reply.empty()) {
        EnumReplyMsg msg;
        std::span<const uint8_t> replyBody;
        if (!oneRequest || !ParseDatagram(reply, FrameKind::EnumReply, replyBody)
            || !ParseEnumReply(replyBody, msg) || msg.port != 4321)
            __builtin_trap(); // answered what it should ignore, or answered unreadably
    }

    // The enumerator's side.
    EnumReplyMsg found;
    if (ParseDatagram(input, FrameKind::EnumReply, body))
        (void)ParseEnumReply(body, found);
    return 0;
}
