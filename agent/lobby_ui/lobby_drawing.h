// The owner-drawn buttons of the lobby window and the filter panel: command
// button faces, the close box and the small on/off toggles, all cut from the
// theme's button skin (WardlingButtons.bmp). The callers hand over the draw
// record of their draw-item message after selecting and realising the
// program palette in its device context.
#pragma once

#include "agent/state/text_table.h"
#include "platform/gdi/gdi.h"
#include "platform/window/controls.h"

#include <array>
#include <cstdint>

namespace agent::ui {

using platform::window::DrawItemStruct;

// A command button face: its normal picture at (x, y) of the skin, then the
// focused, pressed and disabled pictures below it, each w x h.
struct ButtonFace {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
constexpr int BUTTON_FACE_COUNT = 15;
// Face 7 has no picture and draws nothing (width 0).
constexpr std::array<ButtonFace, BUTTON_FACE_COUNT> BUTTON_FACES { {
    { 0, 96, 86, 22 }, // 0 message
    { 86, 96, 86, 22 }, // 1 register
    { 172, 96, 86, 22 }, // 2 friend
    { 258, 96, 86, 22 }, // 3 filter
    { 0, 184, 86, 22 }, // 4 information
    { 86, 184, 86, 22 }, // 5 chat
    { 172, 184, 86, 22 }, // 6 mute
    { 0, 0, 0, 0 }, // 7 none
    { 172, 0, 77, 24 }, // 8 delete
    { 249, 0, 77, 24 }, // 9 purge
    { 326, 0, 77, 24 }, // 10 preferences
    { 0, 0, 89, 21 }, // 11 unregister
    { 89, 0, 83, 22 }, // 12 connect (not connected)
    { 89, 0, 83, 22 }, // 13 disconnect (connected): same picture, other caption
    { 258, 184, 86, 22 }, // 14 refresh
} };

// The four pictures of a face, stacked downwards in this order.
enum class FacePicture : int32_t { Normal = 0, Focused = 1, Pressed = 2, Disabled = 3 };
// Skin rectangle of one picture of a face; empty for face 7 and unknown faces.
[[nodiscard]] platform::gdi::Rect FaceSourceRect(int face, FacePicture picture);

// Caption colours: normal and disabled.
constexpr platform::gdi::ColourRef CAPTION_COLOUR = platform::gdi::Rgb(18, 18, 18);
constexpr platform::gdi::ColourRef CAPTION_DISABLED_COLOUR = platform::gdi::Rgb(60, 60, 60);
// A pressed button's caption moves this far (left, down).
constexpr int32_t CAPTION_PRESS_DX = -3;
constexpr int32_t CAPTION_PRESS_DY = 2;

// Close box: 16 x 15 pictures in one row at y 96.
constexpr int32_t CLOSE_BOX_WIDTH = 16;
constexpr int32_t CLOSE_BOX_HEIGHT = 15;
constexpr int32_t CLOSE_BOX_Y = 96;
constexpr int32_t CLOSE_BOX_NORMAL_X = 344;
constexpr int32_t CLOSE_BOX_FOCUSED_X = 360;
constexpr int32_t CLOSE_BOX_PRESSED_X = 377;

// Toggles: 17 x 15 pictures side by side in the toggle's row.
constexpr int32_t TOGGLE_WIDTH = 17;
constexpr int32_t TOGGLE_HEIGHT = 15;
enum class TogglePicture : int32_t { Off = 344, On = 361, Pressed = 378, Disabled = 395 };

// Which word a toggle shows.
enum class ToggleWord { StatusFlags, FilterFlags };
struct ToggleSpec {
    ToggleWord word = ToggleWord::StatusFlags;
    uint32_t bit = 0;
    int32_t rowY = 0;
};
constexpr int TOGGLE_COUNT = 11;
// 0..2 the lobby's status toggles 1137..1139, 3..10 the filter panel's 1155..1162.
constexpr std::array<ToggleSpec, TOGGLE_COUNT> TOGGLES { {
    { ToggleWord::StatusFlags, 0x02, 111 },
    { ToggleWord::StatusFlags, 0x04, 126 },
    { ToggleWord::StatusFlags, 0x08, 141 },
    { ToggleWord::FilterFlags, 0x01, 111 },
    { ToggleWord::FilterFlags, 0x02, 111 },
    { ToggleWord::FilterFlags, 0x04, 141 },
    { ToggleWord::FilterFlags, 0x08, 156 },
    { ToggleWord::FilterFlags, 0x10, 171 },
    { ToggleWord::FilterFlags, 0x20, 186 },
    { ToggleWord::FilterFlags, 0x40, 201 },
    { ToggleWord::FilterFlags, 0x80, 216 },
} };
// Skin rectangle of one picture of toggle n; empty for n outside 0..10.
[[nodiscard]] platform::gdi::Rect ToggleSourceRect(int toggle, TogglePicture picture);

// The picture a button face shows for a draw record (also what decides the
// caption's colour and offset).
[[nodiscard]] FacePicture FacePictureFor(const DrawItemStruct& item);
// The picture a toggle shows for a draw record when its bit is `on`.
[[nodiscard]] TogglePicture TogglePictureFor(const DrawItemStruct& item, bool on);

// Draws command button face `face` (0..6, 8..14; others draw nothing) with
// the picture its record asks for and caption string `face` of
// "WDLDLG_BUTTONS" in the small font, centred at w / 2 on the baseline
// h / 2 + 4 (pressed: 3 left, 2 down). `captions`, when given, is that
// section already read (a window that draws many faces reads it once);
// otherwise it is read from the text file for this face.
void DrawButtonFace(const DrawItemStruct& item, int face, const agent::core::TextSection* captions = nullptr);
// Draws the lobby's close box (no caption).
void DrawCloseBox(const DrawItemStruct& item);
// Draws toggle `toggle` (0..10, others nothing): on or off by its bit of the
// local status flags (0..2) or the filter word (3..10); pressed while
// selected; disabled when drawn entirely while disabled. Focus is not shown.
void DrawToggle(const DrawItemStruct& item, int toggle);

} // namespace agent::ui
