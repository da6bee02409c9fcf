// Parsing and building the chunked addresses InitializeConnection takes.
#include "platform/dplay/address.h"

#include "platform/dplay/byte_io.h"

namespace platform::dplay {

namespace {

    // A zero-terminated text chunk: the terminator must be the last byte, and
    // it must be the only zero.
    bool ReadText(std::span<const uint8_t> data, std::string& out)
    {
        if (data.empty() || data.back() != 0)
            return false;
        // Drops the terminator; the search then rejects text with an inner zero, such as
        // "ab\0c\0".
        out.assign(reinterpret_cast<const char*>(data.data()), data.size() - 1);
        return out.find('\0') == std::string::npos;
    }

    // Writes a chunk: type GUID, 32-bit size, then `size` bytes of data.
    void WriteChunk(std::vector<uint8_t>& out, const GUID& type, const void* data, uint32_t size)
    {
        ByteWriter w(out);
        WriteGuid(w, type);
        w.U32(size);
        w.Bytes(data, size);
    }

    void WriteText(std::vector<uint8_t>& out, const GUID& type, const std::string& text)
    {
        // The size counts the terminator, as ReadText expects when reading the chunk back.
        WriteChunk(out, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }

} // namespace

HRESULT ParseAddress(const void* data, size_t size, ProviderAddress& out)
{
    if (data == nullptr)
        return DPERR_INVALIDPARAMS;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 0) {
        // The caller left the length to the address itself: it must open with
        // the TotalSize chunk.
        ByteReader head(bytes, DPADDRESS_CHUNK_HEADER + 4);
        GUID type = ReadGuid(head);
        uint32_t n = head.U32();
        uint32_t total = head.U32();
        if (!(type == DPAID_TotalSize) || n != 4)
            return DPERR_INVALIDPARAMS;
        // The declared length then passes the same bounds check as a length the caller gives.
        size = total;
    }
    if (size < DPADDRESS_CHUNK_HEADER || size > DPADDRESS_MAX_SIZE)
        return DPERR_INVALIDPARAMS;

    ProviderAddress result;
    bool haveProvider = false;
    ByteReader r(bytes, size);
    // Chunks are read one after another until the `size` bytes are used up.
    while (!r.AtEnd()) {
        GUID type = ReadGuid(r);
        uint32_t n = r.U32();
        auto chunk = r.Bytes(n);
        // Ok() is checked once, after the GUID, size and data reads, so a header or data length
        // that runs past `size` is refused.
        if (!r.Ok())
            return DPERR_INVALIDPARAMS;
        ByteReader c(chunk);
        if (type == DPAID_TotalSize) {
            // TotalSize must match the length being parsed, so an address given with an explicit
            // size cannot claim a different one.
            if (n != 4 || c.U32() != size)
                return DPERR_INVALIDPARAMS;
        } else if (type == DPAID_ServiceProvider) {
            if (n != 16)
                return DPERR_INVALIDPARAMS;
            result.provider = ReadGuid(c);
            haveProvider = true;
        } else if (type == DPAID_INetPort) {
            if (n != 2)
                return DPERR_INVALIDPARAMS;
            // Ports are read as 16-bit values, the same low-byte-first order BuildAddress writes.
            result.port = c.U16();
        } else if (type == DPAID_LanPort) {
            if (n != 2)
                return DPERR_INVALIDPARAMS;
            result.lanPort = c.U16();
        } else if (type == DPAID_INet) {
            if (!ReadText(chunk, result.host))
                return DPERR_INVALIDPARAMS;
        } else if (type == DPAID_ComPort) {
            if (!ReadText(chunk, result.device))
                return DPERR_INVALIDPARAMS;
        } else if (type == DPAID_LanBroadcast) {
            if (!ReadText(chunk, result.lanBroadcast))
                return DPERR_INVALIDPARAMS;
        }
    }
    // A chunk type that appears twice overwrites the earlier value. ServiceProvider is the only
    // chunk that must be present.
    if (!haveProvider)
        return DPERR_INVALIDPARAMS;
    // `out` is assigned only on success, so it is left untouched by every error return.
    out = std::move(result);
    return DP_OK;
}

std::vector<uint8_t> BuildAddress(const ProviderAddress& address)
{
    std::vector<uint8_t> out;
    uint32_t zero = 0;
    // TotalSize goes first with a zero value, patched at the end once the full length is known.
    WriteChunk(out, DPAID_TotalSize, &zero, 4);
    std::vector<uint8_t> provider;
    ByteWriter providerWriter(provider);
    WriteGuid(providerWriter, address.provider);
    WriteChunk(out, DPAID_ServiceProvider, provider.data(), 16);
    if (address.port != 0) {
        // Low byte first, matching the little-endian chunk layout.
        uint8_t p[2] = { static_cast<uint8_t>(address.port), static_cast<uint8_t>(address.port >> 8) };
        WriteChunk(out, DPAID_INetPort, p, 2);
    }
    if (!address.host.empty())
        WriteText(out, DPAID_INet, address.host);
    if (!address.device.empty())
        WriteText(out, DPAID_ComPort, address.device);
    if (address.lanPort != 0) {
        uint8_t p[2] = { static_cast<uint8_t>(address.lanPort), static_cast<uint8_t>(address.lanPort >> 8) };
        WriteChunk(out, DPAID_LanPort, p, 2);
    }
    if (!address.lanBroadcast.empty())
        WriteText(out, DPAID_LanBroadcast, address.lanBroadcast);
    // DPADDRESS_CHUNK_HEADER is the offset of the first chunk's data, the TotalSize value. With
    // only a provider set, the address is 24 + 36 = 60 bytes.
    StoreU32(out.data() + DPADDRESS_CHUNK_HEADER, static_cast<uint32_t>(out.size()));
    return out;
}

} // namespace platform::dplay
