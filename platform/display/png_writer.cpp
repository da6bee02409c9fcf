// PNG encoding of captures (automation snapshots, test evidence).
#include "platform/display/display.h"

// Static linkage: several programs and tests each carry their own copy of the writer.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace platform::display {

namespace {

    void AppendBytes(void* context, void* data, int size)
    {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    }

} // namespace

std::vector<uint8_t> EncodePng(const Image& image)
{
    if (image.IsEmpty() || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return {};
    // stb wants bytes in R, G, B order; our pixels are 0x00RRGGBB words.
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t p = image.pixels[i];
        rgb[i * 3] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(AppendBytes, &png, image.width, image.height, 3, rgb.data(), image.width * 3))
        return {};
    return png;
}

} // namespace platform::display
