// PNG previews through stb_image_write (RGBA byte order).
// Static linkage: several programs and tests each carry their own copy of the writer.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "app/theme/preview.h"

#include "app/theme/program_palette.h"

#include <vector>

namespace theme {

bool WritePreview(const IndexedImage& image, const std::filesystem::path& path, int scale)
{
    const PaletteColours& palette = ProgramPaletteColours();
    const int w = image.width * scale, h = image.height * scale;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb8& c = palette[image.At(x / scale, y / scale)];
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

} // namespace theme
