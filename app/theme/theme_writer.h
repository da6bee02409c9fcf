// Writes the default theme into a run directory: the 26 pictures under
// "OrbWeave/Default" (badges in its "Badges" folder), the eight sounds under
// "OrbWeave/Sounds" and the default face picture "playface/Default.pic".
// Existing folders are used whatever the case of their names, as the agent
// finds them; other files in the run directory are left alone.
#pragma once

#include <filesystem>
#include <string>

namespace theme {

struct WriteOptions {
    std::filesystem::path runDirectory;
    // When not empty: PNG previews of every picture (as the agent will show
    // them, in 256 colours) and a few composed views go here.
    std::filesystem::path previewDirectory;
};

// 0 on success; non-zero with `error` set when a folder or file cannot be
// written (each file is written whole under a temporary name and renamed,
// so a failure never leaves a half-written picture behind).
int WriteTheme(const WriteOptions& options, std::string& error);

} // namespace theme
