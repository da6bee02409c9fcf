// The eight badge pictures of the player information dialog and the default
// face picture. A badge is drawn on the flat colour of the dialog's medallion
// (so its smoothed edges blend into what surrounds it there), then split into
// the image half and the mask half the masked draw expects: the image is black
// where the dialog shows through, the mask white there and black elsewhere.
#include "app/theme/art.h"

#include "app/theme/program_palette.h"

namespace theme {

namespace {

    constexpr float PI = 3.14159265f;

    struct BadgeLayout {
        int width;
        int height;
        int left;
        int top;
    };

    // Returns the picture size and the top-left position the player information dialog uses for
    // each badge. Gunslinger is 86 tall to fit the ribbon above its star. HvsRep is 83 tall and
    // sits 6 pixels higher, at top 34, for the shield's point. The other six kinds share a 70 x 70
    // box at 47,40. BadgeWidth, BadgeHeight, BadgeLeft, BadgeTop and BadgePicture all read this
    // one table, so sizes and positions cannot drift apart.
    BadgeLayout LayoutOf(Badge badge)
    {
        switch (badge) {
        case Badge::Gunslinger:
            return { 70, 86, 47, 40 };
        case Badge::HvsRep:
            return { 70, 83, 47, 34 };
        default:
            return { 70, 70, 47, 40 };
        }
    }

    // Turns each sample point by the negative angle about the centre before measuring against an
    // unrotated round box at the origin. The box therefore appears turned by the angle. Because
    // image y grows downward, a positive angle turns it clockwise on screen: the front card's 0.25
    // leans right and the back card's -0.35 leans left.
    Distance RotatedRoundBox(float cx, float cy, float hw, float hh, float r, float angle)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        return [=](float x, float y) {
            float qx = (x - cx) * c + (y - cy) * s, qy = -(x - cx) * s + (y - cy) * c;
            return RoundBoxDistance(qx, qy, 0, 0, hw, hh, r);
        };
    }

    // Builds a polygon of 2 x points vertices that alternate between the outer and inner radius,
    // stepping PI / points each time. x uses sin and y uses -cos, so angle 0 points straight up
    // and angles grow clockwise. For example, points 6 with turn 0 puts the outer tips at 0, 60,
    // 120 ... degrees, with the first tip directly above the centre.
    Distance Star(float cx, float cy, float outer, float inner, int points, float turn)
    {
        std::vector<Point> v;
        for (int i = 0; i < points * 2; ++i) {
            float a = turn + float(i) * PI / float(points);
            float rr = i % 2 == 0 ? outer : inner;
            v.push_back({ cx + rr * std::sin(a), cy - rr * std::cos(a) });
        }
        return Polygon(v);
    }

    // Samples the parametric heart x = 16 sin^3 t, y = 13 cos t - 5 cos 2t - 2 cos 3t - cos 4t at
    // 96 points. It scales by size / 17 and negates y so the lobes sit on top in image
    // coordinates. With size 17, x spans about ±16 pixels around cx.
    Distance Heart(float cx, float cy, float size)
    {
        std::vector<Point> v;
        for (int i = 0; i < 96; ++i) {
            float t = float(i) / 96.0f * 2 * PI;
            float x = 16 * std::pow(std::sin(t), 3.0f);
            float y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
            v.push_back({ cx + x * size / 17.0f, cy - y * size / 17.0f });
        }
        return Polygon(v);
    }

    // A round coin: gold rim, a coloured face with light from the top left.
    Distance Coin(Image& image, float cx, float cy, float r, Colour inner, Colour outer)
    {
        const Box all { 0, 0, image.Width(), image.Height() };
        Fill(image, all, Circle(cx, cy, r), Solid(skin::BRONZE));
        Fill(image, all, Circle(cx, cy, r - 1),
            RadialGradient(cx - r * 0.4f, cy - r * 0.5f, r * 2, skin::GOLD_LIGHT, skin::GOLD_DARK));
        Fill(image, all, Circle(cx, cy, r - 4), Solid(skin::BRONZE));
        Fill(image, all, Circle(cx, cy, r - 5),
            RadialGradient(cx - r * 0.3f, cy - r * 0.35f, r * 1.4f, inner, outer));
        return Circle(cx, cy, r);
    }

    // Whitens the coin face at 12% where it overlaps a large circle shifted up and slightly left,
    // which leaves a soft highlight over the upper part of the face. It is clipped to r-5, so the
    // gold rim is untouched.
    void Sheen(Image& image, float cx, float cy, float r)
    {
        const Box all { 0, 0, image.Width(), image.Height() };
        Fill(image, all, Intersect(Circle(cx, cy, r - 5), Circle(cx - r * 0.25f, cy - r * 0.9f, r * 0.95f)),
            Solid(skin::WHITE), 0.12f);
    }

    // Layers the heart as a rose glow, a dark outline at size 18, a gradient body at 16.5 and a
    // white glint. The heart is drawn inside the coin, so the coin circle is the outline returned.
    Distance DrawFriend(Image& image)
    {
        auto shape = Coin(image, 35, 35, 34, Hex(0x3C9A82), Hex(0x0E3A34));
        const Box all { 0, 0, 70, 70 };
        Glow(image, all, Heart(35, 37, 17), skin::ROSE, 5, 0.35f);
        Fill(image, all, Heart(35, 37, 18), Solid(Hex(0x5A0E1A)));
        Fill(image, all, Heart(35, 37, 16.5f), RadialGradient(29, 28, 24, Hex(0xFFB4B4), Hex(0xC02A3C)));
        Fill(image, all, Circle(29, 31, 3.5f), Solid(skin::WHITE), 0.55f);
        Sheen(image, 35, 35, 34);
        return shape;
    }

    Distance DrawGunslinger(Image& image)
    {
        // The star is centred at y 51 with outer radius 30 and tip circles of 3.5, so it reaches y
        // 84.5, inside the 86-row box. The ribbon occupies rows 0 to 30, above the star's top tip
        // at y 21.
        const Box all { 0, 0, 70, 86 };
        // Ribbon at the top, the star hanging from it.
        auto ribbon = Polygon({ { 22, 0 }, { 48, 0 }, { 44, 30 }, { 35, 24 }, { 26, 30 } });
        Fill(image, all, ribbon, Solid(Hex(0x4A0C14)));
        Fill(image, all, Polygon({ { 23.5f, 1 }, { 46.5f, 1 }, { 43, 27.5f }, { 35, 22 }, { 27, 27.5f } }),
            HorizontalGradient(22, 48, Hex(0xE0505C), Hex(0x8E1E2C)));
        Fill(image, all, Polygon({ { 32, 1 }, { 38, 1 }, { 37, 23 }, { 33, 23 } }), Solid(skin::GOLD_LIGHT),
            0.7f);
        const float cx = 35, cy = 51;
        Distance star = Star(cx, cy, 30, 14.5f, 6, 0);
        Distance tips = Circle(cx, cy - 30, 3.5f);
        // Adds rounded knobs at the remaining five outer tips. These match Star's six outer
        // vertices at 60-degree steps; the first, at angle 0, is the circle created just above.
        for (int i = 1; i < 6; ++i) {
            float a = float(i) * PI / 3;
            tips = Union(tips, Circle(cx + 30 * std::sin(a), cy - 30 * std::cos(a), 3.5f));
        }
        Distance body = Union(star, tips);
        Fill(image, all, body, Solid(skin::BRONZE));
        // Adding 1.2 to the distance shrinks the star by 1.2 pixels, which leaves a bronze outline
        // of that width around the gold.
        Fill(
            image, all, [=](float x, float y) { return body(x, y) + 1.2f; },
            RadialGradient(cx - 10, cy - 12, 44, skin::GOLD_LIGHT, skin::GOLD_DARK));
        Fill(image, all, Circle(cx, cy, 11), Solid(skin::BRONZE));
        Fill(image, all, Circle(cx, cy, 10), RadialGradient(cx - 3, cy - 3, 14, Hex(0xFFF4CC), skin::GOLD));
        Fill(image, all, Star(cx, cy, 6, 2.6f, 5, 0), Solid(skin::GOLD_DARK));
        // The mask covers the ribbon as well as the star, so both show over the medallion.
        return Union(ribbon, body);
    }

    Distance DrawQuarnRep(Image& image)
    {
        auto shape = Coin(image, 35, 35, 34, Hex(0x3A5CB0), Hex(0x101E48));
        const Box all { 0, 0, 70, 70 };
        // Two fanned cards; the front one carries the game's orb.
        Fill(image, all, RotatedRoundBox(30, 36, 11, 16, 2.5f, -0.35f), Solid(Hex(0x1A1408)));
        Fill(image, all, RotatedRoundBox(30, 36, 10, 15, 2, -0.35f), Solid(Hex(0xD8CCAE)));
        Fill(image, all, RotatedRoundBox(40, 34, 11, 16, 2.5f, 0.25f), Solid(Hex(0x1A1408)));
        Fill(image, all, RotatedRoundBox(40, 34, 10, 15, 2, 0.25f),
            VerticalGradient(18, 50, Hex(0xFFF8E6), Hex(0xE8DCBC)));
        Fill(image, all, Circle(40, 34, 6), RadialGradient(38, 32, 8, Hex(0xFFFBEE), Hex(0x6C76A4)));
        Fill(image, all, Ring(40, 34, 8.5f, 1.4f), Solid(skin::GOLD));
        Sheen(image, 35, 35, 34);
        return shape;
    }

    Distance DrawMaster(Image& image)
    {
        auto shape = Coin(image, 35, 35, 34, Hex(0x8A5CC8), Hex(0x2A1048));
        const Box all { 0, 0, 70, 70 };
        auto crown
            = Polygon({ { 15, 46 }, { 13, 24 }, { 24, 34 }, { 35, 18 }, { 46, 34 }, { 57, 24 }, { 55, 46 } });
        auto jewels = Union(Union(Circle(13, 23, 3), Circle(35, 17, 3.5f)), Circle(57, 23, 3));
        // The bronze union of crown and jewels, drawn before the crown shrunk by 1.2, forms the
        // outline. The band and jewel colours come last so they sit on top of the gold.
        Fill(image, all, Union(crown, jewels), Solid(skin::BRONZE));
        Fill(
            image, all, [=](float x, float y) { return crown(x, y) + 1.2f; },
            VerticalGradient(18, 46, skin::GOLD_LIGHT, skin::GOLD_DARK));
        Fill(image, all, RoundBoxF(15, 43, 55, 51, 2), Solid(skin::BRONZE));
        Fill(image, all, RoundBoxF(16, 44, 54, 50, 1.5f),
            HorizontalGradient(16, 54, skin::GOLD_LIGHT, skin::GOLD));
        for (float x : { 13.0f, 57.0f })
            Fill(image, all, Circle(x, 23, 2.2f), Solid(Hex(0xFFE6A0)));
        Fill(image, all, Circle(35, 17, 2.6f), Solid(Hex(0xF06A78)));
        Fill(image, all, Circle(35, 47, 2), Solid(Hex(0x6EC8F0)));
        Sheen(image, 35, 35, 34);
        return shape;
    }

    Distance DrawHvsRep(Image& image)
    {
        const Box all { 0, 0, 70, 83 };
        // A shield: flat top with rounded corners, straight sides, a point below.
        std::vector<Point> outline;
        // Right side: from (66,3) down to (63,45), pulled inward quadratically. Each later run
        // starts at i = 1 so the join point it shares with the previous run is not repeated.
        for (int i = 0; i <= 24; ++i) {
            float t = float(i) / 24.0f;
            outline.push_back({ 66 - 3 * t * t, 3 + 42 * t }); // right side
        }
        // Lower-right quarter of an ellipse with radii 28 across and 36 down, from (63,45) to the
        // point at (35,81). The next run mirrors it to (7,45).
        for (int i = 1; i <= 24; ++i) {
            float t = float(i) / 24.0f;
            float a = t * PI / 2;
            outline.push_back({ 35 + 28 * std::cos(a), 45 + 36 * std::sin(a) }); // lower right curve
        }
        for (int i = 1; i <= 24; ++i) {
            float t = float(i) / 24.0f;
            float a = PI / 2 + t * PI / 2;
            outline.push_back({ 35 + 28 * std::cos(a), 45 + 36 * std::sin(a) });
        }
        // The left side runs back up from (7,45) to (4,3). The polygon then closes straight across
        // the top to (66,3).
        for (int i = 1; i <= 24; ++i) {
            float t = 1 - float(i) / 24.0f;
            outline.push_back({ 4 + 3 * t * t, 3 + 42 * t });
        }
        Distance shield = Polygon(outline);
        // Returns a distance shifted by d, which is the shield shrunk by d pixels. At 1.2 it gives
        // the gold rim, at 4.5 the bronze line, and at 5.5 the blue field that the chevron and
        // sheen are clipped to.
        auto inset = [shield](float d) { return [=](float x, float y) { return shield(x, y) + d; }; };
        Fill(image, all, shield, Solid(skin::BRONZE));
        Fill(image, all, inset(1.2f), VerticalGradient(0, 83, skin::GOLD_LIGHT, skin::GOLD_DARK));
        Fill(image, all, inset(4.5f), Solid(skin::BRONZE));
        Fill(image, all, inset(5.5f), RadialGradient(26, 20, 70, Hex(0x5C8CE8), Hex(0x0E1E50)));
        // A chevron and a star.
        auto chevron
            = Intersect(Polygon({ { 8, 54 }, { 35, 30 }, { 62, 54 }, { 62, 64 }, { 35, 40 }, { 8, 64 } }),
                [=](float x, float y) { return shield(x, y) + 5.5f; });
        Fill(image, all, chevron, VerticalGradient(30, 64, Hex(0xFFF6DC), Hex(0xD8C8A0)));
        Fill(image, all, Star(35, 19, 9, 3.8f, 5, 0), Solid(skin::GOLD_LIGHT));
        Fill(image, all, Intersect(inset(5.5f), Circle(20, 0, 30)), Solid(skin::WHITE), 0.12f);
        return shield;
    }

    Distance DrawVmrkRep(Image& image)
    {
        auto shape = Coin(image, 35, 35, 34, Hex(0x2AA4A0), Hex(0x06302E));
        const Box all { 0, 0, 70, 70 };
        const std::vector<Point> gem = { { 20, 28 }, { 28, 19 }, { 42, 19 }, { 50, 28 }, { 35, 52 } };
        Glow(image, all, Polygon(gem), Hex(0xC6FAF4), 6, 0.3f);
        Fill(image, all, Polygon(gem), Solid(Hex(0x06201E)));
        // The gem shrunk by 1.2 pixels. The pavilion lines below are intersected with it so they
        // stop short of the dark outline.
        auto inner = [g = Polygon(gem)](float x, float y) { return g(x, y) + 1.2f; };
        Fill(image, all, inner, VerticalGradient(19, 52, Hex(0xE8FFFC), Hex(0x2EA8A6)));
        // Facets: the table, the girdle line and the pavilion lines.
        Fill(image, all, Polygon({ { 28, 19 }, { 42, 19 }, { 38, 28 }, { 32, 28 } }), Solid(skin::WHITE),
            0.55f);
        Fill(image, all, Capsule(21, 28, 49, 28, 0.5f), Solid(Hex(0x06302E)), 0.6f);
        Fill(image, all, Intersect(inner, Capsule(32, 28, 35, 51, 0.45f)), Solid(Hex(0x06302E)), 0.5f);
        Fill(image, all, Intersect(inner, Capsule(38, 28, 35, 51, 0.45f)), Solid(Hex(0x06302E)), 0.5f);
        Fill(image, all, Polygon({ { 21, 28 }, { 32, 28 }, { 35, 51 } }), Solid(skin::WHITE), 0.18f);
        Fill(image, all, Star(45, 21, 4, 1, 4, 0), Solid(skin::WHITE), 0.9f);
        Sheen(image, 35, 35, 34);
        return shape;
    }

    Distance DrawMuted(Image& image)
    {
        auto shape = Coin(image, 35, 35, 34, Hex(0x6E7080), Hex(0x1C1E28));
        const Box all { 0, 0, 70, 70 };
        auto speaker = Polygon({ { 18, 29 }, { 26, 29 }, { 37, 20 }, { 37, 50 }, { 26, 41 }, { 18, 41 } });
        Fill(image, all, speaker, Solid(Hex(0xE8E4DC)));
        for (float radius : { 7.0f, 12.0f })
            Fill(image, all, Intersect(Ring(36, 35, radius, 2.2f), [](float x, float) { return 39 - x; }),
                Solid(Hex(0xE8E4DC)));
        // The bar across it.
        Fill(image, all, Ring(35, 35, 21, 5), Solid(Hex(0x4A0A10)));
        Fill(image, all, Ring(35, 35, 21, 3.6f), Solid(Hex(0xE23A44)));
        // The bar runs from lower left (20,50) to upper right (50,20) and is clipped to the ring's
        // inside. Dark is drawn first and red narrower over it, the same way as the ring above.
        Fill(image, all, Intersect(Capsule(20, 50, 50, 20, 2.6f), Circle(35, 35, 21)), Solid(Hex(0x4A0A10)));
        Fill(image, all, Intersect(Capsule(20, 50, 50, 20, 1.8f), Circle(35, 35, 21)), Solid(Hex(0xE23A44)));
        Sheen(image, 35, 35, 34);
        return shape;
    }

    Distance DrawZelRep(Image& image)
    {
        auto shape = Coin(image, 35, 35, 34, Hex(0x4A80D8), Hex(0x0C1A48));
        const Box all { 0, 0, 70, 70 };
        const float cx = 35, cy = 35, r = 19;
        Glow(image, all, Circle(cx, cy, r), Hex(0xCADCFF), 5, 0.3f);
        Fill(image, all, Circle(cx, cy, r + 1), Solid(Hex(0x081640)));
        Fill(image, all, Circle(cx, cy, r), RadialGradient(cx - 7, cy - 8, 30, Hex(0xDDF4FF), Hex(0x3C8CC8)));
        const Colour line = Hex(0x0C2E60);
        auto globe = Circle(cx, cy, r - 0.5f);
        for (float a : { 0.35f, 0.7f }) {
            const float ea = r * a;
            Fill(image, all,
                Intersect(globe,
                    [=](float x, float y) {
                        // k is the point's distance from the centre, normalised to an ellipse with
                        // half-width ea and half-height r, so k = 1 exactly on the ellipse. For a
                        // 0.35, ea is 6.65; for 0.7 it is 13.3.
                        float k
                            = std::sqrt(((x - cx) * (x - cx)) / (ea * ea) + ((y - cy) * (y - cy)) / (r * r));
                        // |k - 1| x ea roughly measures pixels across the meridian near the
                        // equator. Subtracting 0.6 gives a line a little over a pixel wide there;
                        // the width is only approximate elsewhere.
                        return std::fabs(k - 1) * ea * 0.9f - 0.6f;
                    }),
                Solid(line), 0.75f);
        }
        Fill(image, all, Intersect(globe, Capsule(cx, cy - r, cx, cy + r, 0.6f)), Solid(line), 0.75f);
        for (float dy : { -9.0f, 0.0f, 9.0f })
            Fill(image, all, Intersect(globe, Capsule(cx - r, cy + dy, cx + r, cy + dy, 0.6f)), Solid(line),
                0.75f);
        Fill(image, all, Ring(cx, cy, r, 1.2f), Solid(line));
        Sheen(image, 35, 35, 34);
        return shape;
    }

} // namespace

int BadgeWidth(Badge badge)
{
    return LayoutOf(badge).width;
}
int BadgeHeight(Badge badge)
{
    return LayoutOf(badge).height;
}
int BadgeLeft(Badge badge)
{
    return LayoutOf(badge).left;
}
int BadgeTop(Badge badge)
{
    return LayoutOf(badge).top;
}

Image BadgePicture(Badge badge)
{
    // The layout decides both the canvas and the output, so the picture is exactly the size the
    // dialog draws.
    const BadgeLayout layout = LayoutOf(badge);
    // Drawn over the medallion's flat colour, so smoothed edges match it.
    Image art(layout.width, layout.height, skin::NAVY);
    Distance shape;
    switch (badge) {
    case Badge::Friend:
        shape = DrawFriend(art);
        break;
    case Badge::Gunslinger:
        shape = DrawGunslinger(art);
        break;
    case Badge::QuarnRep:
        shape = DrawQuarnRep(art);
        break;
    case Badge::Master:
        shape = DrawMaster(art);
        break;
    case Badge::HvsRep:
        shape = DrawHvsRep(art);
        break;
    case Badge::VmrkRep:
        shape = DrawVmrkRep(art);
        break;
    case Badge::Muted:
        shape = DrawMuted(art);
        break;
    case Badge::ZelRep:
        shape = DrawZelRep(art);
        break;
    }
    // The output is twice as wide: the image on the left and the mask on the right, with the same
    // rows.
    Image out(layout.width * 2, layout.height);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            // A pixel at least half covered by the shape is drawn.
            bool opaque = shape(x + 0.5f, y + 0.5f) <= 0;
            out.At(x, y) = opaque ? art.At(x, y) : skin::INK;
            out.At(layout.width + x, y) = opaque ? skin::INK : skin::WHITE;
        }
    return out;
}

Image FacePicture()
{
    Image image(64, 64);
    const Box all { 0, 0, 64, 64 };
    FillBox(image, all, RadialGradient(32, 28, 48, skin::PANEL_EDGE, skin::NIGHT));
    Glow(image, all, Circle(32, 33, 24), skin::GOLD, 6, 0.3f);
    Fill(image, all, Circle(32, 33, 25), Solid(skin::GOLD_DARK));
    Fill(image, all, Circle(32, 33, 24), RadialGradient(25, 24, 40, Hex(0xFFF4D8), Hex(0xE0A860)));
    // Eyes with a glint, rosy cheeks and a wide smile.
    for (float ex : { 23.0f, 41.0f }) {
        Fill(image, all, RoundBoxF(ex - 3, 24, ex + 3, 34, 3), Solid(Hex(0x20243A)));
        Fill(image, all, Circle(ex - 1, 26.5f, 1.3f), Solid(skin::WHITE));
    }
    for (float cx : { 17.0f, 47.0f })
        Glow(image, all, Circle(cx, 39, 3), Hex(0xF08A82), 4, 0.45f);
    // A ring of radius 13 about (32,30), 3.2 pixels thick. Above y 36, taking the max with 36 - y
    // pushes the distance positive, so only the lower arc remains, reaching y 44.6.
    auto smile = [](float x, float y) {
        float d = std::fabs(std::hypot(x - 32, y - 30) - 13) - 1.6f;
        return y < 36 ? std::max(d, 36 - y) : d;
    };
    Fill(image, all, smile, Solid(Hex(0x5A1E1E)));
    // Two woven threads round the face: the program's emblem.
    Fill(image, all, Ring(32, 33, 28, 1.6f), Solid(skin::GOLD), 0.8f);
    Fill(image, all, Circle(20, 18, 5), Solid(skin::WHITE), 0.25f);
    return image;
}

} // namespace theme
