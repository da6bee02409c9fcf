// A floating-point RGB canvas and the anti-aliased drawing the theme artwork
// is made of: shapes are given as signed distance functions (negative inside),
// so every edge is smooth at any size, and colours come from small shader
// functions (gradients, noise) evaluated per pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace theme {

struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
};

constexpr Colour Hex(uint32_t rgb)
{
    return { float((rgb >> 16) & 255), float((rgb >> 8) & 255), float(rgb & 255) };
}

inline Colour Mix(Colour a, Colour b, float t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

inline Colour Scale(Colour c, float k)
{
    return { c.r * k, c.g * k, c.b * k };
}

inline Colour Add(Colour c, float v)
{
    return { c.r + v, c.g + v, c.b + v };
}

inline float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

inline float SmoothStep(float edge0, float edge1, float x)
{
    float t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// Integer pixel rectangle: left/top inclusive, right/bottom exclusive.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    float CentreX() const { return (left + right) * 0.5f; }
    float CentreY() const { return (top + bottom) * 0.5f; }
    Box Inset(int d) const { return { left + d, top + d, right - d, bottom - d }; }
    Box Offset(int dx, int dy) const { return { left + dx, top + dy, right + dx, bottom + dy }; }
};

inline Box Xywh(int x, int y, int w, int h)
{
    return { x, y, x + w, y + h };
}

using Shader = std::function<Colour(float x, float y)>;
using Distance = std::function<float(float x, float y)>;

inline Shader Solid(Colour c)
{
    return [c](float, float) { return c; };
}

// Vertical gradient from `top` at y0 to `bottom` at y1.
inline Shader VerticalGradient(float y0, float y1, Colour top, Colour bottom)
{
    return [=](float, float y) { return Mix(top, bottom, Clamp01((y - y0) / (y1 - y0))); };
}

inline Shader HorizontalGradient(float x0, float x1, Colour left, Colour right)
{
    return [=](float x, float) { return Mix(left, right, Clamp01((x - x0) / (x1 - x0))); };
}

// Radial gradient: `inner` at the centre to `outer` at `radius`.
inline Shader RadialGradient(float cx, float cy, float radius, Colour inner, Colour outer)
{
    return [=](float x, float y) {
        float d = std::hypot(x - cx, y - cy) / radius;
        return Mix(inner, outer, Clamp01(d));
    };
}

class Image {
public:
    Image() = default;
    Image(int width, int height, Colour fill = {})
        : m_width(width)
        , m_height(height)
        , m_pixels(size_t(width) * size_t(height), fill)
    {
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    Colour& At(int x, int y) { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    const Colour& At(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    // Mixes `c` into the pixel with the given opacity; nothing outside the image.
    void Blend(int x, int y, Colour c, float alpha)
    {
        if (!Inside(x, y) || alpha <= 0)
            return;
        Colour& p = At(x, y);
        p = Mix(p, c, std::min(alpha, 1.0f));
    }
    Image Crop(const Box& box) const;
    void Paste(const Image& source, int x, int y);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Colour> m_pixels;
};

// Signed distances (negative inside), evaluated at pixel centres.
float RoundBoxDistance(float x, float y, float cx, float cy, float halfW, float halfH, float radius);
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by);
struct Point {
    float x = 0;
    float y = 0;
};
float PolygonDistance(float x, float y, const std::vector<Point>& polygon);

Distance RoundBox(const Box& box, float radius);
Distance RoundBoxF(float left, float top, float right, float bottom, float radius);
Distance Circle(float cx, float cy, float radius);
Distance Ring(float cx, float cy, float radius, float thickness);
Distance Capsule(float ax, float ay, float bx, float by, float radius);
Distance Polygon(std::vector<Point> points);
Distance Union(Distance a, Distance b);
Distance Subtract(Distance a, Distance b);
Distance Intersect(Distance a, Distance b);

// Fills the shape with the shader at the given opacity, anti-aliased over one
// pixel; only pixels inside `bounds` are visited.
void Fill(Image& image, const Box& bounds, const Distance& shape, const Shader& shader, float opacity = 1.0f);
// A soft shadow or glow: full `opacity` inside the shape fading to nothing
// `softness` pixels outside it.
void Glow(
    Image& image, const Box& bounds, const Distance& shape, Colour colour, float softness, float opacity);
// Fills a whole rectangle with the shader (no edge smoothing needed).
void FillBox(Image& image, const Box& box, const Shader& shader, float opacity = 1.0f);

// Deterministic value noise in 0..1; `period` > 0 makes it tile with that period.
float ValueNoise(float x, float y, float scale, uint32_t seed, int period = 0);
// Hash noise in -1..1 for each pixel.
float PixelNoise(int x, int y, uint32_t seed);
// Adds a fine grain (brightness jitter of +-amount) to a rectangle.
void Grain(Image& image, const Box& box, float amount, uint32_t seed);

// A raised panel: soft drop shadow, vertical gradient body, a light top edge
// and a dark outline.
void RaisedPanel(Image& image, const Box& box, float radius, Colour top, Colour bottom, Colour outline);
// A sunken well for a control: dark rim, inner shadow along the top, a light
// lip along the bottom; the inside is filled with `inside`.
void SunkenWell(Image& image, const Box& box, float radius, Colour inside);

} // namespace theme
