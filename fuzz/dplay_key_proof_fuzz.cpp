// Fuzzes the key proof: the frame parsers on the raw input, and the host's
// side of a join that must be proven. The first byte chooses whether the
// harness answers the host's challenge with a good proof (so the frames
// after it reach a proven connection) or leaves the proof to the input; the
// rest is a stream of frames from the joiner after its join Hello. The host
// must answer or close, never crash, and never join a connection whose proof
// the input forged.
#include "platform/dplay/identity.h"
#include "fuzz/memory_link.h"
#include "platform/dplay/session_host.h"
#include "platform/dplay/wire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

using namespace platform::dplay;

namespace {

using fuzz_support::MemoryLink;

struct Fixture {
    Fixture()
    {
        DirectPlayOptions o;
        o.keepAliveMs = 60000;
        o.timeoutMs = 120000;
        o.requireKeyProof = true;
        o.nameFor = [](DPID, std::span<const uint8_t> key, const std::string& name) {
            return key.size() == IDENTITY_PUBLIC_KEY_SIZE ? name : std::string("unproven");
        };
        s.instance = GUID { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } };
        s.maxPlayers = 4;
        s.name = "fuzz";
        loop = Loop::From(EventLoop::Create());
        host = SessionHost::Create(loop, o, s, queue);
        identity = MakeIdentity();
    }
    SessionInfo s;
    std::shared_ptr<Loop> loop;
    ReceiveQueue queue;
    std::shared_ptr<SessionHost> host;
    Identity identity;
};

// The challenge the host wrote after its Welcome, if any.
bool FindChallenge(const std::vector<uint8_t>& written, Challenge& out)
{
    bool found = false;
    bool tooLarge = false;
    SplitFrames(written.data(), written.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
        if (kind == static_cast<uint16_t>(FrameKind::KeyChallenge))
            found = ParseKeyChallenge(body, out);
        return !found;
    });
    return found;
}

bool Joined(const std::vector<uint8_t>& written)
{
    bool joined = false;
    bool tooLarge = false;
    SplitFrames(written.data(), written.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t>) {
        joined = joined || kind == static_cast<uint16_t>(FrameKind::JoinComplete);
        return true;
    });
    return joined;
}

void CheckParsers(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> body(data, size);
    KeyProofMsg proof;
    if (ParseKeyProof(body, proof)) {
        std::vector<uint8_t> again;
        EncodeKeyProof(again, proof);
        if (again.size() != WIRE_HEADER_SIZE + size
            || std::memcmp(again.data() + WIRE_HEADER_SIZE, data, size) != 0)
            __builtin_trap(); // what parsed does not encode back to itself
    }
    Challenge challenge;
    if (ParseKeyChallenge(body, challenge) && size != KEY_CHALLENGE_SIZE)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckParsers(data, size);
    if (size == 0)
        return 0;
    static Fixture* fixture = new Fixture(); // lives for the whole run
    bool prove = (data[0] & 1) != 0;
    auto link = std::make_shared<MemoryLink>();
    fixture->host->AddLink(link);
    std::vector<uint8_t> hello;
    EncodeHello(hello, HelloMsg {});
    bool tooLarge = false;
    bool open = true;
    SplitFrames(hello.data(), hello.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
        return open = fixture->host->OnFrame(*link, kind, body);
    });
    Challenge challenge;
    if (!FindChallenge(link->Written(), challenge))
        __builtin_trap(); // a host that asks for proofs always challenges a join
    if (prove) {
        KeyProofMsg proof;
        proof.publicKey = fixture->identity.publicKey;
        proof.signature = SignKeyProof(fixture->identity, challenge, fixture->s.instance);
        std::vector<uint8_t> frame;
        EncodeKeyProof(frame, proof);
        SplitFrames(frame.data(), frame.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
            return open = fixture->host->OnFrame(*link, kind, body);
        });
        if (!open || !Joined(link->Written()))
            __builtin_trap(); // a good proof was refused
    }
    SplitFrames(data + 1, size - 1, tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
        return fixture->host->OnFrame(*link, kind, body);
    });
    if (!prove && Joined(link->Written()))
        __builtin_trap(); // joined on a proof the input made without the key
    fixture->host->OnClosed(*link);
    for (;;) {
        DPID from, to;
        uint8_t buffer[64];
        uint32_t n = sizeof buffer;
        HRESULT r = fixture->queue.Take(&from, &to, DPRECEIVE_ALL, buffer, &n);
        if (r == DPERR_NOMESSAGES)
            break;
        if (r == DPERR_BUFFERTOOSMALL) {
            std::vector<uint64_t> big((n + 7) / 8);
            (void)fixture->queue.Take(&from, &to, DPRECEIVE_ALL, big.data(), &n);
        }
    }
    return 0;
}
