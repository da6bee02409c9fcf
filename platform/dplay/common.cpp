// Result names, GUID helpers and the options read from the environment.
#include "platform/dplay/dplay.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include <sys/random.h>

namespace platform::dplay {

// Returns a string literal for each known code, so nothing needs freeing; any other value gets
// "DPERR_?".
const char* ResultName(HRESULT result)
{
    switch (result) {
    case DP_OK:
        return "DP_OK";
    case DPERR_GENERIC:
        return "DPERR_GENERIC";
    case DPERR_INVALIDPARAMS:
        return "DPERR_INVALIDPARAMS";
    case DPERR_INVALIDOBJECT:
        return "DPERR_INVALIDOBJECT";
    case DPERR_INVALIDPLAYER:
        return "DPERR_INVALIDPLAYER";
    case DPERR_INVALIDFLAGS:
        return "DPERR_INVALIDFLAGS";
    case DPERR_BUFFERTOOSMALL:
        return "DPERR_BUFFERTOOSMALL";
    case DPERR_NOMESSAGES:
        return "DPERR_NOMESSAGES";
    case DPERR_CANTADDPLAYER:
        return "DPERR_CANTADDPLAYER";
    case DPERR_CANTCREATEPLAYER:
        return "DPERR_CANTCREATEPLAYER";
    case DPERR_NOCONNECTION:
        return "DPERR_NOCONNECTION";
    case DPERR_SENDTOOBIG:
        return "DPERR_SENDTOOBIG";
    case DPERR_NOSESSIONS:
        return "DPERR_NOSESSIONS";
    case DPERR_CONNECTIONLOST:
        return "DPERR_CONNECTIONLOST";
    case DPERR_SESSIONLOST:
        return "DPERR_SESSIONLOST";
    case DPERR_TIMEOUT:
        return "DPERR_TIMEOUT";
    case DPERR_UNINITIALIZED:
        return "DPERR_UNINITIALIZED";
    case DPERR_ALREADYINITIALIZED:
        return "DPERR_ALREADYINITIALIZED";
    case DPERR_ACCESSDENIED:
        return "DPERR_ACCESSDENIED";
    case DPERR_BUSY:
        return "DPERR_BUSY";
    case DPERR_UNSUPPORTED:
        return "DPERR_UNSUPPORTED";
    case DPERR_NOINTERFACE:
        return "DPERR_NOINTERFACE";
    case DPERR_OUTOFMEMORY:
        return "DPERR_OUTOFMEMORY";
    case DPERR_CANNOTCREATESERVER:
        return "DPERR_CANNOTCREATESERVER";
    case DPERR_INVALIDINTERFACE:
        return "DPERR_INVALIDINTERFACE";
    }
    return "DPERR_?";
}

GUID NewGuid()
{
    // Straight from the kernel each time: a generator kept in the process
    // would be copied into every child it forks, and two hosts forked from
    // one parent would then announce the same session instance.
    uint64_t words[2] = {};
    // The kernel's random bytes go straight into the two 64-bit words.
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    size_t have = 0;
    while (have < sizeof words) {
        // getrandom may return fewer bytes than asked, so the loop resumes at the offset reached;
        // an error or a zero return stops it.
        ssize_t n = ::getrandom(bytes + have, sizeof words - have, 0);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    // When the kernel falls short, std::random_device replaces all 128 bits, not only the missing
    // part, with two draws for each word.
    if (have < sizeof words) {
        std::random_device device;
        words[0] = (static_cast<uint64_t>(device()) << 32) ^ device();
        words[1] = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    uint64_t a = words[0];
    uint64_t b = words[1];
    GUID g;
    g.Data1 = static_cast<uint32_t>(a);
    g.Data2 = static_cast<uint16_t>(a >> 32);
    // Sets the version nibble to 4, as random (version 4) UUIDs carry.
    g.Data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    // Sets the top two bits of Data4[0] to 10, the RFC 4122 variant.
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

std::string GuidToString(const GUID& g)
{
    // The braced form is 38 characters, so 40 leaves room for the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
        g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
        g.Data4[7]);
    return text;
}

namespace {

    // A positive number from the environment, or `fallback`.
    uint32_t EnvNumber(const char* name, uint32_t fallback, uint32_t max, bool allowZero = false)
    {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0')
            return fallback;
        char* end = nullptr;
        unsigned long n = std::strtoul(v, &end, 10);
        // Text after the digits, zero unless allowZero is set, or a value over `max` all give the
        // fallback. A negative entry wraps to a large unsigned value, which exceeds `max`.
        if (*end != '\0' || (n == 0 && !allowZero) || n > max)
            return fallback;
        return static_cast<uint32_t>(n);
    }

    std::string EnvText(const char* name, const std::string& fallback)
    {
        const char* v = std::getenv(name);
        // A variable set to the empty string counts as unset.
        return v != nullptr && *v != '\0' ? std::string(v) : fallback;
    }

} // namespace

DirectPlayOptions DefaultOptions()
{
    DirectPlayOptions o;
    o.keepAliveMs = EnvNumber("ORBWEAVE_DPLAY_KEEPALIVE_MS", o.keepAliveMs, 600000);
    o.timeoutMs = EnvNumber("ORBWEAVE_DPLAY_TIMEOUT_MS", o.timeoutMs, 3600000);
    // Keeps the timeout above the keep-alive interval: a keep-alive of 5000 with a timeout of 4000
    // becomes 10000. The keep-alive limit of 600000 keeps the doubling well within 32 bits.
    if (o.timeoutMs <= o.keepAliveMs)
        o.timeoutMs = o.keepAliveMs * 2;
    o.enumTimeoutMs = EnvNumber("ORBWEAVE_DPLAY_ENUM_MS", o.enumTimeoutMs, 600000);
    o.bindAddress = EnvText("ORBWEAVE_DPLAY_BIND", o.bindAddress);
    // Ports accept 0, unlike the time settings above; the limit 65535 makes the cast to 16 bits
    // lossless.
    o.tcpPort = static_cast<uint16_t>(EnvNumber("ORBWEAVE_DPLAY_PORT", o.tcpPort, 65535, true));
    o.lanPort = static_cast<uint16_t>(EnvNumber("ORBWEAVE_LAN_PORT", o.lanPort, 65535, true));
    o.lanBroadcast = EnvText("ORBWEAVE_LAN_BROADCAST", o.lanBroadcast);
    o.serialDevice = EnvText("ORBWEAVE_MODEM_DEVICE", o.serialDevice);
    return o;
}

} // namespace platform::dplay
