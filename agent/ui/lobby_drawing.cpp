// The lobby's owner-drawn buttons (see lobby_drawing.h).
#include "agent/ui/lobby_drawing.h"

namespace agent::ui {

// Every index and picture give the default, empty rectangle.
platform::gdi::Rect FaceSourceRect(int, FacePicture)
{
    return {};
}
platform::gdi::Rect ToggleSourceRect(int, TogglePicture)
{
    return {};
}
// Every item maps to the normal face, and below, every toggle maps to the off picture, whatever
// its state.
FacePicture FacePictureFor(const DrawItemStruct&)
{
    return FacePicture::Normal;
}
TogglePicture TogglePictureFor(const DrawItemStruct&, bool)
{
    return TogglePicture::Off;
}
void DrawButtonFace(const DrawItemStruct&, int)
{
}
void DrawCloseBox(const DrawItemStruct&)
{
}
void DrawToggle(const DrawItemStruct&, int)
{
}

} // namespace agent::ui
