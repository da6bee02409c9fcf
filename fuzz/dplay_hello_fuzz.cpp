// Fuzzes the host's side of the exchange with a joiner: the input is a
// stream of frames from one connection (hello, then whatever follows). The
// host must answer or close, never crash, and its answers must parse.
#include "fuzz/memory_link.h"
#include "platform/dplay/session_host.h"
#include "platform/dplay/wire.h"

#include <cstddef>
#include <cstdint>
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
        SessionInfo s;
        s.instance = GUID { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } };
        s.maxPlayers = 4;
        s.name = "fuzz";
        loop = Loop::From(EventLoop::Create());
        host = SessionHost::Create(loop, o, s, queue);
        DPID id = 0;
        (void)host->CreateLocalPlayer("local", "local", {}, 0, nullptr, id);
    }
    std::shared_ptr<Loop> loop;
    ReceiveQueue queue;
    std::shared_ptr<SessionHost> host;
};

void CheckAnswers(const std::vector<uint8_t>& written)
{
    bool tooLarge = false;
    SplitFrames(written.data(), written.size(), tooLarge, [](uint16_t kind, std::span<const uint8_t> body) {
        bool ok = true;
        switch (static_cast<FrameKind>(kind)) {
        case FrameKind::Welcome: {
            WelcomeMsg m;
            ok = ParseWelcome(body, m);
            break;
        }
        case FrameKind::PlayerCreated: {
            PlayerMsg m;
            ok = ParsePlayerCreated(body, m);
            break;
        }
        case FrameKind::CreatePlayerResult: {
            CreateResultMsg m;
            ok = ParseCreateResult(body, m);
            break;
        }
        default:
            break;
        }
        if (!ok)
            __builtin_trap(); // the host wrote a frame its own peers cannot read
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture(); // lives for the whole run
    auto link = std::make_shared<MemoryLink>();
    fixture->host->AddLink(link);
    bool tooLarge = false;
    SplitFrames(data, size, tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
        return fixture->host->OnFrame(*link, kind, body);
    });
    fixture->host->OnClosed(*link);
    CheckAnswers(link->Written());
    // Players a fuzz input created are gone with its connection.
    while (fixture->queue.QueuedBytes() > 0 || true) {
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
