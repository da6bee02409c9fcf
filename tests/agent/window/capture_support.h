// What the picture-taking tests share. They run only when asked:
// ORBWEAVE_CAPTURE_RUN names a run folder with a theme, which they work in,
// and ORBWEAVE_CAPTURE_OUT the folder the PNGs go to (docs/screenshots/capture.sh).
#pragma once

#include "platform/display/display.h"
#include "platform/window/window.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace agent::test {

constexpr const char* CAPTURE_NOT_ASKED
    = "set ORBWEAVE_CAPTURE_RUN and ORBWEAVE_CAPTURE_OUT to write the pictures";

// The part of `screen` inside `rect`.
inline platform::display::Image CropScreen(
    const platform::display::Image& screen, const platform::window::Rect& rect)
{
    platform::display::Image part;
    part.width = rect.Width();
    part.height = rect.Height();
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            part.pixels.push_back(screen.At(x, y));
    return part;
}

inline bool WritePng(const std::filesystem::path& path, const platform::display::Image& image)
{
    std::vector<uint8_t> png = platform::display::EncodePng(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return !png.empty() && out.good();
}

// Works inside the run folder the environment names, and returns.
class CaptureFolders {
public:
    // False, with nothing changed, when no capture was asked for.
    bool Enter()
    {
        const char* run = std::getenv("ORBWEAVE_CAPTURE_RUN");
        const char* out = std::getenv("ORBWEAVE_CAPTURE_OUT");
        if (!run || !out || !*run || !*out)
            return false;
        m_out = std::filesystem::absolute(out);
        m_saved = std::filesystem::current_path();
        std::filesystem::current_path(run);
        return true;
    }
    bool Entered() const { return !m_saved.empty(); }
    void Leave()
    {
        if (Entered())
            std::filesystem::current_path(m_saved);
    }
    const std::filesystem::path& Out() const { return m_out; }

private:
    std::filesystem::path m_out;
    std::filesystem::path m_saved;
};

} // namespace agent::test
