// Choosing the display backend at start, and the screen size setting of the
// headless one.
#include "platform/display/display.h"

#include "platform/kernel/threads.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::display {

namespace {

    // The size used whenever ORBWEAVE_SCREEN is missing or malformed; CreateHeadlessBackend also
    // gets it through ParseScreenSize(nullptr) when handed a size out of range.
    constexpr Size DEFAULT_SCREEN { 1024, 768 };

    // A side is 1 to 5 decimal digits, nothing else (no sign, no spaces).
    bool ParseSide(std::string_view text, int& out)
    {
        // At most five digits keeps from_chars from overflowing an int. The digit loop also
        // rejects a leading minus, which from_chars would accept.
        if (text.empty() || text.size() > 5)
            return false;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
        }
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The range is 1 to DISPLAY_MAX_SIDE, so "0" and "9000" both fail.
        if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > DISPLAY_MAX_SIDE)
            return false;
        out = value;
        return true;
    }

    bool IsSet(const char* name)
    {
        const char* value = std::getenv(name);
        return value && *value;
    }

} // namespace

Size ParseScreenSize(const char* text)
{
    if (!text)
        return DEFAULT_SCREEN;
    std::string_view value(text);
    // The first 'x' or 'X' splits the text: "800x600" gives 800 by 600. "800x600x2" leaves "600x2"
    // as the height, which fails the digit check.
    size_t cross = value.find_first_of("xX");
    if (cross == std::string_view::npos)
        return DEFAULT_SCREEN;
    Size size;
    // Both sides must parse. One bad side gives the whole default, never a mix of parsed and
    // default sides.
    if (!ParseSide(value.substr(0, cross), size.width) || !ParseSide(value.substr(cross + 1), size.height))
        return DEFAULT_SCREEN;
    return size;
}

std::unique_ptr<Backend> CreateBackend()
{
    const char* choice = std::getenv("ORBWEAVE_DISPLAY");
    std::string_view wanted = choice ? choice : "";
    // The size is parsed even when SDL is wanted, because a failed SDL start still ends headless.
    Size headlessScreen = ParseScreenSize(std::getenv("ORBWEAVE_SCREEN"));
    if (wanted == "headless")
        return CreateHeadlessBackend(headlessScreen);

    // Any other value of ORBWEAVE_DISPLAY, including none or an unknown one, means automatic
    // choice. Forcing "sdl" skips the DISPLAY checks and accepts SDL's virtual drivers.
    bool forced = wanted == "sdl";
    if (forced || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
        if (auto sdl = CreateSdlBackend(forced))
            return sdl;
        kernel::DebuggerOutput("display: no usable display, running headless");
    }
    return CreateHeadlessBackend(headlessScreen);
}

} // namespace platform::display
