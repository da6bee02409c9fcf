// The dialogs' pictures: the general dialog and preferences backgrounds (both
// stretched to each dialog's size, so their frames are thick enough to
// survive dropped rows), the message box, the taunt bar and its button, the
// chat window and the player information dialog. Wells and plates sit under
// the controls at the rectangles the dialogs move them to.
#include "app/theme/art.h"

#include "app/theme/program_palette.h"

namespace theme {

namespace {

    // A frame for pictures that are stretched: every line is at least 2 pixels.
    void StretchFrame(Image& image)
    {
        const int w = image.Width(), h = image.Height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int edge = std::min({ x, y, w - 1 - x, h - 1 - y });
                if (edge < 2)
                    image.At(x, y) = skin::NIGHT;
                else if (edge < 5) {
                    bool lit = x < w - 1 - edge && y < h - 1 - edge && (x == edge || y == edge || edge == 2);
                    image.Blend(x, y, lit ? skin::STEEL : Hex(0x0A0B12), 0.6f);
                } else if (edge < 7)
                    image.Blend(x, y, skin::GOLD, edge == 5 ? 0.5f : 0.25f);
            }
    }

    // A faint emblem pressed into the body, as a watermark.
    void Watermark(Image& image, float cx, float cy, float r)
    {
        Image mark(image.Width(), image.Height());
        for (int y = 0; y < mark.Height(); ++y)
            for (int x = 0; x < mark.Width(); ++x)
                mark.At(x, y) = image.At(x, y);
        Emblem(mark, cx, cy, r);
        for (int y = 0; y < mark.Height(); ++y)
            for (int x = 0; x < mark.Width(); ++x)
                image.Blend(x, y, mark.At(x, y), 0.12f);
    }

    // The soft light in the middle of a dialog, where its text sits.
    void CentreLight(Image& image)
    {
        const float cx = image.Width() / 2.0f, cy = image.Height() / 2.0f;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                float d = std::hypot((float(x) - cx) / cx, (float(y) - cy) / cy);
                image.Blend(x, y, skin::PANEL_EDGE, 0.35f * (1 - Clamp01(d)));
            }
    }

    void MinimiseBox(Image& image, const Box& box)
    {
        const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
        Fill(image, box.Inset(-1), RoundBoxF(l, t, r, b, 3), Solid(skin::NIGHT));
        Fill(image, box.Inset(-1), RoundBoxF(l + 1, t + 1, r - 1, b - 1, 2),
            VerticalGradient(t, b, skin::MIST, skin::STEEL));
        Fill(image, box.Inset(-1), Capsule(l + 4, b - 4, r - 4, b - 4, 0.9f), Solid(skin::NIGHT));
    }

} // namespace

Image DialogPicture()
{
    Image image(300, 180);
    WindowBody(image, { 0, 0, 300, 180 }, 31);
    CentreLight(image);
    Watermark(image, 262, 146, 18);
    StretchFrame(image);
    return image;
}

Image PreferencesPicture()
{
    Image image(300, 180);
    WindowBody(image, { 0, 0, 300, 180 }, 37);
    CentreLight(image);
    // A header band across the top, where the dialog's title area is.
    FillBox(image, { 7, 7, 293, 30 }, VerticalGradient(7, 30, skin::PANEL_EDGE, skin::PANEL), 0.7f);
    for (int x = 7; x < 293; ++x) {
        image.Blend(x, 30, skin::GOLD, 0.45f);
        image.Blend(x, 31, skin::NIGHT, 0.5f);
    }
    Emblem(image, 278, 18, 6);
    StretchFrame(image);
    return image;
}

Image MessageBoxPicture()
{
    Image image(386, 140);
    WindowBody(image, { 0, 0, 386, 140 }, 43);
    WindowFrame(image);
    // Header: "From:" / "To:" and the sender's name and date (white text, y 8..37).
    FillBox(image, { 6, 6, 380, 40 }, VerticalGradient(6, 40, skin::PANEL_EDGE, skin::DUSK), 0.45f);
    Emblem(image, 366, 21, 5);
    // The text box (13,44 361x42) paints itself in entry 187; the well frames it.
    SunkenWell(image, Xywh(13, 44, 361, 42), 2, skin::MESSAGE_TEXT);
    // The push buttons: read 80..368 at y 102, write 175..366 at y 101.
    ControlPanel(image, { 72, 96, 376, 133 }, 6);
    return image;
}

Image MessageButtonPicture()
{
    Image image(88, 100, skin::PANEL);
    const FaceState states[]
        = { FaceState::Normal, FaceState::Focused, FaceState::Pressed, FaceState::Disabled };
    for (int i = 0; i < 4; ++i)
        ButtonFace(image, Xywh(0, 25 * i, 88, 25), states[i]);
    return image;
}

Image TauntBarPicture(int width)
{
    Image image(width, 36);
    WindowBody(image, { 0, 0, width, 36 }, 53);
    WindowFrame(image);
    // Edit field (12,7 471x22 in the 640 bar) and the send button (132 x 23,
    // 497,6), both kept 143 pixels from the right edge in the wider bar.
    const int editRight = width - 157;
    SunkenWell(image, { 12, 7, editRight, 29 }, 2, skin::TAUNT_TEXT);
    ControlPanel(image, { width - 148, 3, width - 6, 33 }, 5);
    return image;
}

Image TauntButtonPicture()
{
    Image image(132, 23, skin::PANEL);
    ButtonFace(image, { 0, 0, 132, 23 }, FaceState::Normal);
    return image;
}

Image ChatPicture()
{
    Image image(400, 300);
    WindowBody(image, { 0, 0, 400, 300 }, 61);
    WindowFrame(image);
    // Title bar: the title (13,10, olive gold), the drag area (11..338, 11..25),
    // minimise (339..353, 12..24) and leave (373..386, 12..24).
    ControlPanel(image, { 6, 5, 394, 28 }, 5);
    MinimiseBox(image, { 339, 12, 354, 25 });
    CloseBoxFace(image, { 373, 12, 387, 25 }, FaceState::Normal);
    // Transcript (11,30 281x234), members (296,30 92x234), input (11,271 378x17).
    SunkenWell(image, Xywh(11, 31, 281, 233), 2, skin::CHAT_TEXT);
    SunkenWell(image, Xywh(296, 31, 92, 233), 2, skin::CHAT_MEMBERS);
    SunkenWell(image, Xywh(11, 271, 378, 17), 2, skin::CHAT_TEXT);
    return image;
}

Image PlayerInfoPicture()
{
    Image image(446, 320);
    WindowBody(image, { 0, 0, 446, 320 }, 71);
    WindowFrame(image);
    // Close box: x 420..435, y 5..16.
    ControlPanel(image, { 415, 2, 441, 21 }, 5);
    CloseBoxFace(image, { 420, 5, 436, 17 }, FaceState::Normal);
    // The badge medallion; badges are drawn into 47..117 x 34..126 with their
    // edges blended against its flat inside.
    const Box medal { 34, 26, 130, 134 };
    Glow(image, medal.Inset(-8), RoundBox(medal, 16), skin::GOLD, 6, 0.22f);
    Fill(image, medal.Inset(-2), RoundBox(medal, 16), Solid(skin::GOLD_DARK));
    Fill(image, medal.Inset(-2), RoundBox(medal.Inset(1), 15),
        VerticalGradient(26, 134, skin::GOLD_LIGHT, skin::GOLD_DARK));
    Fill(image, medal.Inset(-2), RoundBox(medal.Inset(3), 13), Solid(skin::NIGHT));
    Fill(image, medal.Inset(-2), RoundBox(medal.Inset(4), 12), Solid(skin::NAVY));
    // Value fields (black text) under their white titles.
    const Box plates[] = {
        { 168, 26, 432, 44 }, // screen name 171,28
        { 168, 73, 434, 91 }, // real name 171,75
        { 168, 121, 434, 139 }, // e-mail 171,123
        { 78, 156, 431, 174 }, // quote 81,158
        { 80, 185, 175, 203 }, // skill level 83,187
        { 345, 185, 432, 203 }, // concede rate 348,187
        { 135, 217, 231, 235 }, // QTL ranking 138,219
        { 345, 219, 431, 237 }, // disconnect rate 348,221
        { 135, 245, 230, 263 }, // QTL record 138,247
        { 293, 266, 427, 284 }, // date 296,268
        { 135, 283, 231, 301 }, // overall record 138,285
    };
    for (const Box& plate : plates)
        ValuePlate(image, plate);
    Divider(image, 16, 430, 148);
    return image;
}

} // namespace theme
