// The two picture drawing routines. They draw straight from the packed picture
// held in memory; only the masked draw uses a temporary bitmap.
#include "agent/graphics/paint.h"

namespace agent::graphics {

using platform::gdi::DeviceContext;
using platform::gdi::Palette;
using platform::gdi::Rect;

int PaintPicture(DeviceContext& dc, const Rect& destination, const Picture* picture, const Rect& source,
    const std::shared_ptr<const Palette>& palette)
{
    if (!picture)
        return 0;
    const int32_t width = destination.Width();
    const int32_t height = destination.Height();
    if (width == source.Width() && height == source.Height()) {
        // The 1:1 copy: from the picture decoded once (a window's background
        // is drawn whole on every paint), a copy of rows of pixels.
        if (width <= 0 || height <= 0)
            return 0;
        if (std::shared_ptr<const platform::gdi::Surface> decoded = picture->Decoded(palette)) {
            // Only read: the context is the way to the drawing layer's
            // clipped copy, which never writes its source.
            DeviceContext from(std::const_pointer_cast<platform::gdi::Surface>(decoded));
            dc.Blit(destination.left, destination.top, width, height, from, source.left, source.top,
                platform::gdi::RasterOp::Copy);
            return picture->RowCount();
        }
    }
    const platform::gdi::Dib dib = picture->AsDib();

    std::shared_ptr<const Palette> previous;
    if (palette)
        previous = dc.SelectPalette(palette, true);
    dc.SetStretchMode(platform::gdi::StretchMode::ColourOnColour);

    int drawn;
    if (width == source.Width() && height == source.Height()) {
        // The 1:1 copy counts its source row from the bottom of a bottom-up
        // picture, so the top-left source rectangle is turned around here.
        const int32_t rows = picture->RowCount();
        const int32_t sourceY = picture->IsBottomUp() ? rows - source.top - height : source.top;
        drawn = dc.DrawDib(destination.left, destination.top, width, height, source.left, sourceY, 0,
            static_cast<uint16_t>(rows), dib);
    } else {
        // The stretch takes the source rectangle unchanged (bottom-up origin).
        drawn = dc.StretchDib(destination.left, destination.top, width, height, source.left, source.top,
            source.Width(), source.Height(), dib, platform::gdi::RasterOp::Copy);
    }

    if (palette)
        dc.SelectPalette(previous, true);
    return drawn;
}

int PaintMaskedPicture(DeviceContext& dc, int32_t x, int32_t y, int32_t width, int32_t height,
    const Picture* picture, const std::shared_ptr<const Palette>& palette)
{
    // Without a picture the AND pass would black out the target: draw nothing.
    if (!picture || width <= 0 || height <= 0)
        return 0;
    auto memory = DeviceContext::CreateCompatible(&dc);
    auto bitmap = DeviceContext::CreateCompatibleBitmap(&dc, width, height);
    if (!memory || !bitmap)
        return 0;
    memory->SelectBitmap(bitmap);

    const Rect whole { 0, 0, width, height };
    PaintPicture(*memory, whole, picture, Rect { width, 0, 2 * width, height }, palette);
    dc.Blit(x, y, width, height, *memory, 0, 0, platform::gdi::RasterOp::And);
    PaintPicture(*memory, whole, picture, Rect { 0, 0, width, height }, palette);
    dc.Blit(x, y, width, height, *memory, 0, 0, platform::gdi::RasterOp::Or);
    return 1;
}

} // namespace agent::graphics
