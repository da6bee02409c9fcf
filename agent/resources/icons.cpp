// The list icons, decoded once from their compiled-in rows.
#include "agent/resources/icons.h"

#include <string_view>

namespace agent::resources {

namespace {

#include "agent/resources/icons_data.inc"

    // Fills an image from rows of hex digits ('.' = background).
    IconImage Decode(const uint32_t (&colours)[16], const char* const* rows, int32_t size)
    {
        IconImage image;
        image.width = size;
        image.height = size;
        for (size_t i = 0; i < 16; ++i)
            image.colours[i] = colours[i];
        // Every pixel starts as colour 0 with its mask set, so any cell that no hex digit reaches,
        // including cells past the end of a short row, stays background.
        image.indices.assign(size_t(size) * size_t(size), 0);
        image.mask.assign(size_t(size) * size_t(size), 1);
        for (int32_t y = 0; y < size; ++y) {
            std::string_view row(rows[y]);
            // A row shorter than size leaves its remaining cells masked, and characters beyond
            // size are never read.
            for (int32_t x = 0; x < size && size_t(x) < row.size(); ++x) {
                char c = row[size_t(x)];
                // Only '0'-'9' and lowercase 'a'-'f' count: 'c' gives 12, while '.', 'C' or any
                // other character gives -1 and leaves the cell as background.
                int value = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
                if (value < 0)
                    continue;
                image.indices[size_t(y) * size_t(size) + size_t(x)] = uint8_t(value);
                image.mask[size_t(y) * size_t(size) + size_t(x)] = 0;
            }
        }
        return image;
    }

    const std::array<IconImage, 10>& Icons()
    {
        // Decoded once, on the first call, and C++ runs this initialiser a single time even when
        // first calls come from several threads.
        static const std::array<IconImage, 10> icons = [] {
            std::array<IconImage, 10> all;
            for (size_t i = 0; i < all.size(); ++i)
                all[i] = Decode(ICON_COLOURS, ICON_ROWS[i], ICON_SIZE);
            return all;
        }();
        return icons;
    }

} // namespace

std::vector<uint32_t> IconImage::ToArgb() const
{
    std::vector<uint32_t> pixels(indices.size(), 0);
    for (size_t i = 0; i < indices.size(); ++i)
        if (!mask[i])
            pixels[i] = 0xFF000000u | colours[indices[i] & 15];
    return pixels;
}

const IconImage* LoadIconResource(uint16_t resourceId)
{
    // A number's position in BADGE_ICON_RESOURCES is its position in the decoded array, so 149
    // gives the icon from ICON_ROWS[0], and an unlisted number such as 141 gives null.
    for (size_t badge = 0; badge < BADGE_ICON_RESOURCES.size(); ++badge)
        if (BADGE_ICON_RESOURCES[badge] == resourceId)
            return &Icons()[badge];
    return nullptr;
}

} // namespace agent::resources
