// Image lists: small pictures of one size with a transparency mask, drawn by
// list views in front of their rows.
#include "platform/window/controls.h"
#include "platform/window/window_internal.h"

#include <mutex>
#include <unordered_set>

namespace platform::window {

// Every image is stored already scaled to width × height, so drawing indexes the pixels directly.
class ImageList {
public:
    int width = 0;
    int height = 0;
    uint32_t flags = 0;
    // Pixel rows run top to bottom; the alpha byte serves as the mask.
    std::vector<std::vector<uint32_t>> images; // width * height 0xAARRGGBB each
};

namespace {

    // Handles are checked against this set so a stale or foreign pointer is
    // refused instead of used.
    std::mutex g_listsMutex;
    // Every live list, guarded by g_listsMutex. Destroy removes a list from it before freeing it,
    // so a destroyed handle fails the check.
    std::unordered_set<ImageList*> g_lists;

    bool Valid(ImageListHandle list)
    {
        std::lock_guard lock(g_listsMutex);
        return list && g_lists.count(list) != 0;
    }

    // Nearest-neighbour scaling. A 32 × 32 icon into 16 × 16 takes sx = x * 32 / 16, every other
    // source pixel. An icon with no size or too few pixels gives all-zero pixels, which drawing
    // skips as transparent.
    std::vector<uint32_t> Scale(const Icon& icon, int width, int height)
    {
        std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        if (icon.width <= 0 || icon.height <= 0
            || icon.pixels.size() < static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)) {
            return out;
        }
        for (int y = 0; y < height; ++y) {
            int sy = y * icon.height / height;
            for (int x = 0; x < width; ++x) {
                int sx = x * icon.width / width;
                out[static_cast<size_t>(y) * width + x]
                    = icon.pixels[static_cast<size_t>(sy) * icon.width + sx];
            }
        }
        return out;
    }

} // namespace

ImageListHandle ImageListCreate(int width, int height, uint32_t flags, int initial, int grow)
{
    // Sizes outside 1 to 256 give a null handle.
    if (width <= 0 || height <= 0 || width > 256 || height > 256) {
        return nullptr;
    }
    auto* list = new ImageList;
    list->width = width;
    list->height = height;
    list->flags = flags;
    // `initial` only reserves space, clamped to 0 to 1024 images; the list still starts empty.
    list->images.reserve(static_cast<size_t>(std::clamp(initial, 0, 1024)));
    std::lock_guard lock(g_listsMutex);
    g_lists.insert(list);
    return list;
}

int ImageListDestroy(ImageListHandle list)
{
    {
        std::lock_guard lock(g_listsMutex);
        // Erasing under the lock means only the first Destroy of a handle frees it; later calls
        // return WINDOW_ERR_INVALID.
        if (!list || !g_lists.erase(list)) {
            return WINDOW_ERR_INVALID;
        }
    }
    delete list;
    return WINDOW_OK;
}

int ImageListAddIcon(ImageListHandle list, const Icon& icon)
{
    return ImageListReplaceIcon(list, -1, icon);
}

// A negative index appends and returns the new index. An index past the end returns -1 and changes
// nothing.
int ImageListReplaceIcon(ImageListHandle list, int index, const Icon& icon)
{
    if (!Valid(list)) {
        return -1;
    }
    auto pixels = Scale(icon, list->width, list->height);
    if (index < 0) {
        list->images.push_back(std::move(pixels));
        return static_cast<int>(list->images.size()) - 1;
    }
    if (static_cast<size_t>(index) >= list->images.size()) {
        return -1;
    }
    list->images[static_cast<size_t>(index)] = std::move(pixels);
    return index;
}

int ImageListCount(ImageListHandle list)
{
    return Valid(list) ? static_cast<int>(list->images.size()) : 0;
}

int ImageListDraw(ImageListHandle list, int index, Hdc hdc, int x, int y, uint32_t style)
{
    if (!Valid(list) || !hdc || index < 0 || static_cast<size_t>(index) >= list->images.size()) {
        return WINDOW_ERR_INVALID;
    }
    const auto& pixels = list->images[static_cast<size_t>(index)];
    for (int row = 0; row < list->height; ++row) {
        for (int col = 0; col < list->width; ++col) {
            uint32_t p = pixels[static_cast<size_t>(row) * list->width + col];
            // With alpha 128 or more the pixel is drawn; below that the destination shows through.
            if ((p >> 24) >= 128) { // the mask: only opaque pixels are drawn
                hdc->SetPixel(x + col, y + row, gdi::RgbFromPixel(p));
            }
        }
    }
    return WINDOW_OK;
}

} // namespace platform::window
