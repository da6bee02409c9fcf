// Text output: a line of glyphs placed by the DC's alignment, and text laid
// out in a rectangle (line breaks, word wrap, prefix characters, ellipsis).
#include "platform/gdi/font_impl.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {

namespace {

    // Blends one glyph's coverage in `colour` at pen x / baseline (surface coordinates).
    void BlendGlyph(
        Surface& surface, const Rect& clip, int64_t penX, int32_t baseline, const Glyph& g, Pixel colour)
    {
        const Rect box = MoveRect(Rect { g.left, -g.top, g.left + g.width, g.rows - g.top }, penX, baseline);
        const Rect r = box.Intersect(clip);
        if (r.IsEmpty())
            return;
        const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const uint8_t* cov
                = g.coverage.data() + size_t(y - box.top) * size_t(g.width) + (r.left - box.left);
            Pixel* out = surface.Row(y) + r.left;
            for (int32_t x = 0; x < r.Width(); ++x) {
                uint32_t a = cov[x];
                if (a == 0)
                    continue;
                if (a == 255) {
                    out[x] = colour;
                    continue;
                }
                // Signed arithmetic: the text may be lighter or darker than the pixel.
                const Pixel d = out[x];
                const int32_t dr = int32_t((d >> 16) & 0xFF), dg = int32_t((d >> 8) & 0xFF),
                              db = int32_t(d & 0xFF);
                const int32_t nr = dr + (int32_t(cr) - dr) * int32_t(a) / 255;
                const int32_t ng = dg + (int32_t(cg) - dg) * int32_t(a) / 255;
                const int32_t nb = db + (int32_t(cb) - db) * int32_t(a) / 255;
                out[x] = 0xFF000000u | (uint32_t(nr) << 16) | (uint32_t(ng) << 8) | uint32_t(nb);
            }
        }
    }

    struct Line {
        std::string text; // as displayed (prefix characters removed)
        int32_t underline = -1; // index of the character marked with "&", or -1
        int32_t width = 0;
    };

    int32_t WidthOf(Font::Impl& font, std::string_view text)
    {
        int64_t width = 0;
        for (char c : text)
            width += font.AdvanceOf(uint8_t(c));
        return ClampCoord(width);
    }

    // Removes "&" prefixes ("&&" is a literal "&") and notes the marked character.
    void StripPrefixes(std::string_view in, std::string& out, int32_t& underline)
    {
        out.clear();
        underline = -1;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '&' && i + 1 < in.size()) {
                ++i;
                if (in[i] != '&')
                    underline = int32_t(out.size());
            } else if (in[i] == '&') {
                continue;
            }
            out.push_back(in[i]);
        }
    }

    std::string ExpandTabs(std::string_view in)
    {
        std::string out;
        for (char c : in) {
            if (c != '\t') {
                out.push_back(c);
                continue;
            }
            do
                out.push_back(' ');
            while (out.size() % 8 != 0);
        }
        return out;
    }

    // Splits a paragraph into lines no wider than `maxWidth`, breaking after
    // spaces; a word wider than the line is broken between characters when
    // `breakWords`, else it overhangs on a line of its own.
    void WrapParagraph(Font::Impl& font, const std::string& text, int32_t underline, int32_t maxWidth,
        bool breakWords, std::vector<Line>& lines)
    {
        size_t start = 0;
        while (true) {
            size_t end = start; // end of the line's text
            size_t next = start; // where the following line starts
            int64_t width = 0;
            size_t i = start;
            bool fits = true;
            while (i < text.size()) {
                // One word and the spaces after it.
                size_t wordEnd = i;
                while (wordEnd < text.size() && text[wordEnd] != ' ')
                    ++wordEnd;
                int32_t wordWidth = WidthOf(font, std::string_view(text).substr(i, wordEnd - i));
                const bool tooWide = wordEnd > i && width + wordWidth > maxWidth;
                if (tooWide && end > start) {
                    fits = false;
                    break;
                }
                if (tooWide && breakWords) {
                    // The first word alone is too wide: take as many characters as fit (at least one).
                    size_t k = i;
                    int64_t w = width;
                    while (k < wordEnd) {
                        int32_t a = font.AdvanceOf(uint8_t(text[k]));
                        if (w + a > maxWidth && k > i)
                            break;
                        w += a;
                        ++k;
                    }
                    end = next = k;
                    width = w;
                    fits = false;
                    break;
                }
                width += wordWidth;
                end = wordEnd;
                size_t spacesEnd = wordEnd;
                int64_t spaces = 0;
                while (spacesEnd < text.size() && text[spacesEnd] == ' ')
                    spaces += font.AdvanceOf(' '), ++spacesEnd;
                width += spaces;
                next = i = spacesEnd;
            }
            Line line;
            line.text = text.substr(start, end - start);
            line.width = WidthOf(font, line.text);
            if (underline >= int32_t(start) && underline < int32_t(end))
                line.underline = underline - int32_t(start);
            lines.push_back(std::move(line));
            if (fits || next >= text.size())
                break;
            start = next;
        }
    }

    // Cuts a line that is too wide so that it ends in "..." within the width.
    void AddEllipsis(Font::Impl& font, Line& line, int32_t maxWidth)
    {
        if (line.width <= maxWidth)
            return;
        const int64_t room = int64_t(maxWidth) - WidthOf(font, "...");
        size_t keep = 0;
        int64_t width = 0;
        while (keep < line.text.size() && width + font.AdvanceOf(uint8_t(line.text[keep])) <= room)
            width += font.AdvanceOf(uint8_t(line.text[keep++]));
        line.text.resize(keep);
        line.text += "...";
        if (line.underline >= int32_t(keep))
            line.underline = -1;
        line.width = WidthOf(font, line.text);
    }

} // namespace

const Font* DeviceContext::EffectiveFont() const
{
    if (m_font)
        return m_font.get();
    static const std::shared_ptr<const Font> fallback = Font::Default();
    return fallback.get();
}

Size DeviceContext::TextExtent(std::string_view text) const
{
    const Font* font = EffectiveFont();
    return font ? font->Extent(text) : Size {};
}

TextMetrics DeviceContext::GetTextMetrics() const
{
    const Font* font = EffectiveFont();
    return font ? font->Metrics() : TextMetrics {};
}

// Draws one line with its left edge at `left` and baseline at `baseline`
// (logical), filling the cell first when the background is opaque.
static void DrawLine(Surface* surface, const Rect& clip, Point origin, Font::Impl& font, int32_t left,
    int32_t baseline, std::string_view text, int32_t underline, Pixel textColour, Pixel background,
    bool opaque)
{
    if (!surface)
        return;
    std::vector<const Glyph*> glyphs;
    font.GetGlyphs(text, glyphs);
    int64_t width = 0;
    for (const Glyph* g : glyphs)
        width += g->advance;
    const TextMetrics& m = font.metrics;
    const int32_t x0 = ClampCoord(int64_t(left) + origin.x);
    const int32_t base = ClampCoord(int64_t(baseline) + origin.y);
    if (opaque) {
        Rect cell = Rect { x0, base - m.ascent, ClampCoord(x0 + width), base + m.descent }.Intersect(clip);
        for (int32_t y = cell.top; y < cell.bottom; ++y)
            std::fill(surface->Row(y) + cell.left, surface->Row(y) + cell.right, background);
    }
    int64_t pen = x0;
    // An underline sits one pixel below the baseline, at least one pixel thick.
    const int32_t thickness = std::max(1, m.height / 16);
    auto drawUnderline = [&](int64_t from, int64_t to) {
        Rect r = Rect { ClampCoord(from), base + 1, ClampCoord(to), base + 1 + thickness }.Intersect(clip);
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::fill(surface->Row(y) + r.left, surface->Row(y) + r.right, textColour);
    };
    for (size_t i = 0; i < glyphs.size() && pen < clip.right + COORD_LIMIT / 2; ++i) {
        BlendGlyph(*surface, clip, pen, base, *glyphs[i], textColour);
        if (int32_t(i) == underline)
            drawUnderline(pen, pen + glyphs[i]->advance);
        pen += glyphs[i]->advance;
    }
    if (font.underline)
        drawUnderline(x0, pen);
}

int DeviceContext::TextOut(int32_t x, int32_t y, std::string_view text)
{
    const Font* font = EffectiveFont();
    if (!font)
        return 1;
    Font::Impl& impl = font->GetImpl();
    const TextMetrics& m = impl.metrics;
    const int32_t width = WidthOf(impl, text);
    int64_t left = x;
    switch (m_textAlign & TEXT_ALIGN_CENTRE) {
    case TEXT_ALIGN_CENTRE:
        left = int64_t(x) - width / 2;
        break;
    case TEXT_ALIGN_RIGHT:
        left = int64_t(x) - width;
        break;
    default:
        break;
    }
    int64_t baseline = int64_t(y) + m.ascent;
    switch (m_textAlign & TEXT_ALIGN_BASELINE) {
    case TEXT_ALIGN_BASELINE:
        baseline = y;
        break;
    case TEXT_ALIGN_BOTTOM:
        baseline = int64_t(y) - m.descent;
        break;
    default:
        break;
    }
    DrawLine(m_surface.get(), EffectiveClip(), m_origin, impl, ClampCoord(left), ClampCoord(baseline), text,
        -1, ResolveColour(m_textColour), ResolveColour(m_backgroundColour),
        m_backgroundMode == BackgroundMode::Opaque);
    return 0;
}

namespace {

    // Paragraphs: the whole text on one line, or split at CR LF, LF or CR.
    std::vector<std::string> SplitParagraphs(std::string_view text, bool singleLine)
    {
        std::vector<std::string> paragraphs;
        if (singleLine) {
            std::string joined;
            for (char c : text)
                if (c != '\r' && c != '\n')
                    joined.push_back(c);
            paragraphs.push_back(std::move(joined));
            return paragraphs;
        }
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '\r' && text[i] != '\n')
                continue;
            paragraphs.emplace_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        return paragraphs;
    }

    // The lines the paragraphs make: tabs expanded, & marks turned into an
    // underline, wrapped at words and cut with an ellipsis as `format` asks.
    std::vector<Line> LayOutLines(Font::Impl& font, std::vector<std::string>& paragraphs, uint32_t format,
        int32_t maxWidth, bool wordBreak)
    {
        std::vector<Line> lines;
        for (std::string& paragraph : paragraphs) {
            if (format & TEXT_FORMAT_EXPAND_TABS)
                paragraph = ExpandTabs(paragraph);
            Line line;
            if (format & TEXT_FORMAT_NO_PREFIX)
                line.text = paragraph;
            else
                StripPrefixes(paragraph, line.text, line.underline);
            if (wordBreak) {
                WrapParagraph(font, line.text, line.underline, maxWidth,
                    (format & TEXT_FORMAT_EDIT_CONTROL) != 0, lines);
                continue;
            }
            line.width = WidthOf(font, line.text);
            lines.push_back(std::move(line));
        }
        if (format & TEXT_FORMAT_END_ELLIPSIS)
            for (Line& line : lines)
                AddEllipsis(font, line, maxWidth);
        return lines;
    }

    // How the lines are drawn: into which surface, clip and colours.
    struct LinePen {
        Surface* surface;
        Rect clip;
        Point origin;
        Pixel textColour;
        Pixel background;
        bool opaque;
    };

    // Draws the lines from `top` down, each aligned in `rect` as `format` says.
    void DrawLines(const LinePen& pen, Font::Impl& font, const std::vector<Line>& lines, const Rect& rect,
        uint32_t format, int64_t top)
    {
        const TextMetrics& m = font.metrics;
        const int64_t maxWidth = int64_t(rect.right) - rect.left;
        int64_t y = top;
        for (const Line& line : lines) {
            // Lines below the clip are not drawn (a long text in a small control).
            if (y + pen.origin.y - m.height > pen.clip.bottom)
                break;
            int64_t left = rect.left;
            if (format & TEXT_FORMAT_CENTRE)
                left = rect.left + (int64_t(ClampCoord(maxWidth)) - line.width) / 2;
            else if (format & TEXT_FORMAT_RIGHT)
                left = int64_t(rect.right) - line.width;
            DrawLine(pen.surface, pen.clip, pen.origin, font, ClampCoord(left), ClampCoord(y + m.ascent),
                line.text, line.underline, pen.textColour, pen.background, pen.opaque);
            y += m.height;
        }
    }

} // namespace

int DeviceContext::DrawText(std::string_view text, Rect& rect, uint32_t format)
{
    const Font* font = EffectiveFont();
    if (!font)
        return 0;
    Font::Impl& impl = font->GetImpl();
    const TextMetrics& m = impl.metrics;
    const bool singleLine = (format & TEXT_FORMAT_SINGLE_LINE) != 0;
    const bool wordBreak = (format & TEXT_FORMAT_WORD_BREAK) != 0 && !singleLine;
    const int32_t maxWidth = ClampCoord(int64_t(rect.right) - rect.left);
    const int64_t rectHeight = int64_t(rect.bottom) - rect.top;

    std::vector<std::string> paragraphs = SplitParagraphs(text, singleLine);
    std::vector<Line> lines = LayOutLines(impl, paragraphs, format, maxWidth, wordBreak);
    // A partly visible last line is left out in edit-control style (never the first).
    if ((format & TEXT_FORMAT_EDIT_CONTROL) && !(format & TEXT_FORMAT_CALC_RECT)) {
        size_t visible = size_t(std::max<int64_t>(1, rectHeight / std::max(1, m.height)));
        if (lines.size() > visible)
            lines.resize(visible);
    }

    const int32_t lineHeight = m.height;
    const int32_t textHeight = ClampCoord(int64_t(lineHeight) * int64_t(lines.size()));
    if (format & TEXT_FORMAT_CALC_RECT) {
        int32_t widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, line.width);
        rect.right = ClampCoord(int64_t(rect.left) + widest);
        rect.bottom = ClampCoord(int64_t(rect.top) + textHeight);
        return textHeight;
    }

    int64_t top = rect.top;
    if (singleLine && (format & TEXT_FORMAT_VCENTRE))
        top = rect.top + (rectHeight - lineHeight) / 2;
    else if (singleLine && (format & TEXT_FORMAT_BOTTOM))
        top = int64_t(rect.bottom) - lineHeight;

    const bool hadExtraClip = m_hasExtraClip;
    const Rect savedExtraClip = m_extraClip;
    if (!(format & TEXT_FORMAT_NO_CLIP))
        IntersectClip(rect);
    const LinePen pen { m_surface.get(), EffectiveClip(), m_origin, ResolveColour(m_textColour),
        ResolveColour(m_backgroundColour), m_backgroundMode == BackgroundMode::Opaque };
    DrawLines(pen, impl, lines, rect, format, top);
    m_hasExtraClip = hadExtraClip;
    m_extraClip = savedExtraClip;
    if (singleLine && (format & (TEXT_FORMAT_VCENTRE | TEXT_FORMAT_BOTTOM)))
        return ClampCoord(top - rect.top + textHeight);
    return textHeight;
}

} // namespace platform::gdi
