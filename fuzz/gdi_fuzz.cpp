// Feeds arbitrary bytes to the drawing layer's two consumers of outside data:
// a DIB described by hostile header fields and spans (drawn 1:1, stretched and
// with each raster operation), and text from peers laid out with arbitrary
// format flags in an arbitrary rectangle. The first byte picks which.
//
//   DIB:  [0]=even  w:i16 h:i16 bits:u8 table:u8 colours:u16 flags:u8 tableBytes:u16
//         xs:i8 ys:i8 ws:i8 hs:i8 scans:u16  then the table and pixel bytes
//   text: [0]=odd   format:u16 left:i8 top:i8 right:i8 bottom:i8 align:u8  then the text
#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

using namespace platform::gdi;

// Reads little-endian values; past the end everything reads as 0.
struct Reader {
    std::span<const uint8_t> data;
    size_t at = 0;
    uint8_t U8() { return at < data.size() ? data[at++] : 0; }
    uint16_t U16() { return uint16_t(U8() | (U8() << 8)); }
    std::span<const uint8_t> Take(size_t n)
    {
        n = std::min(n, data.size() - std::min(at, data.size()));
        auto s = data.subspan(std::min(at, data.size()), n);
        at += n;
        return s;
    }
    std::span<const uint8_t> Rest() { return Take(data.size()); }
};

void FuzzDib(Reader& in, DeviceContext& dc)
{
    Dib dib;
    dib.width = int16_t(in.U16());
    dib.height = int16_t(in.U16());
    dib.bitCount = in.U8();
    dib.table = DibTable(in.U8() % 3);
    dib.colourCount = in.U16();
    uint8_t flags = in.U8();
    dib.compression = (flags & 0x80) ? 1 : 0;
    size_t tableBytes = in.U16();
    int32_t xs = int8_t(in.U8()), ys = int8_t(in.U8()), ws = int8_t(in.U8()), hs = int8_t(in.U8());
    uint32_t scans = in.U16();
    dib.colourTable = in.Take(tableBytes);
    dib.bits = in.Rest();
    (void)CheckDib(dib);
    (void)dc.DrawDib(-2, -2, 20, 20, xs, ys, flags & 3, scans, dib);
    (void)dc.DrawDib(1, 1, std::abs(ws), std::abs(hs), xs, ys, 0, uint16_t(dib.height), dib);
    const RasterOp op = RasterOp(flags % 4);
    (void)dc.StretchDib(0, 0, 16, 16, xs, ys, ws, hs, dib, op);
    (void)dc.StretchDib(3, -1, 7, 21, 0, 0, dib.width, dib.height, dib, op);
}

void FuzzText(Reader& in, DeviceContext& dc)
{
    uint32_t format = in.U16();
    Rect rect { int8_t(in.U8()), int8_t(in.U8()), int8_t(in.U8()), int8_t(in.U8()) };
    uint32_t align = in.U8();
    auto rest = in.Rest();
    std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    Rect measured = rect;
    (void)dc.DrawText(text, measured, format);
    (void)dc.DrawText(text, rect, format & ~TEXT_FORMAT_CALC_RECT);
    dc.SetTextAlign(align & 0x1E);
    (void)dc.TextOut(rect.left, rect.top, text);
    (void)dc.TextExtent(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::shared_ptr<const Font> font = [] {
        FontDesc desc;
        desc.height = 12;
        desc.width = 6;
        desc.face = "System";
        return Font::Create(desc);
    }();
    auto surface = Surface::Create(16, 16);
    // A child control inside the surface, so origin and clip are exercised too.
    DeviceContext dc(surface, { 2, 3 }, Rect { 2, 3, 14, 15 });
    dc.SelectFont(font);
    Reader in { std::span<const uint8_t>(data, size) };
    if (in.U8() % 2 == 0)
        FuzzDib(in, dc);
    else
        FuzzText(in, dc);
    return 0;
}
