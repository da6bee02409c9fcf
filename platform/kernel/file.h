// Files named by program paths (see path.h). Every file the agent touches goes
// through here, so the case-insensitive lookup applies everywhere, and the
// crash-safe replace is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel {

enum class FileMode {
    Read, // existing file, read only
    ReadWrite, // existing file, read and write, position 0
    CreateTruncate, // create or truncate, read and write
    Append, // create if missing; every write goes to the end
};

// An open file; closed when destroyed. Not copyable.
class File {
public:
    // Returns null when the file cannot be opened in that mode.
    [[nodiscard]] static std::unique_ptr<File> Open(std::string_view programPath, FileMode mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to `size` bytes at the current position; returns the count read
    // (0 at end of file or on error).
    size_t Read(void* buffer, size_t size);
    // Reads exactly `size` bytes or returns false (position then unspecified).
    [[nodiscard]] bool ReadExact(void* buffer, size_t size);
    // Writes all bytes or returns false.
    [[nodiscard]] bool Write(const void* buffer, size_t size);
    // Positions at `offset` from the start; false on failure.
    [[nodiscard]] bool Seek(uint64_t offset);
    // Positions at the end; returns the new position or -1.
    int64_t SeekEnd();
    // Current size in bytes, or -1.
    int64_t Size() const;
    // Flushes data to the disk (fsync); false on failure.
    [[nodiscard]] bool Sync();

private:
    explicit File(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

[[nodiscard]] bool FileExists(std::string_view programPath);
// True when anything (a file, a folder, a link, even a dangling one) is at
// the path: for files that must never be made over something already there.
[[nodiscard]] bool SomethingAt(std::string_view programPath);
// Removes a file; false when it did not exist or could not be removed.
bool RemoveFile(std::string_view programPath);
// Renames over an existing target atomically, then syncs the folder so the
// rename itself survives a crash. False on failure.
[[nodiscard]] bool RenameFile(std::string_view fromProgramPath, std::string_view toProgramPath);
// Creates a folder (and its parents) when missing; false on failure.
bool CreateFolder(std::string_view programPath);
// Reads a whole file of at most `maxBytes`; nullopt when missing, unreadable or larger.
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadWholeFile(
    std::string_view programPath, size_t maxBytes);
// Replaces a file's contents so that a crash at any moment leaves either the
// old or the new contents: writes `<path>.new`, syncs it, renames it over the
// target and syncs the folder. False on failure (the old file is untouched).
[[nodiscard]] bool WriteFileAtomically(std::string_view programPath, std::span<const uint8_t> bytes);
// The same replace for a path of the host's file system, taken as it is (no
// case matching): the files the programs write for their users. A new file
// gets `newFileMode`. False on failure, with errno telling why; the old file
// is untouched and no `<path>.new` is left behind.
[[nodiscard]] bool WriteHostFileAtomically(
    const std::string& hostPath, std::span<const uint8_t> bytes, unsigned newFileMode = 0644);

// The same for a file only its user may read or write: a new file is made
// with mode 0600 (an existing one keeps its mode).
[[nodiscard]] bool WritePrivateFileAtomically(std::string_view programPath, std::span<const uint8_t> bytes);

} // namespace platform::kernel
