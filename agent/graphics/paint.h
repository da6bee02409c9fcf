// Drawing theme pictures: a rectangle of a picture into a rectangle of a
// device context (1:1 or stretched), and a picture drawn through its mask.
// Every window of the agent paints itself with these two routines.
#pragma once

#include "agent/graphics/picture.h"
#include "platform/gdi/gdi.h"

#include <memory>

namespace agent::graphics {

// Draws the `source` rectangle of `picture` (picture coordinates, origin at
// its top left corner) into the `destination` rectangle of `dc`, with
// `palette` (may be null) selected as a background palette while drawing.
// Equal sizes copy 1:1; other sizes stretch, dropping rows and columns, with
// the source rectangle counted from the picture's bottom row for bottom-up
// pictures (the convention the alert strips' frame rectangles rely on).
// Returns the drawing layer's scan-line count, 0 when nothing was drawn
// (null picture, empty rectangle).
int PaintPicture(platform::gdi::DeviceContext& dc, const platform::gdi::Rect& destination,
    const Picture* picture, const platform::gdi::Rect& source,
    const std::shared_ptr<const platform::gdi::Palette>& palette);

// Draws a picture that is twice as wide as drawn (left half the image, right
// half the mask) at x, y: the mask half is combined with the target by AND,
// then the image half by OR, through one off-screen bitmap of the drawn size.
// The mask is white where the target shows through and black under the
// image; the image is black outside its shape. Returns 1 on success; 0 when
// nothing was drawn (null picture, a size that is not positive, or the
// off-screen bitmap could not be made).
int PaintMaskedPicture(platform::gdi::DeviceContext& dc, int32_t x, int32_t y, int32_t width, int32_t height,
    const Picture* picture, const std::shared_ptr<const platform::gdi::Palette>& palette);

} // namespace agent::graphics
