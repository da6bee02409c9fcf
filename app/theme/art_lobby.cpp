// The lobby's pictures: the window background (whose colour table is the
// program palette), the sheet of owner-drawn button faces, and the filter
// panel beside the lobby. Coordinates are the control rectangles the windows
// move their controls to.
#include "app/theme/art.h"

#include "app/theme/program_palette.h"

namespace theme {

Image LobbyBackground()
{
    Image image(520, 420);
    WindowBody(image, { 0, 0, 520, 420 }, 11);
    WindowFrame(image);

    // Title strip: the opponent status line (white text), the unregister
    // button (272,16 89x21) and the close box (486,18 16x15).
    ControlPanel(image, { 14, 8, 506, 41 }, 6);
    // User list (21,45 324x170).
    SunkenWell(image, Xywh(21, 45, 324, 170), 2, skin::LIST);
    // Status toggles with their labels (357..476, 88..153) and the connect
    // button (376,158 83x22), under the emblem.
    ControlPanel(image, { 352, 47, 506, 213 }, 6);
    Emblem(image, 429, 66, 10);
    Divider(image, 362, 498, 82);
    // The eight command buttons: rows at y 227 and 263, x 30 to 449.
    ControlPanel(image, { 16, 221, 506, 291 }, 6);
    Divider(image, 28, 494, 255);
    // Stored messages (21,300 392x99) and their three buttons (422, 307..393).
    SunkenWell(image, Xywh(21, 300, 392, 99), 2, skin::LIST);
    ControlPanel(image, { 416, 301, 506, 400 }, 6);
    // A gold thread along the bottom edge, under the version text (21,398).
    for (int x = 140; x < 500; ++x)
        image.Blend(x, 409, skin::GOLD_DARK,
            0.5f * Clamp01(float(x - 140) / 80.0f) * Clamp01(float(500 - x) / 40.0f));
    return image;
}

namespace {

    struct FaceSpot {
        int x;
        int y;
        int w;
        int h;
    };

    // Every command face with its normal picture's position; the focused,
    // pressed and disabled pictures follow below it, h pixels apart.
    constexpr FaceSpot FACES[] = {
        { 0, 96, 86, 22 }, // 0 message
        { 86, 96, 86, 22 }, // 1 register
        { 172, 96, 86, 22 }, // 2 friend
        { 258, 96, 86, 22 }, // 3 filter
        { 0, 184, 86, 22 }, // 4 information
        { 86, 184, 86, 22 }, // 5 chat
        { 172, 184, 86, 22 }, // 6 mute
        { 172, 0, 77, 24 }, // 8 delete
        { 249, 0, 77, 24 }, // 9 purge
        { 326, 0, 77, 24 }, // 10 preferences
        { 0, 0, 89, 21 }, // 11 unregister
        { 89, 0, 83, 22 }, // 12 and 13 connect / disconnect
        { 258, 184, 86, 22 }, // 14 refresh
    };

} // namespace

Image ButtonSheet()
{
    Image image(412, 272, skin::PANEL);
    const FaceState states[]
        = { FaceState::Normal, FaceState::Focused, FaceState::Pressed, FaceState::Disabled };
    for (const FaceSpot& face : FACES)
        for (int i = 0; i < 4; ++i)
            ButtonFace(image, Xywh(face.x, face.y + i * face.h, face.w, face.h), states[i]);
    // Close box: normal, focused and pressed side by side at y 96.
    CloseBoxFace(image, Xywh(344, 96, 16, 15), FaceState::Normal);
    CloseBoxFace(image, Xywh(360, 96, 16, 15), FaceState::Focused);
    CloseBoxFace(image, Xywh(377, 96, 16, 15), FaceState::Pressed);
    // Toggles: off, on, pressed, disabled side by side; one row per toggle row.
    const ToggleState toggles[]
        = { ToggleState::Off, ToggleState::On, ToggleState::Pressed, ToggleState::Disabled };
    for (int row = 0; row < 8; ++row)
        for (int i = 0; i < 4; ++i)
            ToggleFace(image, Xywh(344 + 17 * i, 111 + 15 * row, 17, 15), toggles[i]);
    return image;
}

Image FilterBackground()
{
    Image image(120, 420);
    WindowBody(image, { 0, 0, 120, 420 }, 23);
    WindowFrame(image);
    // The title (black text at 9,11 101x19) on a light plate.
    ValuePlate(image, { 7, 10, 113, 31 });
    // Toggles at x 9 (17 x 15) with their labels at x 30: "show only"
    // (y 47, 68), "hide" (108, 128, 149) and the skill levels (182, 203, 223).
    ControlPanel(image, { 5, 45, 115, 86 }, 5);
    ControlPanel(image, { 5, 106, 115, 167 }, 5);
    ControlPanel(image, { 5, 179, 115, 241 }, 5);
    Divider(image, 8, 112, 172);
    Divider(image, 8, 112, 314);
    // The two counts (black text at 10,337 and 10,376, 100 x 19).
    ValuePlate(image, { 8, 336, 112, 357 });
    ValuePlate(image, { 8, 375, 112, 396 });
    Emblem(image, 60, 406, 4.5f);
    return image;
}

} // namespace theme
