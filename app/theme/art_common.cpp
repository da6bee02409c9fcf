// The pieces every picture of the default theme shares: the window body and
// frame, the emblem, the panels owner-drawn controls sit on, and the control
// faces themselves. One accent (gold) on blue-grey, light faces for dark text.
#include "app/theme/art.h"

#include "app/theme/program_palette.h"

namespace theme {

namespace {

    constexpr float PI = 3.14159265f;

    // Distance to a thin ellipse outline centred at cx, cy with semi-axes a, b,
    // turned by `angle`; `local` gets the point in the ellipse's own frame.
    float EllipseDistance(float x, float y, float cx, float cy, float a, float b, float angle, Point* local)
    {
        // Rotating by -angle puts the point into the ellipse's own frame, where the semi-axis a
        // lies along local x and b along local y.
        float c = std::cos(angle), s = std::sin(angle);
        float qx = (x - cx) * c + (y - cy) * s;
        float qy = -(x - cx) * s + (y - cy) * c;
        if (local)
            *local = { qx, qy };
        // k is 1 on the outline, below 1 inside and above 1 outside; at the centre it is 0.
        float k = std::sqrt((qx * qx) / (a * a) + (qy * qy) / (b * b));
        float gx = qx / (a * a), gy = qy / (b * b);
        float grad = std::hypot(gx, gy) / std::max(k, 1e-4f);
        // |k - 1| divided by the gradient of k gives a first-order, unsigned distance to the
        // outline. For example, with a = 10, b = 5 and local point (20, 0): k = 2, gx = 0.2, grad
        // = 0.1, so the distance is 1 / 0.1 = 10, which is exact there. The 1e-4 floors stop a
        // division by zero at the centre.
        return std::fabs(k - 1) / std::max(grad, 1e-4f);
    }

    // One ring of the emblem, either its far half (behind the orb) or near half.
    void EmblemRing(Image& image, const Box& bounds, float cx, float cy, float a, float b, float angle,
        float thickness, bool nearHalf)
    {
        // The band is `thickness` wide around the outline. Points on the other half return 1e9,
        // which makes Fill's coverage zero, so only one half is painted; the half is chosen by the
        // sign of local y.
        auto shape = [=](float x, float y) {
            Point local;
            float d = EllipseDistance(x, y, cx, cy, a, b, angle, &local);
            bool isNear = local.y > 0;
            return isNear == nearHalf ? d - thickness / 2 : 1e9f;
        };
        auto shade = [=](float x, float y) {
            Point local;
            EllipseDistance(x, y, cx, cy, a, b, angle, &local);
            // t runs from 0 at the local left tip (x = -a) to 1 at the right tip, so each ring
            // shades from GOLD_LIGHT to GOLD along its length; the far half is also pulled 55%
            // toward GOLD_DARK.
            float t = Clamp01(0.5f + local.x / (2 * a));
            Colour c = Mix(skin::GOLD_LIGHT, skin::GOLD, t);
            return nearHalf ? c : Mix(c, skin::GOLD_DARK, 0.55f);
        };
        Fill(image, bounds, shape, shade);
    }

} // namespace

void WindowBody(Image& image, const Box& box, uint32_t seed)
{
    const float top = float(box.top), bottom = float(box.bottom);
    // At does no bounds check, so each pixel is tested with Inside first and parts of the box off
    // the image are skipped.
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            if (!image.Inside(x, y))
                continue;
            // t is 0 on the box's top row and approaches 1 at its bottom; the max(…, 1) keeps an
            // empty box from dividing by zero.
            float t = (float(y) - top) / std::max(bottom - top, 1.0f);
            Colour c = Mix(skin::DUSK, skin::NAVY, t);
            // Two diagonal thread families crossing over and under each other.
            float u = float(x + y) / 7.0f, v = float(x - y + 4096) / 7.0f;
            // Each cosine gives a thread brightness in 0..1 that repeats every 7 units of u or v
            // along its diagonal.
            float threadU = 0.5f + 0.5f * std::cos(2 * PI * u);
            float threadV = 0.5f + 0.5f * std::cos(2 * PI * v);
            // The parity of the two cell indices alternates like a checkerboard, so the two thread
            // families take turns lying on top.
            bool uOnTop = (int(std::floor(u)) + int(std::floor(v))) % 2 == 0;
            float weave = uOnTop ? threadU : threadV;
            float cloud = ValueNoise(float(x), float(y), 48, seed) - 0.5f;
            // Add moves all three channels by the same amount on the 0..255 scale: the weave adds
            // -1.3..+1.3, the cloud -3..+3 (0.5 × 6) and the per-pixel noise -1.2..+1.2.
            c = Add(c, weave * 2.6f - 1.3f + cloud * 6.0f + PixelNoise(x, y, seed + 1) * 1.2f);
            image.At(x, y) = c;
        }
}

void WindowFrame(Image& image)
{
    const int w = image.Width(), h = image.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // edge is the pixel's distance, in whole pixels, from the nearest image border; each
            // value is one concentric ring.
            int edge = std::min({ x, y, w - 1 - x, h - 1 - y });
            // Ring 0 is solid NIGHT, rings 1–2 are the bevel, ring 3 keeps the body and ring 4
            // gets a gold line.
            if (edge == 0)
                image.At(x, y) = skin::NIGHT;
            else if (edge <= 2) {
                // Light from the top left: the top and left sides catch it.
                bool lit = (x == edge || y == edge) && x < w - 1 - edge && y < h - 1 - edge;
                // A pixel is lit when it lies on the top row or left column of its ring, short of
                // the ring's right and bottom ends; the rest of the ring is darkened.
                image.Blend(x, y, lit ? skin::STEEL : Hex(0x0A0B12), lit ? 0.75f : 0.8f);
            } else if (edge == 4)
                image.Blend(x, y, skin::GOLD, 0.45f);
        }
}

void Emblem(Image& image, float cx, float cy, float r)
{
    // The bounds reach 2r from the centre, enough for the rings' 1.55r semi-axis plus their
    // thickness. The +1 is needed because right and bottom are exclusive.
    const Box bounds { int(cx - 2 * r), int(cy - 2 * r), int(cx + 2 * r) + 1, int(cy + 2 * r) + 1 };
    Glow(image, bounds, Circle(cx, cy, r), skin::GOLD, r * 0.8f, 0.18f);
    // Thickness is floored at 1.6 px so small emblems still show rings; for example, r = 4.5 gives
    // 0.72, raised to 1.6.
    const float a = r * 1.55f, b = r * 0.5f, thick = std::max(1.6f, r * 0.16f);
    // Painter's order makes the two rings, crossed at ±0.5 rad, pass behind the orb and then in
    // front of it: far halves, shadow disc, orb, highlight, then near halves.
    EmblemRing(image, bounds, cx, cy, a, b, -0.5f, thick, false);
    EmblemRing(image, bounds, cx, cy, a, b, 0.5f, thick, false);
    // The disc is one pixel larger than the orb at 60% NIGHT, which leaves a dark rim around it.
    Fill(image, bounds, Circle(cx, cy, r + 1), Solid(skin::NIGHT), 0.6f);
    Fill(image, bounds, Circle(cx, cy, r),
        RadialGradient(cx - r * 0.35f, cy - r * 0.4f, r * 1.6f, Hex(0xFFFBEE), Hex(0x6C76A4)));
    Fill(image, bounds, Circle(cx - r * 0.3f, cy - r * 0.38f, r * 0.28f), Solid(skin::WHITE), 0.55f);
    EmblemRing(image, bounds, cx, cy, a, b, -0.5f, thick, true);
    EmblemRing(image, bounds, cx, cy, a, b, 0.5f, thick, true);
}

void ControlPanel(Image& image, const Box& box, float radius)
{
    // Insetting by -6 leaves room for the shadow, which is moved 2 px down and fades over 4 px.
    const Box around = box.Inset(-6);
    Glow(image, around, RoundBox(box.Offset(0, 2), radius), skin::NIGHT, 4, 0.5f);
    Fill(image, around, RoundBox(box, radius), Solid(skin::PANEL_EDGE));
    // The outline, a 1-px dark line and then the flat panel colour are layered at insets 0, 1 and
    // 2. The max(…, 0) keeps the radius from going negative for small radii.
    Fill(image, around, RoundBox(box.Inset(1), std::max(radius - 1, 0.0f)), Solid(Hex(0x14161F)));
    // The panel colour itself is flat so that control corners match it exactly.
    Fill(image, around, RoundBox(box.Inset(2), std::max(radius - 2, 0.0f)), Solid(skin::PANEL));
    auto inner = RoundBox(box.Inset(1), std::max(radius - 1, 0.0f));
    auto lower = RoundBoxF(float(box.left + 1), float(box.top + 2), float(box.right - 1),
        float(box.bottom - 1), std::max(radius - 1, 0.0f));
    // Subtracting a copy whose top starts one pixel lower leaves a one-pixel sliver along the
    // inner top edge, which is lit with steel.
    Fill(image, around, Subtract(inner, lower), Solid(skin::STEEL), 0.7f);
}

void ButtonFace(Image& image, const Box& box, FaceState state)
{
    // The box is filled with PANEL first, so the anti-aliased rounded corners blend against the
    // panel colour.
    FillBox(image, box, Solid(skin::PANEL));
    Colour top, bottom, outline;
    switch (state) {
    case FaceState::Normal:
        top = Hex(0xFCF0CE), bottom = Hex(0xD9BC82), outline = Hex(0x3A2810);
        break;
    case FaceState::Focused:
        top = Hex(0xFFF7DA), bottom = Hex(0xEEC474), outline = Hex(0x5A3A0C);
        break;
    case FaceState::Pressed:
        // Pressed reverses the gradient, dark on top and light below, so the face looks pushed in.
        top = Hex(0xC4A468), bottom = Hex(0xE8D2A0), outline = Hex(0x2A1C0A);
        break;
    case FaceState::Disabled:
        top = Hex(0xB4B6C0), bottom = Hex(0x90929E), outline = Hex(0x3A3C48);
        break;
    }
    const float radius = 5;
    const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
    Fill(image, box, RoundBoxF(l, t, r, b, radius), Solid(outline));
    Fill(image, box, RoundBoxF(l + 1, t + 1, r - 1, b - 1, radius - 1), VerticalGradient(t, b, top, bottom));
    if (state == FaceState::Pressed) {
        // The three shadow slivers are 1, 2 and 3 px tall, each at 18%, so the top row gets three
        // layers, the next row two and the third row one.
        for (int i = 1; i <= 3; ++i)
            Fill(image, box,
                Subtract(RoundBoxF(l + 1, t + 1, r - 1, b - 1, radius - 1),
                    RoundBoxF(l + 1, t + 1 + float(i), r - 1, b - 1 + float(i), radius - 1)),
                Solid(Hex(0x3A2810)), 0.18f);
        // A pressed face gets no gloss, lip or focus ring.
        return;
    }
    // Gloss on the upper half and a bright top lip.
    Fill(image, box, RoundBoxF(l + 2, t + 2, r - 2, (t + b) / 2, 3), Solid(skin::WHITE),
        state == FaceState::Disabled ? 0.08f : 0.22f);
    // The lip is the inner face minus itself moved down one pixel, the same sliver trick as the
    // panel's highlight.
    Fill(image, box,
        Subtract(RoundBoxF(l + 1, t + 1, r - 1, b - 1, radius - 1),
            RoundBoxF(l + 1, t + 2, r - 1, b - 1, radius - 1)),
        Solid(skin::WHITE), state == FaceState::Disabled ? 0.2f : 0.6f);
    // The inner face minus a copy inset to 2.5 leaves a band about 1.5 px wide just inside the
    // outline.
    if (state == FaceState::Focused) {
        // The accent ring tells where the keyboard is.
        Fill(image, box,
            Subtract(RoundBoxF(l + 1, t + 1, r - 1, b - 1, radius - 1),
                RoundBoxF(l + 2.5f, t + 2.5f, r - 2.5f, b - 2.5f, radius - 2)),
            Solid(Hex(0xE89A2C)), 0.85f);
    }
}

void CloseBoxFace(Image& image, const Box& box, FaceState state)
{
    FillBox(image, box, Solid(skin::PANEL));
    // Only Focused and Pressed change the colours, so Disabled is drawn with the Normal colours.
    Colour top = Hex(0xD8646A), bottom = Hex(0x8E2A34);
    if (state == FaceState::Focused)
        top = Hex(0xF08A82), bottom = Hex(0xB43A40);
    if (state == FaceState::Pressed)
        top = Hex(0x6E1E26), bottom = Hex(0xA8404A);
    const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
    Fill(image, box, RoundBoxF(l, t, r, b, 4), Solid(Hex(0x1A0608)));
    Fill(image, box, RoundBoxF(l + 1, t + 1, r - 1, b - 1, 3), VerticalGradient(t, b, top, bottom));
    if (state != FaceState::Pressed)
        Fill(image, box, RoundBoxF(l + 2, t + 1.5f, r - 2, (t + b) / 2, 2), Solid(skin::WHITE), 0.18f);
    // The cross moves half a pixel right when pressed.
    const float cx = box.CentreX() + (state == FaceState::Pressed ? 0.5f : 0), cy = box.CentreY();
    const float arm = 3.2f;
    // Two capsules along the diagonals, reaching 3.2 px from the centre each way with a 0.85
    // radius, give strokes about 1.7 px wide.
    auto cross = Union(Capsule(cx - arm, cy - arm, cx + arm, cy + arm, 0.85f),
        Capsule(cx - arm, cy + arm, cx + arm, cy - arm, 0.85f));
    Fill(image, box, cross, Solid(Hex(0xFFF4E4)));
    // When focused, the outer one-pixel ring is overlaid in gold at 90% on top of the dark
    // outline.
    if (state == FaceState::Focused)
        Fill(image, box, Subtract(RoundBoxF(l, t, r, b, 4), RoundBoxF(l + 1, t + 1, r - 1, b - 1, 3)),
            Solid(skin::GOLD), 0.9f);
}

void ToggleFace(Image& image, const Box& box, ToggleState state)
{
    FillBox(image, box, Solid(skin::PANEL));
    const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
    const bool disabled = state == ToggleState::Disabled;
    // The half-pixel insets put the recess edges on pixel centres.
    Fill(image, box, RoundBoxF(l + 0.5f, t + 0.5f, r - 0.5f, b - 0.5f, 4.5f), Solid(skin::NIGHT));
    Fill(image, box, RoundBoxF(l + 1.5f, t + 1.5f, r - 1.5f, b - 1.5f, 3.5f),
        VerticalGradient(
            t, b, disabled ? Hex(0x45474F) : Hex(0x12141E), disabled ? Hex(0x55575F) : Hex(0x2C3048)));
    // Light lip along the bottom of the recess.
    Fill(image, box,
        Subtract(RoundBoxF(l + 0.5f, t + 0.5f, r - 0.5f, b + 0.5f, 4.5f),
            RoundBoxF(l + 0.5f, t + 0.5f, r - 0.5f, b - 0.5f, 4.5f)),
        Solid(skin::STEEL), 0.6f);
    // The knob for each state is centred on the box; only Pressed moves down 0.5 px, and only On
    // adds a glow.
    const float cx = box.CentreX(), cy = box.CentreY();
    switch (state) {
    case ToggleState::Off:
        Fill(image, box, Circle(cx, cy, 3.0f), Solid(Hex(0x3C3A34)));
        Fill(image, box, Circle(cx - 0.8f, cy - 0.8f, 1.2f), Solid(Hex(0x6A6458)), 0.6f);
        break;
    case ToggleState::On:
        Glow(image, box, Circle(cx, cy, 3.5f), skin::GOLD, 4, 0.45f);
        Fill(image, box, Circle(cx, cy, 4.0f),
            RadialGradient(cx - 1, cy - 1.2f, 5, Hex(0xFFF6D0), skin::GOLD));
        Fill(image, box, Circle(cx - 1.2f, cy - 1.4f, 1.3f), Solid(skin::WHITE), 0.8f);
        break;
    case ToggleState::Pressed:
        Fill(
            image, box, Circle(cx, cy + 0.5f, 3.6f), RadialGradient(cx, cy, 4, Hex(0xC8964A), Hex(0x6A4A1C)));
        break;
    case ToggleState::Disabled:
        Fill(image, box, Circle(cx, cy, 2.6f), Solid(Hex(0x6E7078)));
        break;
    }
}

void ValuePlate(Image& image, const Box& box)
{
    // The plate's outline reaches one pixel past the box, so the bounds are widened by 3.
    const Box around = box.Inset(-3);
    const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
    Fill(image, around, RoundBoxF(l - 1, t - 1, r + 1, b + 1, 4), Solid(skin::NIGHT), 0.8f);
    // A steel copy, starting one pixel lower at the top and reaching 0.2 px lower at the bottom,
    // shows mainly as a light lower edge.
    Fill(image, around, RoundBoxF(l - 1, t, r + 1, b + 1.2f, 4), Solid(skin::STEEL), 0.35f);
    Fill(image, around, RoundBoxF(l, t, r, b, 3), VerticalGradient(t, b, Hex(0xE6DCC0), Hex(0xF7F0DC)));
    // The body minus itself moved down 1.5 px leaves a thin top strip, which is darkened as an
    // inner shadow.
    Fill(image, around, Subtract(RoundBoxF(l, t, r, b, 3), RoundBoxF(l, t + 1.5f, r, b + 1.5f, 3)),
        Solid(Hex(0x5A4E36)), 0.35f);
}

void Divider(Image& image, int x0, int x1, int y)
{
    for (int x = x0; x < x1; ++x) {
        // The alpha ramps from 0 to 1 over 12 px at each end. For example, with x0 = 8: x = 8
        // gives 0, x = 14 gives 0.5 and x = 20 gives full strength.
        float edge = std::min(float(x - x0), float(x1 - 1 - x)) / 12.0f;
        float a = Clamp01(edge);
        // A dark row over a light row below it reads as an engraved groove.
        image.Blend(x, y, skin::NIGHT, 0.7f * a);
        image.Blend(x, y + 1, skin::STEEL, 0.45f * a);
    }
}

} // namespace theme
