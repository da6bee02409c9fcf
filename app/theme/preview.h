// PNG previews of the generated pictures, for looking at the artwork.
#pragma once

#include "app/theme/encode.h"

#include <filesystem>

namespace theme {

// Writes the picture as the agent shows it (palette colours), scaled up by an
// integer factor. False when the file cannot be written.
bool WritePreview(const IndexedImage& image, const std::filesystem::path& path, int scale = 1);

} // namespace theme
