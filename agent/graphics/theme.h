// The theme: the 26 pictures every window draws from, loaded once from
// "OrbWeave\<theme>\<file>" when the agent window is created, and the program
// palette built from picture 0. The slots are shared by all threads that paint
// (the main thread and the threads that run modal dialogs), so they are handed
// out as shared pointers under a lock: a picture stays valid while anyone
// draws it, even if the theme were loaded again.
#pragma once

#include "agent/graphics/picture.h"
#include "protocol/theme_files/theme_files.h"
#include "platform/gdi/gdi.h"

#include <array>
#include <memory>
#include <string_view>

namespace agent::graphics {

// Loads the 26 pictures of the theme into their slots (a slot stays empty when
// its file is missing or damaged) and builds the program palette from picture
// 0. When no palette can be built, logs "Things are going to look rather ugly
// in 8-bit!" and the windows draw without one.
void LoadTheme(std::string_view themeName);

// Empties every slot and drops the program palette.
void UnloadTheme();

// The picture in a slot; null when the slot is empty or the index is not a slot.
std::shared_ptr<const Picture> ThemePicture(int slot);

// The program palette; null when none could be built.
std::shared_ptr<const platform::gdi::Palette> ProgramPalette();

} // namespace agent::graphics
