// Fuzzes the session protocol's frame splitter and every body parser, the
// serial line's framing and the connection-address parser: whatever the
// bytes, nothing reads outside them and nothing crashes.
#include "platform/dplay/address.h"
#include "platform/dplay/serial_arq.h"
#include "platform/dplay/wire.h"

#include <cstddef>
#include <cstdint>

using namespace platform::dplay;

namespace {

void ParseEveryWay(std::span<const uint8_t> body)
{
    HelloMsg hello;
    (void)ParseHello(body, hello);
    WelcomeMsg welcome;
    (void)ParseWelcome(body, welcome);
    PlayerMsg player;
    (void)ParseCreatePlayer(body, player);
    (void)ParsePlayerCreated(body, player);
    (void)ParsePlayerData(body, player);
    (void)ParsePlayerName(body, player);
    CreateResultMsg result;
    (void)ParseCreateResult(body, result);
    PlayerGoneMsg gone;
    (void)ParsePlayerGone(body, gone);
    SendMsg send;
    if (ParseSend(body, send) && !send.payload.empty()) {
        volatile uint8_t last = send.payload.back();
        (void)last;
    }
    (void)ParseDeliver(body, send);
    HRESULT reason;
    (void)ParseBye(body, reason);
    GUID app;
    (void)ParseEnumRequest(body, app);
    EnumReplyMsg reply;
    (void)ParseEnumReply(body, reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The frame stream, split as the links split it.
    bool tooLarge = false;
    SplitFrames(data, size, tooLarge, [](uint16_t, std::span<const uint8_t> body) {
        ParseEveryWay(body);
        return true;
    });
    // The same bytes as one body.
    ParseEveryWay(std::span<const uint8_t>(data, size));

    // The same bytes as a serial line, fed in two pieces.
    SerialArq arq;
    std::vector<uint8_t> stream;
    size_t half = size / 2;
    arq.OnLineBytes(std::span<const uint8_t>(data, half), stream);
    arq.OnLineBytes(std::span<const uint8_t>(data + half, size - half), stream);
    std::vector<uint8_t> line;
    arq.Poll(0, line);

    // The same bytes as a connection address.
    ProviderAddress address;
    if (size > 0)
        (void)ParseAddress(data, size, address);
    return 0;
}
