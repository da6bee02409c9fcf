// Files named by program paths, and the crash-safe replace every store uses.
// All calls retry on EINTR: signals (a debugger, a profiler, SIGCHLD of a test)
// must never turn into a lost record.
#include "platform/kernel/file.h"

#include "platform/kernel/path.h"
#include "platform/kernel/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::kernel {

namespace posix {

    // O_CLOEXEC keeps the descriptor from passing into programs started by exec. Only EINTR is
    // retried; any other failure returns -1 with errno set by open.
    int OpenRetrying(const char* path, int flags, unsigned mode)
    {
        int fd;
        do {
            fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    // Loops over short writes. A write that returns 0 counts as failure, so the loop cannot spin
    // forever.
    bool WriteAll(int fd, const void* buffer, size_t size)
    {
        auto* bytes = static_cast<const uint8_t*>(buffer);
        while (size > 0) {
            ssize_t n = ::write(fd, bytes, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                return false;
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool SyncFd(int fd)
    {
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        return rc == 0;
    }

    static void CloseFd(int fd)
    {
        // close() must not be retried on Linux: the descriptor is gone even on EINTR.
        ::close(fd);
    }

    // The folder is the text before the last '/': "a/b" gives "a", "/x" gives "/", and "x" gives
    // ".". Syncing it makes a rename or unlink in that folder durable.
    bool SyncParentFolder(const std::string& path)
    {
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        bool ok = SyncFd(fd);
        CloseFd(fd);
        return ok;
    }

    // Only regular files whose stat size is at most maxBytes are read.
    std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t maxBytes)
    {
        int fd = OpenRetrying(path.c_str(), O_RDONLY);
        if (fd < 0)
            return std::nullopt;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
            CloseFd(fd);
            return std::nullopt;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        size_t have = 0;
        // The file may grow while we read: read to its end, but never past maxBytes.
        for (;;) {
            // A full buffer grows by 4096, because the file may have grown. Even with no growth,
            // this extra room lets read return 0 and end the loop.
            if (have == bytes.size()) {
                if (bytes.size() > maxBytes) {
                    CloseFd(fd);
                    return std::nullopt;
                }
                bytes.resize(bytes.size() + 4096);
            }
            ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                CloseFd(fd);
                return std::nullopt;
            }
            if (n == 0)
                break;
            have += static_cast<size_t>(n);
        }
        CloseFd(fd);
        // The last read can pass maxBytes by up to 4096 bytes; such a result is rejected here.
        if (have > maxBytes)
            return std::nullopt;
        bytes.resize(have);
        return bytes;
    }

    bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned newFileMode)
    {
        // Every writer of one file goes through "<path>.new"; two threads replacing
        // the same file at once would mix their bytes in it. The lock spans the
        // I/O on purpose, and replaces are rare and small.
        static std::mutex replaceMutex;
        std::lock_guard lock(replaceMutex);

        if (path.empty())
            return false;
        // O_TRUNC below discards a temp file left behind by an earlier failed attempt.
        std::string temp = path + ".new";
        mode_t mode = static_cast<mode_t>(newFileMode);
        struct stat st;
        // An existing target must be a regular file, and its permission bits are kept. newFileMode
        // applies only when the file is new.
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return false;
            mode = st.st_mode & 07777;
        }
        int fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        if (fd < 0)
            return false;
        ::fchmod(fd, mode); // the umask must not widen or narrow a kept mode
        // Data is flushed before the rename, so the new name never points at bytes not yet on
        // disk.
        bool ok = WriteAll(fd, bytes.data(), bytes.size()) && SyncFd(fd);
        CloseFd(fd);
        if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
            // The caller may report why: the failed step's errno, not the removal's.
            int reason = errno;
            ::unlink(temp.c_str());
            errno = reason;
            return false;
        }
        // The rename has already taken effect, so false here means only that the folder sync
        // failed.
        return SyncParentFolder(path);
    }

    // Each prefix ending before a '/' is created, then the full path: "/a/b" runs mkdir("/a") and
    // then mkdir("/a/b"). Starting at position 1 skips the bare root. EEXIST can also come from a
    // plain file, which the final stat rejects.
    bool CreateFolders(const std::string& path, unsigned mode)
    {
        if (path.empty())
            return false;
        for (size_t pos = 1; pos <= path.size(); ++pos) {
            if (pos != path.size() && path[pos] != '/')
                continue;
            std::string prefix = path.substr(0, pos);
            if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
                return false;
        }
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

} // namespace posix

// ResolvePath yields an empty string for a path it cannot map, and the call then returns null.
std::unique_ptr<File> File::Open(std::string_view programPath, FileMode mode)
{
    std::string path = ResolvePath(programPath);
    if (path.empty())
        return nullptr;
    int flags = 0;
    switch (mode) {
    case FileMode::Read:
        flags = O_RDONLY;
        break;
    case FileMode::ReadWrite:
        flags = O_RDWR;
        break;
    case FileMode::CreateTruncate:
        flags = O_RDWR | O_CREAT | O_TRUNC;
        break;
    case FileMode::Append:
        flags = O_RDWR | O_CREAT | O_APPEND;
        break;
    }
    // 0666 is reduced by the umask and matters only for the creating modes.
    int fd = posix::OpenRetrying(path.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Opening a directory read-only succeeds, so directories are rejected here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        posix::CloseFd(fd);
        return nullptr;
    }
    return std::unique_ptr<File>(new File(fd));
}

File::~File()
{
    posix::CloseFd(m_fd);
}

// Returns the byte count, which is short on end of file or error. The two cases look the same to
// the caller.
size_t File::Read(void* buffer, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t have = 0;
    while (have < size) {
        ssize_t n = ::read(m_fd, bytes + have, size - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    return have;
}

bool File::ReadExact(void* buffer, size_t size)
{
    return Read(buffer, size) == size;
}

bool File::Write(const void* buffer, size_t size)
{
    return posix::WriteAll(m_fd, buffer, size);
}

// Offsets above INT64_MAX are rejected so the cast to the signed off_t cannot turn negative.
bool File::Seek(uint64_t offset)
{
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

// The new position is the file's size; -1 means failure.
int64_t File::SeekEnd()
{
    off_t pos = ::lseek(m_fd, 0, SEEK_END);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t File::Size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool File::Sync()
{
    return posix::SyncFd(m_fd);
}

// stat follows symbolic links, and any non-directory counts as a file.
bool FileExists(std::string_view programPath)
{
    std::string path = ResolvePath(programPath);
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling symbolic link still counts.
bool SomethingAt(std::string_view programPath)
{
    std::string path = ResolvePath(programPath);
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The result reports only the unlink; a failed folder sync is ignored.
bool RemoveFile(std::string_view programPath)
{
    std::string path = ResolvePath(programPath);
    if (path.empty() || ::unlink(path.c_str()) != 0)
        return false;
    posix::SyncParentFolder(path);
    return true;
}

bool RenameFile(std::string_view fromProgramPath, std::string_view toProgramPath)
{
    std::string from = ResolvePath(fromProgramPath);
    std::string to = ResolvePath(toProgramPath);
    if (from.empty() || to.empty() || ::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // Two names without a '/' both give an empty folder and compare equal.
    bool ok = posix::SyncParentFolder(to);
    // A move between folders also changed the source folder.
    size_t fromSlash = from.rfind('/');
    size_t toSlash = to.rfind('/');
    std::string_view fromFolder
        = fromSlash == std::string::npos ? "" : std::string_view(from).substr(0, fromSlash);
    std::string_view toFolder = toSlash == std::string::npos ? "" : std::string_view(to).substr(0, toSlash);
    if (fromFolder != toFolder)
        ok = posix::SyncParentFolder(from) && ok;
    return ok;
}

// Folders are created with 0777, reduced by the umask.
bool CreateFolder(std::string_view programPath)
{
    std::string path = ResolvePath(programPath);
    return !path.empty() && posix::CreateFolders(path, 0777);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::string_view programPath, size_t maxBytes)
{
    std::string path = ResolvePath(programPath);
    if (path.empty())
        return std::nullopt;
    return posix::ReadWholeFile(path, maxBytes);
}

bool WriteFileAtomically(std::string_view programPath, std::span<const uint8_t> bytes)
{
    std::string path = ResolvePath(programPath);
    if (path.empty())
        return false;
    return posix::WriteFileAtomically(path, bytes);
}

// The path is used as given, without ResolvePath.
bool WriteHostFileAtomically(
    const std::string& hostPath, std::span<const uint8_t> bytes, unsigned newFileMode)
{
    return posix::WriteFileAtomically(hostPath, bytes, newFileMode);
}

// 0600 applies only to a new file; an existing file keeps its current mode.
bool WritePrivateFileAtomically(std::string_view programPath, std::span<const uint8_t> bytes)
{
    std::string path = ResolvePath(programPath);
    if (path.empty())
        return false;
    return posix::WriteFileAtomically(path, bytes, 0600);
}

} // namespace platform::kernel
