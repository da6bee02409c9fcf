// The lobby's owner-drawn buttons, faces, close box and toggles, cut from the
// button skin (see lobby_drawing.h). Which picture a control shows follows
// from its draw record alone: what is to be drawn (all of it, a focus change
// or a selection change) and the control's state.
#include "agent/lobby_ui/lobby_drawing.h"

#include "agent/state/gpd.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/theme.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/messages.h"

namespace agent::ui {

using platform::gdi::Rect;
using namespace platform::window;

namespace {

    // The three kinds of drawing a draw record can ask for. A record that
    // names several is read as the first of these it names.
    enum class DrawKind { Entire, Focus, Select };
    DrawKind KindOf(const DrawItemStruct& item)
    {
        if ((item.itemAction & ODA_DRAWENTIRE) != 0)
            return DrawKind::Entire;
        if ((item.itemAction & ODA_SELECT) != 0)
            return DrawKind::Select;
        if ((item.itemAction & ODA_FOCUS) != 0)
            return DrawKind::Focus;
        return DrawKind::Entire;
    }
    bool HasState(const DrawItemStruct& item, uint32_t state)
    {
        return (item.itemState & state) != 0;
    }

    // Copies `source` of the button skin to the control's top left corner.
    void PaintSkin(platform::gdi::DeviceContext& dc, const Rect& source)
    {
        std::shared_ptr<const agent::graphics::Picture> skin
            = agent::graphics::ThemePicture(agent::graphics::PICTURE_BUTTONS);
        Rect destination = Rect::FromXywh(0, 0, source.Width(), source.Height());
        agent::graphics::PaintPicture(dc, destination, skin.get(), source, agent::graphics::ProgramPalette());
    }

    // Draws caption `face` of "WDLDLG_BUTTONS" centred on the face, leaving
    // the device context's text settings as they were.
    void DrawCaption(platform::gdi::DeviceContext& dc, int face, const ButtonFace& size, FacePicture picture,
        const agent::core::TextSection& captions)
    {
        int32_t x = size.width / 2;
        int32_t y = size.height / 2 + 4;
        if (picture == FacePicture::Pressed) {
            x += CAPTION_PRESS_DX;
            y += CAPTION_PRESS_DY;
        }
        auto oldMode = dc.SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        auto oldAlign
            = dc.SetTextAlign(platform::gdi::TEXT_ALIGN_BASELINE | platform::gdi::TEXT_ALIGN_CENTRE);
        auto oldColour
            = dc.SetTextColour(picture == FacePicture::Disabled ? CAPTION_DISABLED_COLOUR : CAPTION_COLOUR);
        auto oldFont = dc.SelectFont(agent::core::SmallFont());
        dc.TextOut(x, y, captions[face]);
        dc.SelectFont(oldFont);
        dc.SetTextColour(oldColour);
        dc.SetTextAlign(oldAlign);
        dc.SetBackgroundMode(oldMode);
    }

    bool ToggleIsOn(const ToggleSpec& toggle)
    {
        uint32_t word = toggle.word == ToggleWord::StatusFlags ? agent::core::gpd.m_dwStatusFlags.load()
                                                               : FilterFlags();
        return (word & toggle.bit) != 0;
    }

} // namespace

Rect FaceSourceRect(int face, FacePicture picture)
{
    if (face < 0 || face >= BUTTON_FACE_COUNT)
        return {};
    const ButtonFace& f = BUTTON_FACES[static_cast<size_t>(face)];
    if (f.width == 0)
        return {};
    return Rect::FromXywh(f.x, f.y + f.height * static_cast<int32_t>(picture), f.width, f.height);
}

Rect ToggleSourceRect(int toggle, TogglePicture picture)
{
    if (toggle < 0 || toggle >= TOGGLE_COUNT)
        return {};
    return Rect::FromXywh(static_cast<int32_t>(picture), TOGGLES[static_cast<size_t>(toggle)].rowY,
        TOGGLE_WIDTH, TOGGLE_HEIGHT);
}

FacePicture FacePictureFor(const DrawItemStruct& item)
{
    switch (KindOf(item)) {
    case DrawKind::Entire:
        return HasState(item, ODS_DISABLED) ? FacePicture::Disabled : FacePicture::Normal;
    case DrawKind::Focus:
        return HasState(item, ODS_FOCUS) ? FacePicture::Focused : FacePicture::Normal;
    case DrawKind::Select:
        // A released button keeps the focus the click gave it.
        return HasState(item, ODS_SELECTED) ? FacePicture::Pressed : FacePicture::Focused;
    }
    return FacePicture::Normal;
}

TogglePicture TogglePictureFor(const DrawItemStruct& item, bool on)
{
    TogglePicture byBit = on ? TogglePicture::On : TogglePicture::Off;
    switch (KindOf(item)) {
    case DrawKind::Entire:
        return HasState(item, ODS_DISABLED) ? TogglePicture::Disabled : byBit;
    case DrawKind::Focus:
        return byBit;
    case DrawKind::Select:
        return HasState(item, ODS_SELECTED) ? TogglePicture::Pressed : byBit;
    }
    return byBit;
}

void DrawButtonFace(const DrawItemStruct& item, int face, const agent::core::TextSection* captions)
{
    FacePicture picture = FacePictureFor(item);
    Rect source = FaceSourceRect(face, picture);
    if (item.hdc == nullptr || source.IsEmpty())
        return;
    PaintSkin(*item.hdc, source);
    agent::core::TextSection read;
    if (captions == nullptr) {
        read = agent::core::LoadText("WDLDLG_BUTTONS");
        captions = &read;
    }
    DrawCaption(*item.hdc, face, BUTTON_FACES[static_cast<size_t>(face)], picture, *captions);
}

void DrawCloseBox(const DrawItemStruct& item)
{
    if (item.hdc == nullptr)
        return;
    int32_t x = CLOSE_BOX_NORMAL_X;
    switch (KindOf(item)) {
    case DrawKind::Entire:
        break;
    case DrawKind::Focus:
        x = HasState(item, ODS_FOCUS) ? CLOSE_BOX_FOCUSED_X : CLOSE_BOX_NORMAL_X;
        break;
    case DrawKind::Select:
        x = HasState(item, ODS_SELECTED) ? CLOSE_BOX_PRESSED_X : CLOSE_BOX_FOCUSED_X;
        break;
    }
    PaintSkin(*item.hdc, Rect::FromXywh(x, CLOSE_BOX_Y, CLOSE_BOX_WIDTH, CLOSE_BOX_HEIGHT));
}

void DrawToggle(const DrawItemStruct& item, int toggle)
{
    if (item.hdc == nullptr || toggle < 0 || toggle >= TOGGLE_COUNT)
        return;
    bool on = ToggleIsOn(TOGGLES[static_cast<size_t>(toggle)]);
    PaintSkin(*item.hdc, ToggleSourceRect(toggle, TogglePictureFor(item, on)));
}

} // namespace agent::ui
