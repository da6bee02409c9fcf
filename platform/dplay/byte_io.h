// The session protocol's records are read and written with the shared byte
// reader and writer; this adds the one field of their own, the GUID
// (Data1 u32, Data2 u16, Data3 u16, Data4 8 bytes, little-endian).
#pragma once

#include "platform/base/byte_io.h"
#include "platform/dplay/dplay.h"

namespace platform::dplay {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::LoadU32;
using platform::base::StoreU32;

inline GUID ReadGuid(ByteReader& r)
{
    GUID g {};
    g.Data1 = r.U32();
    g.Data2 = r.U16();
    g.Data3 = r.U16();
    r.Bytes(g.Data4, sizeof g.Data4);
    return g;
}

inline void WriteGuid(ByteWriter& w, const GUID& g)
{
    w.U32(g.Data1);
    w.U16(g.Data2);
    w.U16(g.Data3);
    w.Bytes(g.Data4, sizeof g.Data4);
}

} // namespace platform::dplay
