// Named shared memory sections, mutexes and events on POSIX shared memory.
// docs/named-objects.md describes the names and layouts for other programs.
//
// Mutex and event objects follow a create-once protocol: the one process whose
// shm_open(O_CREAT | O_EXCL) succeeds sizes the object, initialises the
// pthread objects in it and writes `initialised` last (release order); every
// other process waits for that word before touching anything else.
//
//   mutex object, 64 bytes          event object, 128 bytes
//   0   magic "OWMX"                0   magic "OWEV"
//   4   version 1                   4   version 1
//   8   initialised (1 = ready)     8   initialised (1 = ready)
//   12  reserved                    12  reserved
//   16  pthread_mutex_t (40)        16  manualReset (0 / 1)
//   56  reserved                    20  signalled (under the mutex)
//                                   24  pthread_mutex_t (40)
//                                   64  pthread_cond_t (48)
//                                   112 reserved
#include "platform/kernel/named_objects.h"

#include "platform/kernel/threads.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

// GCC announces ThreadSanitizer with a macro, clang with a feature test.
#if defined(__SANITIZE_THREAD__)
#define OW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OW_THREAD_SANITIZER 1
#endif
#endif
#ifndef OW_THREAD_SANITIZER
#define OW_THREAD_SANITIZER 0
#endif

namespace platform::kernel {

namespace {

    constexpr uint32_t OBJECT_MAGIC_MUTEX = 0x584D574F; // "OWMX" in memory order
    constexpr uint32_t OBJECT_MAGIC_EVENT = 0x5645574F; // "OWEV"
    constexpr uint32_t OBJECT_VERSION = 1;
    // How long an opener waits for the creator to size and initialise an object,
    // in ms. The creator needs microseconds; this only has to outlast a stall of
    // the creating process, and bounds the wait when that process died half-way.
    constexpr uint64_t OBJECT_READY_WAIT_MS = 2000;
    // Longest namespace we take from ORBWEAVE_NS, so that names stay under NAME_MAX.
    constexpr size_t NAMESPACE_MAX = 128;
    constexpr size_t POSIX_NAME_MAX = 255;

    struct ObjectHeader {
        uint32_t magic;
        uint32_t version;
        uint32_t initialised;
        uint32_t reserved;
    };

    struct MutexObject {
        ObjectHeader header;
        pthread_mutex_t mutex;
        uint8_t reserved[8];
    };

    struct EventObject {
        ObjectHeader header;
        uint32_t manualReset;
        uint32_t signalled;
        pthread_mutex_t mutex;
        pthread_cond_t cond;
        uint8_t reserved[16];
    };

    // The layouts are published; pin them.
    static_assert(
        sizeof(pthread_mutex_t) == 40 && sizeof(pthread_cond_t) == 48, "layout assumes x86-64 glibc");
    static_assert(offsetof(MutexObject, mutex) == 16 && sizeof(MutexObject) == 64);
    static_assert(offsetof(EventObject, manualReset) == 16 && offsetof(EventObject, signalled) == 20);
    static_assert(offsetof(EventObject, mutex) == 24 && offsetof(EventObject, cond) == 64);
    static_assert(sizeof(EventObject) == 128);

    bool IsNamespaceChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
    }

    // An object of the namespace, mapped. A section is unmapped when its
    // Mapping goes; a mutex or event mapping is kept for the life of the
    // process (see MapForProcess) and only forgotten.
    struct Mapping {
        void* data = MAP_FAILED;
        size_t size = 0;
        bool owned = true;

        Mapping() = default;
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        Mapping(Mapping&& other) noexcept
            : data(other.data)
            , size(other.size)
            , owned(other.owned)
        {
            other.data = MAP_FAILED;
        }
        Mapping& operator=(Mapping&& other) noexcept
        {
            std::swap(data, other.data);
            std::swap(size, other.size);
            std::swap(owned, other.owned);
            return *this;
        }
        ~Mapping()
        {
            if (owned && data != MAP_FAILED)
                ::munmap(data, size);
        }
        bool Valid() const { return data != MAP_FAILED; }
    };

    // Mutex and event objects stay mapped until the process ends, one mapping
    // per object. Unmapping one would be unsafe: a robust mutex still owned
    // when its memory goes can never be marked abandoned (the kernel finds its
    // owner's list entry unmapped at exit), and a thread still waiting on an
    // event whose handle another thread closed would wake into freed memory.
    // The set is bounded by the objects a process ever opens.
    struct KeptMapping {
        dev_t device;
        ino_t inode;
        void* data;
    };

    void* MapForProcess(int fd, size_t size)
    {
        static std::mutex* keptMutex = new std::mutex;
        static std::vector<KeptMapping>* kept = new std::vector<KeptMapping>;
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return MAP_FAILED;
        std::lock_guard lock(*keptMutex);
        // While mapped, an object's inode cannot be reused, so it names the object.
        for (const KeptMapping& entry : *kept) {
            if (entry.device == st.st_dev && entry.inode == st.st_ino)
                return entry.data;
        }
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data != MAP_FAILED)
            kept->push_back({ st.st_dev, st.st_ino, data });
        return data;
    }

    void CloseFd(int fd)
    {
        ::close(fd);
    }

    // Waits until the object has its size; 0 when the creator never sized it.
    off_t WaitForSize(int fd)
    {
        uint64_t deadline = TickCountMs() + OBJECT_READY_WAIT_MS;
        for (;;) {
            struct stat st;
            if (::fstat(fd, &st) != 0)
                return -1;
            if (st.st_size != 0 || TickCountMs() >= deadline)
                return st.st_size;
            SleepMs(1);
        }
    }

    // Creates the object `posixName` of `size` bytes or opens the existing one.
    // `created` tells which. An existing object of another size is refused; one
    // whose creator died before sizing it is sized here when `sizeIfStale`.
    Mapping CreateOrOpen(
        const std::string& posixName, size_t size, bool sizeIfStale, bool keepForProcess, bool* created)
    {
        Mapping mapping;
        if (posixName.empty() || size == 0)
            return mapping;
        // The open can lose a race against an unlink; a few rounds settle it.
        for (int attempt = 0; attempt < 8; ++attempt) {
            int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // The umask may have narrowed the mode; only the user, never others.
                ::fchmod(fd, 0600);
                if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                    CloseFd(fd);
                    ::shm_unlink(posixName.c_str());
                    return mapping;
                }
                *created = true;
            } else if (errno == EEXIST) {
                fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
                if (fd < 0) {
                    if (errno == ENOENT)
                        continue;
                    return mapping;
                }
                off_t existingSize = WaitForSize(fd);
                if (existingSize == 0 && sizeIfStale && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
                    existingSize = static_cast<off_t>(size);
                if (existingSize != static_cast<off_t>(size)) {
                    CloseFd(fd);
                    return mapping;
                }
                *created = false;
            } else {
                return mapping;
            }
            void* data = keepForProcess ? MapForProcess(fd, size)
                                        : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            CloseFd(fd);
            if (data == MAP_FAILED)
                return mapping;
            mapping.data = data;
            mapping.size = size;
            mapping.owned = !keepForProcess;
            return mapping;
        }
        return mapping;
    }

    void Publish(ObjectHeader& header, uint32_t magic)
    {
        header.magic = magic;
        header.version = OBJECT_VERSION;
        std::atomic_ref<uint32_t>(header.initialised).store(1, std::memory_order_release);
    }

    // Waits for the creator's `initialised` word, then checks the object's kind.
    bool WaitUntilReady(ObjectHeader& header, uint32_t magic)
    {
        uint64_t deadline = TickCountMs() + OBJECT_READY_WAIT_MS;
        while (std::atomic_ref<uint32_t>(header.initialised).load(std::memory_order_acquire) != 1) {
            if (TickCountMs() >= deadline)
                return false;
            SleepMs(1);
        }
        return header.magic == magic && header.version == OBJECT_VERSION;
    }

    bool InitialiseSharedMutex(pthread_mutex_t* mutex, bool recursive)
    {
        pthread_mutexattr_t attr;
        if (pthread_mutexattr_init(&attr) != 0)
            return false;
        bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0
            && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0
            && pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL)
                == 0
            && pthread_mutex_init(mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
        return ok;
    }

    bool InitialiseSharedCond(pthread_cond_t* cond)
    {
        pthread_condattr_t attr;
        if (pthread_condattr_init(&attr) != 0)
            return false;
        bool ok = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0
            && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
        return ok;
    }

    struct timespec DeadlineAfter(clockid_t clock, uint32_t timeoutMs)
    {
        struct timespec deadline;
        ::clock_gettime(clock, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        return deadline;
    }

    // Locks with a time-out; the pthread result code.
    int LockWithTimeout(pthread_mutex_t* mutex, uint32_t timeoutMs)
    {
        if (timeoutMs == WAIT_INFINITE)
            return pthread_mutex_lock(mutex);
        if (timeoutMs == 0) {
            int rc = pthread_mutex_trylock(mutex);
            return rc == EBUSY ? ETIMEDOUT : rc;
        }
#if OW_THREAD_SANITIZER
        // ThreadSanitizer does not know pthread_mutex_clocklock, and its
        // pthread_mutex_timedlock misses a lock taken with EOWNERDEAD; its
        // trylock sees both. Polling is good enough for the sanitizer build.
        uint64_t deadline = TickCountMs() + timeoutMs;
        for (;;) {
            int rc = pthread_mutex_trylock(mutex);
            if (rc != EBUSY)
                return rc;
            if (TickCountMs() >= deadline)
                return ETIMEDOUT;
            SleepMs(1);
        }
#else
        // The monotonic clock: a wall-clock step must not stretch or cut the wait.
        struct timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeoutMs);
        return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
    }

    // Locks an event's internal mutex. A holder that died held it only for a few
    // instructions around the flag, which stays a valid 0 or 1: repair and go on.
    bool LockEventMutex(EventObject* event)
    {
        int rc = pthread_mutex_lock(&event->mutex);
        if (rc == EOWNERDEAD)
            rc = pthread_mutex_consistent(&event->mutex);
        return rc == 0;
    }

} // namespace

std::string NamespaceName()
{
    const char* configured = std::getenv("ORBWEAVE_NS");
    if (!configured || !*configured)
        return "orbweave-" + std::to_string(::getuid());
    // Only characters that are safe in a POSIX object name and cannot reach
    // another namespace's objects ("." separates the namespace from the name).
    std::string name(configured, strnlen(configured, NAMESPACE_MAX));
    for (char& c : name) {
        if (!IsNamespaceChar(c))
            c = '_';
    }
    return name;
}

std::string PosixObjectName(std::string_view name)
{
    if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return {};
    std::string result = "/";
    result += NamespaceName();
    result += '.';
    result += name;
    if (result.size() > POSIX_NAME_MAX)
        return {};
    return result;
}

void UnlinkNamespaceObjects()
{
    std::string prefix = NamespaceName() + ".";
    DIR* dir = ::opendir("/dev/shm");
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.push_back(std::string("/").append(entry->d_name));
    }
    ::closedir(dir);
    for (const auto& name : names)
        ::shm_unlink(name.c_str());
}

// ---- SharedMemory -------------------------------------------------------

std::unique_ptr<SharedMemory> SharedMemory::Create(std::string_view name, size_t size, bool* existed)
{
    bool created = false;
    // A section has no header: it holds exactly the caller's bytes, so any
    // program can map it. Its size, set in one ftruncate, is what openers wait for.
    Mapping mapping = CreateOrOpen(PosixObjectName(name), size, true, false, &created);
    if (!mapping.Valid())
        return nullptr;
    if (existed)
        *existed = !created;
    auto section = std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<uint8_t*>(mapping.data), size));
    mapping.data = MAP_FAILED; // now owned by the section
    return section;
}

SharedMemory::~SharedMemory()
{
    ::munmap(m_data, m_size);
}

// ---- NamedMutex ---------------------------------------------------------

namespace {

    // How often the calling thread holds each mutex. Mutex objects stay mapped
    // at one address for the life of the process (MapForProcess), so the
    // address names the mutex, whichever NamedMutex opened it.
    uint32_t& OwnedCount(const pthread_mutex_t* mutex)
    {
        thread_local std::vector<std::pair<const pthread_mutex_t*, uint32_t>> owned;
        for (auto& entry : owned) {
            if (entry.first == mutex)
                return entry.second;
        }
        owned.emplace_back(mutex, 0);
        return owned.back().second;
    }

} // namespace

struct NamedMutex::Impl {
    Mapping mapping;
    MutexObject* object() const { return static_cast<MutexObject*>(mapping.data); }
};

NamedMutex::NamedMutex(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
NamedMutex::~NamedMutex() = default;

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, bool initiallyOwned)
{
    auto impl = std::make_unique<Impl>();
    bool created = false;
    std::string posixName = PosixObjectName(name);
    impl->mapping = CreateOrOpen(posixName, sizeof(MutexObject), false, true, &created);
    if (!impl->mapping.Valid())
        return nullptr;
    MutexObject* object = impl->object();
    if (created) {
        // Taken before it is published, so no other process can get in first.
        // Only the creator gets initial ownership, as with an existing named mutex.
        if (!InitialiseSharedMutex(&object->mutex, true)
            || (initiallyOwned && pthread_mutex_lock(&object->mutex) != 0)) {
            ::shm_unlink(posixName.c_str()); // never leave a half-made object behind
            return nullptr;
        }
        if (initiallyOwned)
            ++OwnedCount(&object->mutex);
        Publish(object->header, OBJECT_MAGIC_MUTEX);
    } else if (!WaitUntilReady(object->header, OBJECT_MAGIC_MUTEX)) {
        DebuggerOutput(std::string("Named mutex ").append(name).append(" is not a usable mutex object"));
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(impl)));
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs)
{
    pthread_mutex_t* mutex = &m_impl->object()->mutex;
    int rc = LockWithTimeout(mutex, timeoutMs);
    switch (rc) {
    case 0:
        ++OwnedCount(mutex);
        return WaitResult::Signalled;
    case EOWNERDEAD:
        // The holder died: we own it now. Mark it consistent, or the next
        // unlock would make it unusable for every process.
        if (pthread_mutex_consistent(mutex) != 0) {
            pthread_mutex_unlock(mutex);
            return WaitResult::Failed;
        }
        ++OwnedCount(mutex);
        return WaitResult::Abandoned;
    case ETIMEDOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

bool NamedMutex::Release()
{
    pthread_mutex_t* mutex = &m_impl->object()->mutex;
    uint32_t& owned = OwnedCount(mutex);
    // A thread that does not own the mutex must not reach pthread_mutex_unlock:
    // that is undefined for some mutex kinds and a sanitizer error for all.
    if (owned == 0)
        return false;
    if (pthread_mutex_unlock(mutex) != 0)
        return false;
    --owned;
    return true;
}

// ---- NamedEvent ---------------------------------------------------------

struct NamedEvent::Impl {
    Mapping mapping;
    EventObject* object() const { return static_cast<EventObject*>(mapping.data); }
};

NamedEvent::NamedEvent(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::Create(
    std::string_view name, bool manualReset, bool initialState, bool* existed)
{
    auto impl = std::make_unique<Impl>();
    bool created = false;
    std::string posixName = PosixObjectName(name);
    impl->mapping = CreateOrOpen(posixName, sizeof(EventObject), false, true, &created);
    if (!impl->mapping.Valid())
        return nullptr;
    EventObject* object = impl->object();
    if (created) {
        object->manualReset = manualReset ? 1 : 0;
        object->signalled = initialState ? 1 : 0;
        if (!InitialiseSharedMutex(&object->mutex, false) || !InitialiseSharedCond(&object->cond)) {
            ::shm_unlink(posixName.c_str());
            return nullptr;
        }
        Publish(object->header, OBJECT_MAGIC_EVENT);
    } else if (!WaitUntilReady(object->header, OBJECT_MAGIC_EVENT)) {
        DebuggerOutput(std::string("Named event ").append(name).append(" is not a usable event object"));
        return nullptr;
    }
    if (existed)
        *existed = !created;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl)));
}

bool NamedEvent::Set()
{
    EventObject* event = m_impl->object();
    if (!LockEventMutex(event))
        return false;
    event->signalled = 1;
    // Broadcast even for an auto-reset event: every waiter re-checks the flag
    // and only the first clears it, so no wake-up is lost to a waiter that died.
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->mutex);
    return true;
}

bool NamedEvent::Reset()
{
    EventObject* event = m_impl->object();
    if (!LockEventMutex(event))
        return false;
    event->signalled = 0;
    pthread_mutex_unlock(&event->mutex);
    return true;
}

WaitResult NamedEvent::Wait(uint32_t timeoutMs)
{
    EventObject* event = m_impl->object();
    struct timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeoutMs == WAIT_INFINITE ? 0 : timeoutMs);
    if (!LockEventMutex(event))
        return WaitResult::Failed;
    WaitResult result = WaitResult::Signalled;
    while (event->signalled == 0) {
        if (timeoutMs == 0) {
            result = WaitResult::TimedOut;
            break;
        }
        int rc = timeoutMs == WAIT_INFINITE ? pthread_cond_wait(&event->cond, &event->mutex)
                                            : pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&event->mutex);
            continue;
        }
        if (rc == ETIMEDOUT) {
            if (event->signalled == 0)
                result = WaitResult::TimedOut;
            break;
        }
        if (rc != 0) {
            result = WaitResult::Failed;
            break;
        }
    }
    if (result == WaitResult::Signalled && event->manualReset == 0)
        event->signalled = 0;
    pthread_mutex_unlock(&event->mutex);
    return result;
}

bool NamedEvent::IsSet() const
{
    EventObject* event = m_impl->object();
    if (!LockEventMutex(event))
        return false;
    bool set = event->signalled != 0;
    pthread_mutex_unlock(&event->mutex);
    return set;
}

} // namespace platform::kernel
