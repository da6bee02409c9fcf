// The theme's picture slots and the program palette, loaded once when the
// agent window is created and kept for the whole run.
#include "agent/graphics/theme.h"

#include "agent/state/debug_log.h"
#include "agent/graphics/palette.h"

#include <mutex>
#include <string>

namespace agent::graphics {

namespace {

    constexpr const char* LOG_SOURCE = "WdlImage";

    // Guards the slots and the palette: windows on several threads read them.
    std::mutex s_themeLock;
    std::array<std::shared_ptr<const Picture>, PICTURE_SLOT_COUNT> s_pictures;
    std::shared_ptr<const platform::gdi::Palette> s_palette;

} // namespace

void LoadTheme(std::string_view themeName)
{
    // Files are read without the lock held; the slots change in one step.
    std::array<std::shared_ptr<const Picture>, PICTURE_SLOT_COUNT> pictures;
    for (int i = 0; i < PICTURE_SLOT_COUNT; ++i) {
        std::string path = "OrbWeave\\" + std::string(themeName) + "\\" + PICTURE_FILES[size_t(i)];
        pictures[size_t(i)] = LoadPicture(path);
    }
    auto palette = BuildPalette(pictures[PICTURE_LOBBY_BACKGROUND].get());
    if (!palette)
        core::WriteDebugString(
            "Things are going to look rather ugly in 8-bit!", core::LOG_ERROR, LOG_SOURCE, __LINE__);

    std::lock_guard lock(s_themeLock);
    s_pictures = std::move(pictures);
    s_palette = std::move(palette);
}

void UnloadTheme()
{
    std::lock_guard lock(s_themeLock);
    for (auto& picture : s_pictures)
        picture.reset();
    s_palette.reset();
}

std::shared_ptr<const Picture> ThemePicture(int slot)
{
    if (slot < 0 || slot >= PICTURE_SLOT_COUNT)
        return nullptr;
    std::lock_guard lock(s_themeLock);
    return s_pictures[size_t(slot)];
}

std::shared_ptr<const platform::gdi::Palette> ProgramPalette()
{
    std::lock_guard lock(s_themeLock);
    return s_palette;
}

} // namespace agent::graphics
