// Drawing primitives of the theme generator.
#include "app/theme/canvas.h"

namespace theme {

Image Image::Crop(const Box& box) const
{
    // The output starts as zero-valued Colours, so parts of the box outside the source stay black.
    Image out(box.Width(), box.Height());
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
            if (Inside(box.left + x, box.top + y))
                out.At(x, y) = At(box.left + x, box.top + y);
    return out;
}

// Paste overwrites rather than blending, and clips to this image.
void Image::Paste(const Image& source, int x, int y)
{
    for (int sy = 0; sy < source.Height(); ++sy)
        for (int sx = 0; sx < source.Width(); ++sx)
            if (Inside(x + sx, y + sy))
                At(x + sx, y + sy) = source.At(sx, sy);
}

float RoundBoxDistance(float x, float y, float cx, float cy, float halfW, float halfH, float radius)
{
    // q is the distance of the point, folded into one quadrant, from a rectangle shrunk by the
    // radius. For example, with halfW 10, halfH 5, radius 2 and the point 12 right of centre: qx =
    // 4, qy = -3, outside = 4, inside = 0, result 2.
    float qx = std::fabs(x - cx) - (halfW - radius);
    float qy = std::fabs(y - cy) - (halfH - radius);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    float inside = std::min(std::max(qx, qy), 0.0f);
    return outside + inside - radius;
}

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    // h is the clamped projection onto the segment; a zero-length segment gives the distance to
    // its start.
    float h = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
    return std::hypot(px - dx * h, py - dy * h);
}

float PolygonDistance(float x, float y, const std::vector<Point>& v)
{
    // Distance to the nearest edge, negative inside (crossing-number rule).
    float best = 1e9f;
    bool inside = false;
    // j starts at the last vertex so the first edge closes the polygon. For an empty vector the
    // loop never runs, and the result is 1e9 (outside).
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        best = std::min(best, SegmentDistance(x, y, v[j].x, v[j].y, v[i].x, v[i].y));
        bool crosses = (v[i].y > y) != (v[j].y > y);
        // The division only happens when the edge crosses y, so its two y values differ.
        if (crosses && x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            inside = !inside;
    }
    return inside ? -best : best;
}

Distance RoundBox(const Box& box, float radius)
{
    // Edges lie on pixel boundaries; for example, {0,0,10,10} fully covers the pixel centres 0.5
    // to 9.5.
    return RoundBoxF(float(box.left), float(box.top), float(box.right), float(box.bottom), radius);
}

Distance RoundBoxF(float left, float top, float right, float bottom, float radius)
{
    float cx = (left + right) / 2, cy = (top + bottom) / 2, hw = (right - left) / 2, hh = (bottom - top) / 2;
    return [=](float x, float y) { return RoundBoxDistance(x, y, cx, cy, hw, hh, radius); };
}

Distance Circle(float cx, float cy, float radius)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

Distance Ring(float cx, float cy, float radius, float thickness)
{
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - thickness / 2; };
}

Distance Capsule(float ax, float ay, float bx, float by, float radius)
{
    return [=](float x, float y) { return SegmentDistance(x, y, ax, ay, bx, by) - radius; };
}

Distance Polygon(std::vector<Point> points)
{
    return [points = std::move(points)](float x, float y) { return PolygonDistance(x, y, points); };
}

Distance Union(Distance a, Distance b)
{
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Distance Subtract(Distance a, Distance b)
{
    // Subtraction intersects a with the complement of b, which is -b.
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Distance Intersect(Distance a, Distance b)
{
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

void Fill(Image& image, const Box& bounds, const Distance& shape, const Shader& shader, float opacity)
{
    // Only pixels inside both the bounds and the image are visited.
    for (int y = std::max(bounds.top, 0); y < std::min(bounds.bottom, image.Height()); ++y)
        for (int x = std::max(bounds.left, 0); x < std::min(bounds.right, image.Width()); ++x) {
            float cx = x + 0.5f, cy = y + 0.5f;
            // Coverage is 1 at d = -0.5, 0.5 at d = 0 and 0 at d = +0.5, which gives a one-pixel
            // anti-aliased edge.
            float coverage = Clamp01(0.5f - shape(cx, cy));
            if (coverage > 0)
                image.Blend(x, y, shader(cx, cy), coverage * opacity);
        }
}

void Glow(
    Image& image, const Box& bounds, const Distance& shape, Colour colour, float softness, float opacity)
{
    for (int y = std::max(bounds.top, 0); y < std::min(bounds.bottom, image.Height()); ++y)
        for (int x = std::max(bounds.left, 0); x < std::min(bounds.right, image.Width()); ++x) {
            float d = shape(x + 0.5f, y + 0.5f);
            // Inside the shape the glow is full; outside it fades along a smoothstep curve to
            // nothing at `softness` pixels. Pixels with zero alpha are ignored by Blend.
            float a = d <= 0 ? 1.0f : 1.0f - SmoothStep(0, softness, d);
            image.Blend(x, y, colour, a * opacity);
        }
}

void FillBox(Image& image, const Box& box, const Shader& shader, float opacity)
{
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, image.Height()); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, image.Width()); ++x)
            image.Blend(x, y, shader(x + 0.5f, y + 0.5f), opacity);
}

namespace {

    uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
    {
        // Each coordinate and the seed is multiplied by its own constant, and the products are
        // combined with XOR; shift-and-multiply rounds then spread the bits.
        uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        return h;
    }

    float Lattice(int x, int y, uint32_t seed, int period)
    {
        if (period > 0) {
            // The double modulo wraps negatives into range; for example, x = -1 with period 4
            // gives (-1 + 4) % 4 = 3.
            x = ((x % period) + period) % period;
            y = ((y % period) + period) % period;
        }
        // The low 16 bits are scaled to 0..1.
        return float(Hash(uint32_t(x), uint32_t(y), seed) & 0xFFFF) / 65535.0f;
    }

} // namespace

float ValueNoise(float x, float y, float scale, uint32_t seed, int period)
{
    float fx = x / scale, fy = y / scale;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    // The smoothstep fade removes creases at cell borders.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    // The period in pixels is converted to lattice cells, at least 1; for example, 64 / 48 rounds
    // to 1.
    int p = period > 0 ? std::max(1, int(std::lround(float(period) / scale))) : 0;
    float a = Lattice(ix, iy, seed, p), b = Lattice(ix + 1, iy, seed, p);
    float c = Lattice(ix, iy + 1, seed, p), d = Lattice(ix + 1, iy + 1, seed, p);
    // This is bilinear interpolation: first along x on the top and bottom cell edges, then between
    // those two results along y.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float PixelNoise(int x, int y, uint32_t seed)
{
    // 0..65535 divided by 32767.5 gives 0..2, and subtracting 1 gives -1..1.
    return float(Hash(uint32_t(x), uint32_t(y), seed) & 0xFFFF) / 32767.5f - 1.0f;
}

void Grain(Image& image, const Box& box, float amount, uint32_t seed)
{
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, image.Height()); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, image.Width()); ++x)
            image.At(x, y) = Add(image.At(x, y), PixelNoise(x, y, seed) * amount);
}

void RaisedPanel(Image& image, const Box& box, float radius, Colour top, Colour bottom, Colour outline)
{
    const Box around = box.Inset(-6);
    // The shadow's bounds move down with the shape so the bottom fade is not cut off.
    Glow(image, around.Offset(0, 2), RoundBox(box.Offset(0, 2), radius), Hex(0x05060A), 4, 0.55f);
    Fill(image, around, RoundBox(box, radius), Solid(outline));
    Fill(image, around, RoundBox(box.Inset(1), std::max(radius - 1, 0.0f)),
        VerticalGradient(float(box.top), float(box.bottom), top, bottom));
    // A light top edge: the inner shape minus itself moved down a pixel.
    auto inner = RoundBox(box.Inset(1), std::max(radius - 1, 0.0f));
    auto lower = RoundBoxF(float(box.left + 1), float(box.top + 2), float(box.right - 1),
        float(box.bottom - 1), std::max(radius - 1, 0.0f));
    // The highlight is the top colour mixed 35% toward white.
    Fill(image, around, Subtract(inner, lower), Solid(Mix(top, Hex(0xFFFFFF), 0.35f)), 0.8f);
}

void SunkenWell(Image& image, const Box& box, float radius, Colour inside)
{
    const Box around = box.Inset(-4);
    // The light lip below and the dark rim around it.
    Fill(image, around, RoundBox(box.Inset(-1), radius + 1), Solid(Hex(0x8C92B0)), 0.35f);
    Fill(image, around, RoundBox(box.Inset(-1).Offset(0, -1), radius + 1), Solid(Hex(0x07080D)), 0.9f);
    Fill(image, around, RoundBox(box, radius), Solid(inside));
    // Inner shadow along the top edge.
    auto inner = RoundBox(box, radius);
    // Three slivers 1, 2 and 3 px tall stack at 22% each, so the inner shadow is darkest on the
    // top row.
    for (int i = 1; i <= 3; ++i) {
        auto shifted
            = RoundBoxF(float(box.left), float(box.top + i), float(box.right), float(box.bottom + i), radius);
        Fill(image, around, Subtract(inner, shifted), Solid(Hex(0x000000)), 0.22f);
    }
}

} // namespace theme
