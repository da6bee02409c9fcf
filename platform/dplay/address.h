// DirectPlay addresses as InitializeConnection takes them: a run of chunks,
// each a 16-byte data-type GUID, a 32-bit little-endian data size and the data.
//
//   +0  GUID   data type (DPAID_...)
//   +16 u32    n = size of the data
//   +20 n      data
//
// A complete address starts with DPAID_TotalSize (4 bytes: the length of the
// whole address) and DPAID_ServiceProvider (16 bytes: the provider GUID).
#pragma once

#include "platform/dplay/dplay.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dplay {

constexpr uint32_t DPADDRESS_CHUNK_HEADER = 20;
// Longest address we accept; real ones are well under 1 KiB.
constexpr uint32_t DPADDRESS_MAX_SIZE = 4096;

// What an address says, with the provider's defaults left empty/zero.
struct ProviderAddress {
    GUID provider;
    std::string host; // DPAID_INet
    uint16_t port = 0; // DPAID_INetPort
    std::string device; // DPAID_ComPort
    uint16_t lanPort = 0; // DPAID_LanPort
    std::string lanBroadcast; // DPAID_LanBroadcast
};

// Reads an address of `size` bytes (the TotalSize chunk's value when size is
// 0). DP_OK, or DPERR_INVALIDPARAMS when a chunk runs past the end, a string
// is not terminated, a chunk has the wrong size or the provider is missing.
// Unknown chunk types are skipped.
[[nodiscard]] HRESULT ParseAddress(const void* data, size_t size, ProviderAddress& out);

// Builds an address: TotalSize, ServiceProvider, then the fields that are set
// (port 0 and empty strings are left out).
[[nodiscard]] std::vector<uint8_t> BuildAddress(const ProviderAddress& address);

} // namespace platform::dplay
