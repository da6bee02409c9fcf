// Drawing the list icons and the idle cursor. Each is drawn four times larger
// than its size with the theme's shapes, then reduced: a pixel at least half
// covered by the shape is drawn in the icon colour nearest its average, the
// rest shows the background.
#include "app/theme/resource_art.h"

#include "app/theme/canvas.h"
#include "app/theme/program_palette.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace theme {

namespace {

    constexpr int SUPER = 4;
    constexpr float PI = 3.14159265f;

    // The 4-bit colour table shared by the icons and the cursor.
    constexpr std::array<uint32_t, 16> ICON_COLOURS = {
        0x000000, // 0 black outline
        0x181B2A, // 1 navy
        0x4A3418, // 2 bronze
        0x8C6224, // 3 dark gold
        0xE2B254, // 4 gold
        0xF8DE96, // 5 light gold
        0x8E1E2C, // 6 dark rose
        0xDC5A64, // 7 rose
        0xFFB4B4, // 8 pink
        0x3CBEBA, // 9 teal
        0x8A8C94, // a grey
        0x5082DC, // b sky
        0x14306E, // c dark sky
        0xA06EDC, // d violet
        0xF4E7C4, // e cream
        0xFFFFFF, // f white
    };

    // A large canvas plus a coverage layer for one icon.
    struct Sketch {
        Image colour;
        Image cover; // r channel: 255 where the shape is
        explicit Sketch(int size)
            : colour(size * SUPER, size * SUPER)
            , cover(size * SUPER, size * SUPER)
        {
        }
        // Draws a shape (coordinates in icon pixels) and marks it as covered.
        void Draw(const Distance& shape, const Shader& shader, float opacity = 1.0f)
        {
            auto scaled = [&](float x, float y) { return shape(x / SUPER, y / SUPER) * SUPER; };
            auto shade = [&](float x, float y) { return shader(x / SUPER, y / SUPER); };
            const Box all { 0, 0, colour.Width(), colour.Height() };
            Fill(colour, all, scaled, shade, opacity);
            Fill(cover, all, scaled, Solid(Hex(0xFFFFFF)), opacity > 0.5f ? 1.0f : 0.0f);
        }
    };

    int NearestIconColour(Colour c)
    {
        int best = 0;
        float bestDistance = 1e30f;
        for (int i = 0; i < 16; ++i) {
            Colour e = Hex(ICON_COLOURS[size_t(i)]);
            float dr = c.r - e.r, dg = c.g - e.g, db = c.b - e.b;
            float d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }

    std::vector<std::string> Reduce(const Sketch& sketch, int size)
    {
        // Each pixel takes the colour most of its covered samples are nearest
        // to, so edges stay crisp instead of mixing into colours the icon lacks.
        std::vector<std::string> rows;
        for (int y = 0; y < size; ++y) {
            std::string row;
            for (int x = 0; x < size; ++x) {
                std::array<float, 16> votes {};
                float covered = 0;
                for (int sy = 0; sy < SUPER; ++sy)
                    for (int sx = 0; sx < SUPER; ++sx) {
                        const Colour& c = sketch.colour.At(x * SUPER + sx, y * SUPER + sy);
                        float w = sketch.cover.At(x * SUPER + sx, y * SUPER + sy).r / 255.0f;
                        votes[size_t(NearestIconColour(c))] += w;
                        covered += w;
                    }
                if (covered < SUPER * SUPER * 0.5f) {
                    row += '.';
                    continue;
                }
                size_t best = size_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
                row += "0123456789abcdef"[best];
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Draws a filled shape with a one-pixel dark outline around it.
    void Outlined(Sketch& s, const Distance& shape, const Shader& fill, Colour outline = Hex(0x000000))
    {
        s.Draw([shape](float x, float y) { return shape(x, y) - 0.9f; }, Solid(outline));
        s.Draw(shape, fill);
    }

    Distance Star(float cx, float cy, float outer, float inner, int points)
    {
        std::vector<Point> v;
        for (int i = 0; i < points * 2; ++i) {
            float a = float(i) * PI / float(points);
            float r = i % 2 == 0 ? outer : inner;
            v.push_back({ cx + r * std::sin(a), cy - r * std::cos(a) });
        }
        return Polygon(v);
    }

    Distance Heart(float cx, float cy, float size)
    {
        std::vector<Point> v;
        for (int i = 0; i < 64; ++i) {
            float t = float(i) / 64.0f * 2 * PI;
            float x = 16 * std::pow(std::sin(t), 3.0f);
            float y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
            v.push_back({ cx + x * size / 17.0f, cy - y * size / 17.0f });
        }
        return Polygon(v);
    }

    std::vector<std::string> DrawIcon(int badge)
    {
        Sketch s(16);
        switch (badge) {
        case 0: // no badge: nothing at all
            break;
        case 1: // friend: a heart
            Outlined(s, Heart(8, 8.5f, 6.6f), RadialGradient(6, 5.5f, 9, Hex(0xFFB4B4), Hex(0xDC5A64)));
            break;
        case 2: // gunslinger: a six-pointed star
            Outlined(s, Star(8, 8, 7, 3.6f, 6), RadialGradient(6.5f, 6, 8, Hex(0xF8DE96), Hex(0xE2B254)));
            s.Draw(Circle(8, 8, 1.6f), Solid(Hex(0x8C6224)));
            break;
        case 3: { // the game's representative: a card with the orb
            auto card = [](float x, float y) {
                float c = std::cos(0.2f), sn = std::sin(0.2f);
                float qx = (x - 8) * c + (y - 8) * sn, qy = -(x - 8) * sn + (y - 8) * c;
                return RoundBoxDistance(qx, qy, 0, 0, 4.6f, 6.4f, 1.2f);
            };
            Outlined(s, card, Solid(Hex(0xF4E7C4)));
            s.Draw(Circle(8, 8, 2.4f), Solid(Hex(0x5082DC)));
            s.Draw(Circle(7.4f, 7.3f, 0.8f), Solid(Hex(0xFFFFFF)));
            break;
        }
        case 4: // master: a crown
            Outlined(s,
                Polygon({ { 2, 12.5f }, { 1.5f, 4.5f }, { 5, 8 }, { 8, 3 }, { 11, 8 }, { 14.5f, 4.5f },
                    { 14, 12.5f } }),
                VerticalGradient(3, 12.5f, Hex(0xF8DE96), Hex(0xE2B254)));
            s.Draw(Capsule(3, 11.2f, 13, 11.2f, 0.6f), Solid(Hex(0x8C6224)));
            s.Draw(Circle(8, 8.5f, 1.1f), Solid(Hex(0xDC5A64)));
            break;
        case 5: { // the maker's representative: a shield with a chevron
            auto shield = Polygon({ { 2.5f, 2 }, { 13.5f, 2 }, { 13.5f, 8 }, { 11.5f, 12 }, { 8, 14.5f },
                { 4.5f, 12 }, { 2.5f, 8 } });
            Outlined(s, shield, Solid(Hex(0xE2B254)));
            s.Draw([shield](float x, float y) { return shield(x, y) + 1.2f; },
                VerticalGradient(2, 14, Hex(0x5082DC), Hex(0x14306E)));
            s.Draw(Intersect(
                       Polygon({ { 3, 10 }, { 8, 5.5f }, { 13, 10 }, { 13, 12.5f }, { 8, 8 }, { 3, 12.5f } }),
                       [shield](float x, float y) { return shield(x, y) + 1.2f; }),
                Solid(Hex(0xFFFFFF)));
            break;
        }
        case 6: // the licensor's representative: a gem
            Outlined(s, Polygon({ { 1.5f, 6 }, { 4.5f, 2.5f }, { 11.5f, 2.5f }, { 14.5f, 6 }, { 8, 14 } }),
                Solid(Hex(0x3CBEBA)));
            s.Draw(Polygon({ { 2.5f, 6 }, { 5, 3.3f }, { 11, 3.3f }, { 13.5f, 6 } }), Solid(Hex(0xFFFFFF)));
            s.Draw(Polygon({ { 6, 6.8f }, { 8, 6.8f }, { 8, 12 } }), Solid(Hex(0xFFFFFF)));
            break;
        case 7: // muted: a speaker under a red bar
            s.Draw(Polygon({ { 3, 6 }, { 6, 6 }, { 10, 3 }, { 10, 13 }, { 6, 10 }, { 3, 10 } }),
                Solid(Hex(0x8A8C94)));
            Outlined(s, Ring(8, 8, 6, 1.8f), Solid(Hex(0xDC5A64)));
            s.Draw(
                Intersect(Capsule(3.6f, 12.4f, 12.4f, 3.6f, 0.95f), Circle(8, 8, 6)), Solid(Hex(0xDC5A64)));
            break;
        case 8: { // the online service's representative: a globe
            Outlined(s, Circle(8, 8, 6.3f), RadialGradient(6, 6, 8, Hex(0x5082DC), Hex(0x14306E)));
            auto globe = Circle(8, 8, 6);
            s.Draw(Intersect(globe, Capsule(1, 8, 15, 8, 0.5f)), Solid(Hex(0xF4E7C4)));
            s.Draw(Intersect(globe,
                       [](float x, float y) {
                           float k = std::sqrt((x - 8) * (x - 8) / 7.0f + (y - 8) * (y - 8) / 36.0f);
                           return std::fabs(k - 1) * 2.6f - 0.5f;
                       }),
                Solid(Hex(0xF4E7C4)));
            s.Draw(Circle(5.8f, 5.2f, 1.2f), Solid(Hex(0xFFFFFF)));
            break;
        }
        case 9: // a connection: three linked nodes
            for (auto [a, b] : { std::pair { Point { 4, 11 }, Point { 8, 4 } },
                     std::pair { Point { 8, 4 }, Point { 12, 11 } },
                     std::pair { Point { 4, 11 }, Point { 12, 11 } } }) {
                s.Draw(Capsule(a.x, a.y, b.x, b.y, 1.7f), Solid(Hex(0x000000)));
                s.Draw(Capsule(a.x, a.y, b.x, b.y, 0.9f), Solid(Hex(0x3CBEBA)));
            }
            for (Point p : { Point { 4, 11 }, Point { 8, 4 }, Point { 12, 11 } })
                Outlined(s, Circle(p.x, p.y, 2.2f),
                    RadialGradient(p.x - 0.8f, p.y - 0.8f, 3, Hex(0xF8DE96), Hex(0xE2B254)));
            break;
        }
        return Reduce(s, 16);
    }

    std::string ColourTable(const char* name)
    {
        std::string out = "constexpr uint32_t " + std::string(name) + "[16] = {\n";
        char line[32];
        for (uint32_t c : ICON_COLOURS) {
            std::snprintf(line, sizeof line, "    0x%06X,\n", c);
            out += line;
        }
        return out + "};\n";
    }

    void AppendRows(std::string& out, const std::vector<std::string>& rows, const char* indent)
    {
        for (const std::string& row : rows)
            out += std::string(indent) + "\"" + row + "\",\n";
    }

} // namespace

std::string ListIconsSource()
{
    std::string out = "// Generated by `orbweave-theme --emit-resources`: the ten 16 x 16 list icons\n"
                      "// in badge order. Regenerate rather than edit by hand.\n";
    out += ColourTable("ICON_COLOURS");
    out += "constexpr const char* ICON_ROWS[10][16] = {\n";
    for (int badge = 0; badge < 10; ++badge) {
        out += "    {\n";
        AppendRows(out, DrawIcon(badge), "        ");
        out += "    },\n";
    }
    return out + "};\n";
}

std::string IdleCursorSource()
{
    // The classic arrow, white with a black edge, tip at 1,1.
    Sketch s(32);
    auto arrow = Polygon({ { 1, 1 }, { 1, 18.5f }, { 5.2f, 14.6f }, { 8.4f, 21.5f }, { 11, 20.3f },
        { 7.9f, 13.6f }, { 13.6f, 13.6f } });
    s.Draw([arrow](float x, float y) { return arrow(x, y) - 1.0f; }, Solid(Hex(0x000000)));
    s.Draw(arrow, Solid(Hex(0xFFFFFF)));
    std::string out = "// Generated by `orbweave-theme --emit-resources`: the idle cursor, 32 x 32.\n"
                      "// Regenerate rather than edit by hand.\n";
    out += ColourTable("CURSOR_COLOURS");
    out += "constexpr int CURSOR_HOT_X = 1;\nconstexpr int CURSOR_HOT_Y = 1;\n";
    out += "constexpr const char* CURSOR_ROWS[32] = {\n";
    AppendRows(out, Reduce(s, 32), "    ");
    return out + "};\n";
}

} // namespace theme
