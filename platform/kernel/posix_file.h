// POSIX-level file helpers shared by the program-path functions of file.h and
// by the registry, whose file has a real POSIX path that must not be
// case-folded. Internal to platform/kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::kernel::posix {

// Reads a whole file of at most `maxBytes`; nullopt when missing, unreadable or larger.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t maxBytes);
// Crash-safe replace through "<path>.new"; a new file gets `newFileMode`, an
// existing one keeps its mode. False on failure (the old file is untouched).
bool WriteFileAtomically(
    const std::string& path, std::span<const uint8_t> bytes, unsigned newFileMode = 0666);
// Syncs the folder holding `path`, so that a rename or creation in it is durable.
bool SyncParentFolder(const std::string& path);
// Creates `path` and its missing parents with `mode`; true when it is a folder afterwards.
bool CreateFolders(const std::string& path, unsigned mode);
// open() retried on EINTR.
int OpenRetrying(const char* path, int flags, unsigned mode = 0);
// Writes all bytes, retrying on EINTR and short writes.
bool WriteAll(int fd, const void* buffer, size_t size);
// fsync retried on EINTR.
bool SyncFd(int fd);

} // namespace platform::kernel::posix
