// The agent window's pictures: the 66 x 66 window itself, the four animated
// alert strips along its edges, and the tile of the notice bar.
//
// The agent window draws the strips over its picture at fixed rectangles
// (left 3,9-10,58; top 10,3-61,10; right 58,10-65,59; bottom 10,58-59,65).
// Left and right strips are drawn 1:1 from frames side by side (frame n at
// x = 7n); top and bottom strips are stretched from frames stacked with frame
// n 7n rows above the picture's bottom edge (the stretch counts source rows
// from the bottom). The frames are drawn over the agent picture's own pixels,
// so a lit strip sits in its groove without a seam.
#include "app/theme/art.h"

#include "app/theme/program_palette.h"

namespace theme {

namespace {

    constexpr int AGENT_SIZE = 66;
    constexpr int FRAME_COUNT = 6;
    constexpr int FRAME_THICKNESS = 7;

    struct StripGeometry {
        Box destination; // in the agent window
        int length; // source pixels along the strip
        bool vertical;
        Colour colour;
    };

    StripGeometry GeometryOf(StripEdge edge)
    {
        switch (edge) {
        case StripEdge::Left:
            return { { 3, 9, 10, 58 }, 49, true, skin::TEAL }; // chat request
        case StripEdge::Top:
            return { { 10, 3, 61, 10 }, 49, false, skin::ROSE }; // duel invitation
        case StripEdge::Right:
            return { { 58, 10, 65, 59 }, 49, true, skin::GREEN }; // friend online
        case StripEdge::Bottom:
            return { { 10, 58, 59, 65 }, 48, false, skin::GOLD }; // message waiting
        }
        return {};
    }

    Colour Lighten(Colour c, float t)
    {
        return Mix(c, skin::WHITE, t);
    }

    // The empty channel a strip lights up.
    void Groove(Image& image, const Box& box)
    {
        const float l = float(box.left), t = float(box.top), r = float(box.right), b = float(box.bottom);
        Fill(image, box.Inset(-2), RoundBoxF(l - 0.5f, t - 0.5f, r + 0.5f, b + 0.5f, 4), Solid(skin::STEEL),
            0.35f);
        Fill(image, box.Inset(-2), RoundBoxF(l, t, r, b, 3.5f), Solid(skin::NIGHT));
        Fill(image, box.Inset(-2), RoundBoxF(l + 1, t + 1, r - 1, b - 1, 2.5f), Solid(Hex(0x1C1F30)));
    }

    // One lit frame of a strip, drawn into `frame` (length along x, 7 across y).
    void LitStrip(Image& frame, int length, Colour colour, int n)
    {
        const float w = float(length), h = float(FRAME_THICKNESS);
        const Box all { 0, 0, length, FRAME_THICKNESS };
        auto capsule = RoundBoxF(0.5f, 0.5f, w - 0.5f, h - 0.5f, 3);
        Fill(frame, all, capsule, [&](float, float y) {
            float across = std::fabs(y - h / 2) / (h / 2);
            return Mix(Lighten(colour, 0.25f), Scale(colour, 0.45f), across);
        });
        // The pulse runs along the strip and back as the frames go 0..5..0.
        const float pos = 6 + float(n) * (w - 12) / float(FRAME_COUNT - 1);
        Glow(frame, all, Intersect(capsule, Circle(pos, h / 2, 2.5f)), Lighten(colour, 0.75f), 9, 0.85f);
        Fill(frame, all, Intersect(capsule, Capsule(pos - 3, h / 2, pos + 3, h / 2, 1.2f)),
            Solid(skin::WHITE), 0.8f);
        // A thin highlight along the top of the capsule.
        Fill(frame, all, Capsule(3, 1.8f, w - 3, 1.8f, 0.5f), Solid(skin::WHITE), 0.28f);
    }

} // namespace

Image AgentPicture()
{
    Image image(AGENT_SIZE, AGENT_SIZE);
    const Box all { 0, 0, AGENT_SIZE, AGENT_SIZE };
    FillBox(image, all, RadialGradient(33, 30, 46, skin::PANEL_EDGE, skin::NIGHT));
    Grain(image, all, 1.2f, 7);
    // A plain bevelled edge: the strips run where a hairline would be.
    for (int y = 0; y < AGENT_SIZE; ++y)
        for (int x = 0; x < AGENT_SIZE; ++x) {
            int edge = std::min({ x, y, AGENT_SIZE - 1 - x, AGENT_SIZE - 1 - y });
            if (edge == 0)
                image.At(x, y) = skin::NIGHT;
            else if (edge == 1)
                image.Blend(x, y, (x == 1 || y == 1) ? skin::STEEL : skin::NIGHT, 0.7f);
        }
    for (StripEdge edge : { StripEdge::Left, StripEdge::Top, StripEdge::Right, StripEdge::Bottom })
        Groove(image, GeometryOf(edge).destination);
    // The orb that carries the state word (black, centred at x 33, baseline 39).
    Glow(image, all, Circle(33, 33, 22), skin::GOLD, 5, 0.35f);
    Fill(image, all, Circle(33, 33, 22.5f), Solid(skin::GOLD_DARK));
    Fill(image, all, Circle(33, 33, 21.5f), RadialGradient(33, 33, 22, skin::GOLD_LIGHT, skin::GOLD));
    // A warm pearl, lightest where the word sits, with a sheen on the upper left.
    Fill(image, all, Circle(33, 33, 20), RadialGradient(31, 31, 24, Hex(0xFFFAEA), Hex(0xD8C8A4)));
    Fill(image, all, Circle(26, 22, 6), Solid(skin::WHITE), 0.4f);
    return image;
}

Image AlertStrip(StripEdge edge)
{
    const StripGeometry g = GeometryOf(edge);
    const Image agent = AgentPicture();
    const int destLength = g.vertical ? g.destination.Height() : g.destination.Width();
    Image out = g.vertical ? Image(FRAME_THICKNESS * FRAME_COUNT, g.length)
                           : Image(g.length, FRAME_THICKNESS * FRAME_COUNT);
    for (int n = 0; n < FRAME_COUNT; ++n) {
        // The frame along x, with the agent window's pixels under it.
        Image frame(g.length, FRAME_THICKNESS);
        for (int along = 0; along < g.length; ++along) {
            int destAlong
                = std::min(destLength - 1, int((float(along) + 0.5f) * float(destLength) / float(g.length)));
            for (int across = 0; across < FRAME_THICKNESS; ++across) {
                int x = g.vertical ? g.destination.left + across : g.destination.left + destAlong;
                int y = g.vertical ? g.destination.top + destAlong : g.destination.top + across;
                frame.At(along, across) = agent.At(x, y);
            }
        }
        LitStrip(frame, g.length, g.colour, n);
        for (int along = 0; along < g.length; ++along)
            for (int across = 0; across < FRAME_THICKNESS; ++across) {
                if (g.vertical)
                    out.At(FRAME_THICKNESS * n + across, along) = frame.At(along, across);
                else
                    out.At(along, out.Height() - FRAME_THICKNESS * (n + 1) + across)
                        = frame.At(along, across);
            }
    }
    return out;
}

Image NoticeTile()
{
    // Tiles seamlessly: every pattern below repeats within 32 pixels.
    Image image(32, 32);
    constexpr float PI = 3.14159265f;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            Colour c = Hex(0xF1E6C8);
            float u = float(x + y) / 8.0f, v = float(x - y + 32) / 8.0f;
            float threadU = 0.5f + 0.5f * std::cos(2 * PI * u);
            float threadV = 0.5f + 0.5f * std::cos(2 * PI * v);
            bool uOnTop = (int(std::floor(u)) + int(std::floor(v))) % 2 == 0;
            float weave = uOnTop ? threadU : threadV;
            float cloud = ValueNoise(float(x), float(y), 8, 41, 32) - 0.5f;
            image.At(x, y) = Add(Mix(c, skin::SAND, 0.18f * weave), cloud * 7.0f);
        }
    return image;
}

} // namespace theme
