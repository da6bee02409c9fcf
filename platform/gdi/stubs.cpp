// Temporary: entry points not written yet.
#include "platform/gdi/gdi.h"

namespace platform::gdi {

// Metrics and FamilyName return references into this state, so those references stay valid only
// while the Font lives.
struct Font::Impl {
    TextMetrics metrics;
    std::string family;
};
// The Font takes ownership of impl. Metrics and FamilyName dereference it without a check, so it
// must not be null.
Font::Font(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
Font::~Font() = default;
std::shared_ptr<const Font> Font::Create(const FontSpec&)
{
    return nullptr;
}
std::shared_ptr<const Font> Font::Default()
{
    return nullptr;
}
const TextMetrics& Font::Metrics() const
{
    return m_impl->metrics;
}
const std::string& Font::FamilyName() const
{
    return m_impl->family;
}
int32_t Font::Advance(uint8_t) const
{
    return 0;
}
Size Font::Extent(std::string_view) const
{
    return {};
}
int AddFontFile(const std::string&)
{
    return 1;
}
int RemoveFontFile(const std::string&)
{
    return 1;
}

int DeviceContext::TextOut(int32_t, int32_t, std::string_view)
{
    return 1;
}
int DeviceContext::DrawText(std::string_view, Rect&, uint32_t)
{
    return 0;
}
Size DeviceContext::TextExtent(std::string_view) const
{
    return {};
}
TextMetrics DeviceContext::GetTextMetrics() const
{
    return {};
}
const Font* DeviceContext::EffectiveFont() const
{
    return nullptr;
}

} // namespace platform::gdi
