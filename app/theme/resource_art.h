// The program's small resources drawn by the same code as the theme: the ten
// 16 x 16 list icons (4-bit colour with a mask) and the idle cursor. They are
// compiled into the agent, so the generator writes them as C++ data files
// (agent/resources/icons_data.inc and cursor_data.inc) that are kept in the
// source tree; a test checks the kept files match what this code draws.
#pragma once

#include <string>

namespace theme {

// The text of icons_data.inc: the 16-colour table and, for each icon in badge
// order (0 no badge, 1..8 the badges, 9 the connection type), 16 rows of 16
// characters: a hex digit is a colour index, '.' lets the background show.
std::string ListIconsSource();

// The text of cursor_data.inc: the idle cursor, 32 x 32, in the same form,
// with its hot spot.
std::string IdleCursorSource();

} // namespace theme
