// Translation of SDL key codes to the program's virtual-key numbering.
#pragma once

#include <cstdint>

namespace platform::display {

// The virtual-key code of an SDL key code (SDL_Keycode's value); 0 for keys
// the program has no code for.
[[nodiscard]] uint16_t VirtualKeyFromSdl(int32_t sdlKeycode);
// The control character a key produces besides its key code (Enter 0x0D,
// Escape 0x1B, Tab 0x09, Backspace 0x08); 0 for other keys.
[[nodiscard]] uint32_t ControlCharacterOf(uint16_t virtualKey);

} // namespace platform::display
