// A partner's game folder, laid out as the game and its installer would: the
// settings pointing at the lobby server, the two text files, the theme, the
// screen-name record and the face picture. A second start reuses the folder:
// the settings and text files are ours and are written again, everything the
// agent keeps there (messages, badges, options) stays.
#pragma once

#include "app/partners/characters.h"

#include <cstdint>
#include <string>

namespace partners {

struct FolderPlan {
    std::string folder; // ROOT/<name>
    std::string server;
    uint16_t port = 0;
    std::string dataDir; // Orbweave.txt and MP_UIstrings.txt come from here
    std::string themeProgram; // orbweave-theme; empty: no theme is written
};

// Lays out the folder for `character`. 0 on success; 1 with a one-line
// reason in `error`.
[[nodiscard]] int PrepareGameFolder(const FolderPlan& plan, const Character& character, std::string& error);

// The 64 x 64 face picture of `character`, as a BMP file in the program palette.
[[nodiscard]] std::string FacePictureBytes(const Character& character);

} // namespace partners
