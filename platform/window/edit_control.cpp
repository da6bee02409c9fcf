// The edit control: single-line fields that scroll horizontally to keep the
// caret in view, and multi-line fields (word-wrapped, usually read-only
// transcripts) with a first visible line and, with WS_VSCROLL, a scroll bar
// that shows once the text is longer than the field. A length limit refuses typing past
// it (EN_MAXTEXT); the text itself is the window text, so WM_GETTEXT and
// automation read it directly.
#include "platform/window/controls.h"
#include "platform/window/row_view.h"
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window::detail {

namespace {

    // Inset of the text area from the client edges: MARGIN pixels at left and right, MARGIN / 2 at
    // top and bottom, plus one more pixel at top and bottom with WS_BORDER (see TextArea).
    constexpr int MARGIN = 2;

    // Per-window state, attached at WM_CREATE. The text lives in the window record, not here, so
    // caret and anchor are byte offsets that the key and selection handlers clamp to the current
    // text length before using them.
    class EditState : public Extension, public Inspectable {
    public:
        // Byte offset of the caret. The selection runs between caret and anchor in either order;
        // when they are equal, nothing is selected.
        size_t caret = 0;
        size_t anchor = 0; // the other end of the selection
        // Most bytes that typing or EM_REPLACESEL may leave in the field; WM_SETTEXT is not bound
        // by it.
        uint32_t limit = EDIT_DEFAULT_LIMIT;
        int scrollX = 0; // single-line: pixels scrolled to the left
        int firstLine = 0; // multi-line: first visible line
        bool focused = false;
        // Follows a press on the scroll bar through mouse moves until release or loss of capture.
        ScrollBarTracker scroll;

        // Rows for the shared scroll code: the field's wrapped lines for multi-line fields,
        // nothing for single-line ones.
        std::optional<RowView> Scroll(Hwnd hwnd) override;
    };

    // Null before WM_CREATE has attached the state; EditProc then passes the message to
    // DefWindowProc.
    EditState* StateOf(Hwnd hwnd)
    {
        return GetExtension<EditState>(hwnd);
    }

    uint32_t StyleOf(Hwnd hwnd)
    {
        return static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE));
    }

    // Returns a copy taken under the state mutex, so callers work on a snapshot. Returns empty
    // text once the handle no longer names a window.
    std::string TextOf(Hwnd hwnd)
    {
        auto w = Find(hwnd);
        if (!w) {
            return {};
        }
        std::lock_guard lock(GetState().mutex);
        return w->text;
    }

    // Replaces the text and invalidates the whole client area with erase; sends no notification.
    // Does nothing if the window is gone.
    void StoreText(Hwnd hwnd, std::string text)
    {
        std::lock_guard lock(GetState().mutex);
        auto w = FindLocked(HandleValue(hwnd));
        if (w) {
            w->text = std::move(text);
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
        }
    }

    // Falls back to the default font. The measuring helpers below still accept null and then use a
    // fixed 7-pixel advance and 16-pixel line height.
    std::shared_ptr<const gdi::Font> FontOf(Hwnd hwnd)
    {
        auto font = GetWindowFont(hwnd);
        return font ? font : gdi::Font::Default();
    }

    // Without a font, "abc" measures 3 * 7 = 21 pixels.
    int TextWidth(const gdi::Font* font, std::string_view text)
    {
        return font ? font->Extent(text).width : static_cast<int>(text.size()) * 7;
    }

    // At least 1, so dividing the area height by it never divides by zero.
    int LineHeight(const gdi::Font* font)
    {
        return font ? std::max(1, font->Metrics().height) : 16;
    }

    // A laid-out line: its first byte offset and its length, without the "\n" and any "\r" before
    // it.
    struct Line {
        size_t start = 0;
        size_t length = 0;
    };

    // Lines of a multi-line field: hard breaks at "\n" (a "\r" before it is not
    // shown) and word wrap at the width.
    std::vector<Line> LayOut(const std::string& text, const gdi::Font* font, int width)
    {
        std::vector<Line> lines;
        size_t pos = 0;
        while (true) {
            // Each pass handles one hard-broken paragraph, from `pos` to the next "\n" or the end
            // of the text.
            size_t end = text.find('\n', pos);
            size_t hardEnd = end == std::string::npos ? text.size() : end;
            size_t visibleEnd = (hardEnd > pos && text[hardEnd - 1] == '\r') ? hardEnd - 1 : hardEnd;
            size_t start = pos;
            // A do-while, so an empty paragraph still gives one empty line. Empty text thus lays
            // out as one line, and text ending in "\n" ends with an empty line.
            do {
                // Longest run from `start` that fits, broken after a blank when possible.
                size_t fit = start;
                int x = 0;
                size_t lastBreak = std::string::npos;
                while (fit < visibleEnd) {
                    int advance = font ? font->Advance(static_cast<uint8_t>(text[fit])) : 7;
                    // `fit > start` puts at least one character on every line, so the loop
                    // advances even when the width is narrower than one character, or zero.
                    if (x + advance > width && fit > start) {
                        break;
                    }
                    x += advance;
                    if (text[fit] == ' ') {
                        lastBreak = fit + 1;
                    }
                    ++fit;
                }
                // With no font and width 20, "ab cd" lays out as "ab" (the blank would reach 21),
                // then " " (the run " c" broke inside "cd", so it falls back to after the blank),
                // then "cd". A run with no blank after its start is cut mid-word.
                if (fit < visibleEnd && lastBreak != std::string::npos && lastBreak > start) {
                    fit = lastBreak;
                }
                lines.push_back(Line { start, fit - start });
                start = fit;
            } while (start < visibleEnd);
            if (end == std::string::npos) {
                break;
            }
            // The next paragraph starts after the "\n".
            pos = end + 1;
        }
        return lines;
    }

    bool IsMultiLine(Hwnd hwnd)
    {
        return (StyleOf(hwnd) & ES_MULTILINE) != 0;
    }

    // A multi-line field with WS_VSCROLL keeps room for its scroll bar, so the
    // text wraps the same whether the bar shows or not.
    bool HasScrollBarRoom(Hwnd hwnd)
    {
        // Both styles are needed; a single-line field never reserves a bar.
        return (StyleOf(hwnd) & (ES_MULTILINE | WS_VSCROLL)) == (ES_MULTILINE | WS_VSCROLL);
    }

    Rect ScrollBarOf(Hwnd hwnd)
    {
        Rect client;
        GetClientRect(hwnd, client);
        // The bar sits inside the one-pixel frame that WS_BORDER draws.
        const int inset = (StyleOf(hwnd) & WS_BORDER) ? 1 : 0;
        return ScrollBarTrack(client.Inflate(-inset, -inset), client.top + inset);
    }

    Rect TextArea(Hwnd hwnd)
    {
        Rect client;
        GetClientRect(hwnd, client);
        // Shrinks the client area by MARGIN at left and right and by MARGIN / 2 at top and bottom,
        // plus one more pixel at top and bottom when bordered.
        Rect area = client.Inflate(-MARGIN, -MARGIN / 2 - ((StyleOf(hwnd) & WS_BORDER) ? 1 : 0));
        if (HasScrollBarRoom(hwnd)) {
            // Text stops MARGIN short of the bar. The lower bound keeps the width from going
            // negative in a very narrow field.
            area.right = std::max(area.left, ScrollBarOf(hwnd).left - MARGIN);
        }
        return area;
    }

    // The lines of a multi-line field as rows, and where the field shows them.
    RowView LinesView(Hwnd hwnd, const EditState& s)
    {
        auto font = FontOf(hwnd);
        const Rect area = TextArea(hwnd);
        const int count = static_cast<int>(LayOut(TextOf(hwnd), font.get(), area.Width()).size());
        return RowView { count, std::max(1, area.Height() / LineHeight(font.get())), s.firstLine };
    }

    bool ShowsScrollBar(Hwnd hwnd, const EditState& s)
    {
        if (!HasScrollBarRoom(hwnd)) {
            return false;
        }
        const RowView view = LinesView(hwnd, s);
        // The bar shows only when the lines overflow the visible rows.
        return view.count > view.visible;
    }

    std::optional<RowView> EditState::Scroll(Hwnd hwnd)
    {
        if (!IsMultiLine(hwnd)) {
            return std::nullopt;
        }
        return LinesView(hwnd, *this);
    }

    // The user scrolls within the text: the last line at the bottom at most.
    void ScrollLinesTo(Hwnd hwnd, EditState& s, int firstLine)
    {
        // ClampedTop limits the requested top to the view; the whole field is repainted even when
        // the top does not change.
        RowView view = LinesView(hwnd, s);
        view.top = firstLine;
        s.firstLine = ClampedTop(view);
        InvalidateRect(hwnd, nullptr, true);
    }

    void Notify(Hwnd hwnd, uint32_t code)
    {
        // The parent receives `code` as a command notification from this field.
        NotifyParentCommand(hwnd, code);
    }

    // Keeps the caret in view: horizontal scroll for single-line fields.
    void ScrollToCaret(Hwnd hwnd, EditState& s)
    {
        // Does not repaint. MoveCaret invalidates after it, and ReplaceSelection's StoreText has
        // already invalidated.
        auto font = FontOf(hwnd);
        std::string text = TextOf(hwnd);
        Rect area = TextArea(hwnd);
        if (StyleOf(hwnd) & ES_MULTILINE) {
            auto lines = LayOut(text, font.get(), area.Width());
            // The caret's line is the last line starting at or before the caret; a caret at a wrap
            // boundary therefore counts as being on the later line.
            int caretLine = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].start <= s.caret) {
                    caretLine = static_cast<int>(i);
                }
            }
            int visible = std::max(1, area.Height() / LineHeight(font.get()));
            // Moves the view by as few lines as needed to bring the caret's line into view.
            if (caretLine < s.firstLine) {
                s.firstLine = caretLine;
            } else if (caretLine >= s.firstLine + visible) {
                s.firstLine = caretLine - visible + 1;
            }
            return;
        }
        int caretX = TextWidth(font.get(), std::string_view(text).substr(0, s.caret));
        int width = area.Width();
        // Past the right edge, the field scrolls so the caret lands a quarter width in from the
        // right. With width 100 and caret at x 150, scrollX becomes 150 - 100 + 1 + 25 = 76 and
        // the caret shows at 74.
        if (caretX - s.scrollX > width - 1) {
            s.scrollX = caretX - width + 1 + width / 4;
        } else if (caretX < s.scrollX) {
            // Past the left edge, the caret lands a quarter width in from the left, but the field
            // never scrolls before the start.
            s.scrollX = std::max(0, caretX - width / 4);
        }
        // Keeps at most half a width of blank after the end of the text. Text narrower than half
        // the width always scrolls back to 0.
        s.scrollX = std::clamp(s.scrollX, 0, std::max(0, TextWidth(font.get(), text) - width / 2));
    }

    void ReplaceSelection(Hwnd hwnd, EditState& s, std::string_view insert, bool byUser)
    {
        std::string text = TextOf(hwnd);
        // Offsets are clamped, so stale ones cannot index past the end.
        size_t from = std::min({ s.caret, s.anchor, text.size() });
        size_t to = std::min(std::max(s.caret, s.anchor), text.size());
        // Room is the limit less the bytes that stay. With limit 10, 8 bytes of text and 2
        // selected, room is 4, so "hello" becomes "hell" and EN_MAXTEXT follows. Text already at
        // or past the limit (set by WM_SETTEXT) gives room 0; the comparison also avoids unsigned
        // wrap-around.
        size_t room = s.limit > text.size() - (to - from) ? s.limit - (text.size() - (to - from)) : 0;
        bool cut = insert.size() > room;
        if (cut) {
            insert = insert.substr(0, room);
        }
        text.replace(from, to - from, insert);
        s.caret = s.anchor = from + insert.size();
        // The text is stored before scrolling and notifying, so layout and the parent both see the
        // new text.
        StoreText(hwnd, std::move(text));
        ScrollToCaret(hwnd, s);
        if (cut) {
            Notify(hwnd, EN_MAXTEXT);
        }
        // Every user edit sends EN_CHANGE, even a Backspace at offset 0 that changed nothing.
        // EM_REPLACESEL sends it only when bytes were inserted or removed.
        if (byUser || !insert.empty() || from != to) {
            Notify(hwnd, EN_CHANGE);
        }
    }

    // Returns the offset of the boundary nearest to `x`. Without a font, x 9 gives 1 and x 10
    // gives 2, because 10 is not left of the second character's midpoint at 7 + 3. Negative x
    // gives 0; x past the end gives the text length.
    size_t CharAtX(const gdi::Font* font, const std::string& text, int x)
    {
        int pos = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            int advance = font ? font->Advance(static_cast<uint8_t>(text[i])) : 7;
            if (x < pos + advance / 2) {
                return i;
            }
            pos += advance;
        }
        return text.size();
    }

    void Paint(Hwnd hwnd, EditState& s)
    {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        // EndPaint is still called so the paint is closed.
        if (!hdc) {
            EndPaint(hwnd, ps);
            return;
        }
        const uint32_t style = StyleOf(hwnd);
        Rect client;
        GetClientRect(hwnd, client);
        // Read-only and disabled fields take the colours of static text, as the
        // program's dialogs expect.
        uint32_t colourMessage
            = ((style & ES_READONLY) || (style & WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
        const gdi::Brush* brush = ControlColour(hwnd, hdc, colourMessage);
        if (brush) {
            // WM_ERASEBKGND is not handled by erasing, so this fill is the only background the
            // field gets.
            hdc->FillRect(client, *brush);
        }
        if (style & WS_BORDER) {
            hdc->FrameRect(client, *gdi::GetStockBrush(gdi::StockBrush::Black));
        }
        if (style & WS_DISABLED) {
            hdc->SetTextColour(gdi::Rgb(128, 128, 128));
        }
        auto font = FontOf(hwnd);
        hdc->SelectFont(font);
        std::string text = TextOf(hwnd);
        if (style & ES_PASSWORD) {
            // One asterisk per byte keeps caret and selection offsets aligned with the masked
            // text.
            text.assign(text.size(), '*');
        }
        Rect area = TextArea(hwnd);
        // Text scrolled or wrapped past the area is clipped, not drawn over the margins or the
        // scroll bar.
        hdc->IntersectClip(area);
        const int lineHeight = LineHeight(font.get());
        size_t selFrom = std::min(s.caret, s.anchor);
        size_t selTo = std::max(s.caret, s.anchor);
        // Draws one line at (x, y). When focused, it inverts the selected part and a one-pixel
        // caret column over the text.
        auto drawLine = [&](size_t start, size_t length, int x, int y) {
            std::string_view line = std::string_view(text).substr(start, length);
            hdc->TextOut(x, y, line);
            if (s.focused && selTo > selFrom) {
                // The selection is clamped to this line's span, so each line inverts only its own
                // share.
                size_t a = std::clamp(selFrom, start, start + length);
                size_t b = std::clamp(selTo, start, start + length);
                if (b > a) {
                    int x0 = x + TextWidth(font.get(), line.substr(0, a - start));
                    int x1 = x + TextWidth(font.get(), line.substr(0, b - start));
                    hdc->InvertRect(Rect { x0, y, x1, y + lineHeight });
                }
            }
            if (s.focused && s.caret >= start && s.caret <= start + length) {
                int cx = x + TextWidth(font.get(), line.substr(0, s.caret - start));
                hdc->InvertRect(Rect { cx, y, cx + 1, y + lineHeight });
            }
        };
        hdc->SetTextAlign(gdi::TEXT_ALIGN_LEFT | gdi::TEXT_ALIGN_TOP);
        if (style & ES_MULTILINE) {
            auto lines = LayOut(text, font.get(), area.Width());
            int y = area.top;
            // Drawing starts at the first visible line and stops once a line would begin at or
            // below the bottom.
            for (size_t i = static_cast<size_t>(std::max(0, s.firstLine));
                 i < lines.size() && y < area.bottom; ++i) {
                int w = TextWidth(font.get(), std::string_view(text).substr(lines[i].start, lines[i].length));
                int x = area.left;
                // ES_CENTER is tested before ES_RIGHT, so a field with both is centred.
                if (style & ES_CENTER) {
                    x = area.left + (area.Width() - w) / 2;
                } else if (style & ES_RIGHT) {
                    x = area.right - w;
                }
                drawLine(lines[i].start, lines[i].length, x, y);
                y += lineHeight;
            }
        } else {
            // The single line is centred vertically, never above the top of the area.
            int y = area.top + std::max(0, (area.Height() - lineHeight) / 2);
            int x = area.left - s.scrollX;
            int w = TextWidth(font.get(), text);
            // Alignment applies only when the text is narrower than the area; then scrollX is
            // ignored. Wider text is placed by scrollX.
            if (w < area.Width() && (style & (ES_CENTER | ES_RIGHT))) {
                x = (style & ES_CENTER) ? area.left + (area.Width() - w) / 2 : area.right - w;
            }
            drawLine(0, text.size(), x, y);
        }
        // The clip is dropped first, so the scroll bar can be drawn outside the text area.
        hdc->ResetClip();
        if (ShowsScrollBar(hwnd, s)) {
            PaintScrollBar(hdc, ScrollBarOf(hwnd), LinesView(hwnd, s));
        }
        EndPaint(hwnd, ps);
    }

    void MoveCaret(Hwnd hwnd, EditState& s, size_t to, bool extend)
    {
        // With `extend` (Shift held) the anchor stays put, so the selection grows or shrinks;
        // without it the selection collapses at the caret.
        s.caret = to;
        if (!extend) {
            s.anchor = to;
        }
        ScrollToCaret(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
    }

    void OnKeyDown(Hwnd hwnd, EditState& s, uint32_t key)
    {
        std::string text = TextOf(hwnd);
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool readOnly = (StyleOf(hwnd) & ES_READONLY) != 0;
        // Clamped first, so stale offsets cannot index past the end.
        s.caret = std::min(s.caret, text.size());
        s.anchor = std::min(s.anchor, text.size());
        switch (key) {
        case VK_LEFT:
            MoveCaret(hwnd, s, s.caret > 0 ? s.caret - 1 : 0, shift);
            break;
        case VK_RIGHT:
            MoveCaret(hwnd, s, std::min(text.size(), s.caret + 1), shift);
            break;
        case VK_HOME:
            // Home and End go to the start and end of the whole text, not of the line.
            MoveCaret(hwnd, s, 0, shift);
            break;
        case VK_END:
            MoveCaret(hwnd, s, text.size(), shift);
            break;
        case VK_UP:
        case VK_PRIOR:
        case VK_DOWN:
        case VK_NEXT:
            // In a multi-line field these keys scroll the view by a line or a page; they do not
            // move the caret.
            if (IsMultiLine(hwnd)) {
                const int page = LinesView(hwnd, s).visible;
                // With 3 visible lines, Page Up asks for firstLine - 3, and ScrollLinesTo clamps
                // the result.
                const int step = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page;
                ScrollLinesTo(hwnd, s, s.firstLine + step);
            }
            break;
        case VK_DELETE:
            if (!readOnly) {
                // With no selection, Delete first selects the next byte; at the end of the text
                // nothing is selected and nothing is removed.
                if (s.caret == s.anchor && s.caret < text.size()) {
                    s.anchor = s.caret + 1;
                }
                ReplaceSelection(hwnd, s, "", true);
            }
            break;
        default:
            break;
        }
    }

    void OnChar(Hwnd hwnd, EditState& s, uint32_t ch)
    {
        const uint32_t style = StyleOf(hwnd);
        // Select-all works even in read-only fields, before the read-only check.
        if (ch == 0x01) { // Ctrl+A
            s.anchor = 0;
            s.caret = TextOf(hwnd).size();
            InvalidateRect(hwnd, nullptr, true);
            return;
        }
        if (style & ES_READONLY) {
            return;
        }
        std::string text = TextOf(hwnd);
        s.caret = std::min(s.caret, text.size());
        s.anchor = std::min(s.anchor, text.size());
        if (ch == 0x08) { // Backspace
            // With no selection, Backspace first selects the previous byte.
            if (s.caret == s.anchor && s.caret > 0) {
                s.anchor = s.caret - 1;
            }
            ReplaceSelection(hwnd, s, "", true);
            return;
        }
        if (ch == '\r') {
            // Enter inserts "\r\n" only in multi-line fields with ES_WANTRETURN. Elsewhere it is
            // dropped, so a dialog can use it.
            if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) {
                ReplaceSelection(hwnd, s, "\r\n", true);
            }
            return;
        }
        // Control codes, DEL and anything above 0xFF are dropped. Bytes 0x80 to 0xFF are inserted
        // as single bytes.
        if (ch < 0x20 || ch == 0x7F || ch > 0xFF) {
            return;
        }
        char c = static_cast<char>(ch);
        ReplaceSelection(hwnd, s, std::string_view(&c, 1), true);
    }

} // namespace

LResult EditProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    if (message == WM_CREATE) {
        auto state = std::make_unique<EditState>();
        state->caret = state->anchor = 0;
        SetExtension(hwnd, std::move(state));
        return 0;
    }
    // Without state (any message before WM_CREATE attached it), everything goes to DefWindowProc.
    auto* s = StateOf(hwnd);
    if (!s) {
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased; Paint fills it.
        return 1;
    case WM_SETTEXT: {
        // The limit applies to typing, not to text the program sets.
        const char* text = reinterpret_cast<const char*>(lParam);
        // Null text stores an empty string. The caret, selection and both scroll positions go back
        // to the start.
        StoreText(hwnd, text ? text : "");
        s->caret = s->anchor = 0;
        s->scrollX = 0;
        s->firstLine = 0;
        Notify(hwnd, EN_CHANGE);
        return 1;
    }
    case WM_CHAR:
        OnChar(hwnd, *s, static_cast<uint32_t>(wParam));
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(hwnd, *s, static_cast<uint32_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Focus is taken first, so the click sends EN_SETFOCUS before the caret moves.
        SetFocus(hwnd);
        const Point p { XFromLParam(lParam), YFromLParam(lParam) };
        if (ShowsScrollBar(hwnd, *s) && ScrollBarOf(hwnd).Contains(p)) {
            // Press returns the first line the press leads to, and ScrollLinesTo clamps it.
            ScrollLinesTo(hwnd, *s, s->scroll.Press(hwnd, ScrollBarOf(hwnd), LinesView(hwnd, *s), p));
            return 0;
        }
        if (!(StyleOf(hwnd) & ES_MULTILINE)) {
            auto font = FontOf(hwnd);
            // The window x becomes a text x: relative to the area's left edge, plus the pixels
            // scrolled off.
            int x = XFromLParam(lParam) - TextArea(hwnd).left + s->scrollX;
            MoveCaret(hwnd, *s, CharAtX(font.get(), TextOf(hwnd), x), false);
        }
        // A multi-line click places no caret. A double click selects the whole text.
        if (message == WM_LBUTTONDBLCLK) {
            s->anchor = 0;
            s->caret = TextOf(hwnd).size();
            InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (IsMultiLine(hwnd)) {
            ScrollLinesTo(hwnd, *s, TopAfterWheel(LinesView(hwnd, *s), wParam));
        }
        return 0;
    case WM_MOUSEMOVE: {
        const Point p { XFromLParam(lParam), YFromLParam(lParam) };
        // Move yields a first line only while it has a top to report; the field repaints only when
        // that top differs.
        if (auto top = s->scroll.Move(ScrollBarOf(hwnd), LinesView(hwnd, *s), p);
            top && *top != s->firstLine) {
            ScrollLinesTo(hwnd, *s, *top);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        s->scroll.Release(hwnd);
        return 0;
    case WM_CAPTURECHANGED:
        // Any drag ends when the capture goes to another window.
        if (GetCapture() != hwnd) {
            s->scroll.Cancel();
        }
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, true);
        Notify(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        InvalidateRect(hwnd, nullptr, true);
        Notify(hwnd, EN_KILLFOCUS);
        return 0;
    case EM_GETSEL: {
        uint32_t from = static_cast<uint32_t>(std::min(s->caret, s->anchor));
        uint32_t to = static_cast<uint32_t>(std::max(s->caret, s->anchor));
        // Each end is written only when its pointer is non-null. From is the lower offset,
        // whichever way the selection was made.
        if (wParam) {
            *reinterpret_cast<uint32_t*>(wParam) = from;
        }
        if (lParam) {
            *reinterpret_cast<uint32_t*>(lParam) = to;
        }
        return static_cast<LResult>(MakeWParam(from, to));
    }
    case EM_SETSEL: {
        size_t length = TextOf(hwnd).size();
        intptr_t from = static_cast<intptr_t>(wParam);
        intptr_t to = lParam;
        // A from of -1 removes the selection and keeps the caret, clamped to the text.
        if (from == -1) {
            s->anchor = s->caret = std::min(s->caret, length); // deselect
        } else {
            // A negative `to` selects through the end. The anchor takes from and the caret takes
            // to, so the caret may sit before the anchor. The view is not scrolled to the caret.
            if (to < 0) {
                to = static_cast<intptr_t>(length);
            }
            s->anchor = std::min(static_cast<size_t>(std::max<intptr_t>(0, from)), length);
            s->caret = std::min(static_cast<size_t>(to), length);
        }
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    }
    case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(lParam);
        // Null text inserts nothing but still removes the selection. The length limit applies
        // here, as for typing.
        ReplaceSelection(hwnd, *s, text ? text : "", false);
        return 0;
    }
    case EM_SCROLLCARET:
        ScrollToCaret(hwnd, *s);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    case EM_LINESCROLL:
        if (StyleOf(hwnd) & ES_MULTILINE) {
            // Adds lParam lines to the first visible line, not going below 0.
            s->firstLine = std::max(0, s->firstLine + static_cast<int>(lParam));
            InvalidateRect(hwnd, nullptr, true);
            return 1;
        }
        return 0;
    case EM_GETFIRSTVISIBLELINE:
        return (StyleOf(hwnd) & ES_MULTILINE) ? s->firstLine : 0;
    case EM_GETLINECOUNT: {
        if (!(StyleOf(hwnd) & ES_MULTILINE)) {
            return 1;
        }
        auto font = FontOf(hwnd);
        // Always at least 1, since LayOut returns at least one line.
        return static_cast<LResult>(LayOut(TextOf(hwnd), font.get(), TextArea(hwnd).Width()).size());
    }
    case EM_LIMITTEXT:
        // Zero asks for the largest limit, 0x7FFFFFFE.
        s->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<uint32_t>(wParam);
        return 0;
    case EM_GETLIMITTEXT:
        return s->limit;
    case EM_SETREADONLY: {
        uint32_t style = StyleOf(hwnd);
        // Only the style bit changes; OnChar and OnKeyDown read it on every key, and Paint
        // switches to static-text colours.
        SetWindowLongPtr(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }
    case WM_GETDLGCODE: {
        LResult code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        uint32_t style = StyleOf(hwnd);
        // Enter is claimed only by writable multi-line fields with ES_WANTRETURN; in every other
        // field the dialog keeps it, for its default button.
        if (wParam == VK_RETURN && (style & ES_MULTILINE) && (style & ES_WANTRETURN)
            && !(style & ES_READONLY)) {
            code |= DLGC_WANTALLKEYS;
        }
        return code;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace platform::window::detail
