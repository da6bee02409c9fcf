// Feeds arbitrary bytes to the theme picture reader as a whole BMP file; an
// accepted picture is then drawn onto a small surface every way the windows
// draw pictures (1:1, stretched, masked) and turned into a palette, so that a
// header the reader wrongly trusts shows up as an out-of-bounds read.
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/picture.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::gdi::Rect;
    auto picture = agent::graphics::ParseBmpFile(std::span<const uint8_t>(data, size));
    if (!picture)
        return 0;
    auto palette = agent::graphics::BuildPalette(picture.get());
    auto surface = platform::gdi::Surface::Create(16, 16);
    platform::gdi::DeviceContext dc(surface);
    const int32_t w = picture->Width();
    const int32_t h = picture->RowCount();
    // 1:1 from the top left and from an offset that runs past the picture.
    agent::graphics::PaintPicture(dc, Rect { 0, 0, 8, 8 }, picture.get(), Rect { 0, 0, 8, 8 }, palette);
    agent::graphics::PaintPicture(
        dc, Rect { 2, 2, 14, 14 }, picture.get(), Rect { w - 3, h - 3, w + 9, h + 9 }, palette);
    // Stretched over the whole surface, and a frame-sized slice as the alert strips take it.
    agent::graphics::PaintPicture(dc, Rect { 0, 0, 16, 16 }, picture.get(), Rect { 0, 0, w, h }, palette);
    agent::graphics::PaintPicture(dc, Rect { 1, 1, 10, 4 }, picture.get(), Rect { 0, 7, w, 14 }, nullptr);
    agent::graphics::PaintMaskedPicture(dc, 3, 3, (w + 1) / 2, h, picture.get(), palette);
    return 0;
}
