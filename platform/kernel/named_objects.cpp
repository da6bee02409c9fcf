// Named shared memory sections, mutexes and events on POSIX shared memory.
// docs/named-objects.md describes the names, layouts and the protocol below
// for other programs.
//
// An object lives while it has users. Each handle keeps its own descriptor of
// the object's file with a shared flock on it; the kernel drops that lock when
// the descriptor closes or its process dies. So whoever can take the lock
// exclusively is alone: on opening, an object nobody holds is stale (its users
// closed it or died) and is replaced by a new one; on closing, the last user
// removes it. Opening and closing happen under the namespace lock, an
// exclusive flock on the file "/<namespace>", so that a closer removing an
// object and an opener finding it never interleave. That file exists only
// while it is held: its holder removes it before letting go, and a waiter
// that then gets the lock on the removed file tries again with a new one.
//
// Mutex and event objects carry a header whose `initialised` word the creator
// writes last (release order), still under the namespace lock:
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
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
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
    // How long opening or closing an object waits for the namespace lock, in
    // ms. Holders keep it for microseconds; this only has to outlast a stall
    // of a holding process, and bounds the wait on one that was stopped.
    constexpr uint64_t NAMESPACE_LOCK_WAIT_MS = 5000;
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

    // The namespace lock's POSIX name: the namespace alone, so no object's name.
    std::string NamespaceLockName()
    {
        return std::string("/").append(NamespaceName());
    }

    // The namespace lock, held for the life of this object when Held().
    class NamespaceLock {
    public:
        NamespaceLock()
            : m_name(NamespaceLockName())
        {
            uint64_t deadline = TickCountMs() + NAMESPACE_LOCK_WAIT_MS;
            int fd = -1;
            while (TickCountMs() < deadline) {
                if (fd < 0)
                    fd = ::shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    struct stat st;
                    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
                        m_fd = fd;
                        return;
                    }
                    // The holder before us removed this file on its way out;
                    // the lock is whatever file the name holds now.
                    ::close(fd);
                    fd = -1;
                    continue;
                }
                if (errno != EWOULDBLOCK && errno != EINTR)
                    break;
                SleepMs(1);
            }
            if (fd >= 0)
                ::close(fd);
        }
        ~NamespaceLock()
        {
            if (m_fd < 0)
                return;
            // Removed while still held, so the file never outlives its users.
            ::shm_unlink(m_name.c_str());
            ::close(m_fd);
        }
        NamespaceLock(const NamespaceLock&) = delete;
        NamespaceLock& operator=(const NamespaceLock&) = delete;

        bool Held() const { return m_fd >= 0; }

    private:
        std::string m_name;
        int m_fd = -1;
    };

    // True when `posixName` still names the file `fd` is open on.
    bool StillNamed(const std::string& posixName, int fd)
    {
        int named = ::shm_open(posixName.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (named < 0)
            return false;
        struct stat mine;
        struct stat current;
        bool same = ::fstat(fd, &mine) == 0 && ::fstat(named, &current) == 0 && mine.st_dev == current.st_dev
            && mine.st_ino == current.st_ino;
        ::close(named);
        return same;
    }

    // One handle's use of a named object: a descriptor of its file holding a
    // shared flock. Ending the use removes the object when no one else holds it.
    class ObjectUse {
    public:
        ObjectUse() = default;
        ~ObjectUse() { End(); }
        ObjectUse(const ObjectUse&) = delete;
        ObjectUse& operator=(const ObjectUse&) = delete;

        // Takes over `fd`, which holds the shared lock on `posixName`.
        void Begin(const std::string& posixName, int fd)
        {
            m_posixName = posixName;
            m_fd = fd;
            m_owner = ::getpid();
        }

        // Ends the use without removing anything.
        void Drop()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }

    private:
        void End()
        {
            if (m_fd < 0)
                return;
            // A forked child shares its parent's descriptor and lock: only the
            // process that opened the object may end its use.
            if (::getpid() != m_owner) {
                Drop();
                return;
            }
            // Without the namespace lock the object is only left behind; the
            // next opener finds nobody holding it and starts a new one.
            NamespaceLock lock;
            // Converting our shared lock succeeds only if no one else holds one.
            if (lock.Held() && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(m_posixName, m_fd))
                ::shm_unlink(m_posixName.c_str());
            // Closed before the namespace lock goes, so no opener sees our lock.
            Drop();
        }

        std::string m_posixName;
        int m_fd = -1;
        pid_t m_owner = 0;
    };

    // Opens the object `posixName` of `size` bytes for use, creating it when
    // no one holds it; `created` tells which. Call with the namespace lock
    // held. A new object is all zeros. -1 on failure, or when the object in
    // use has another size.
    int OpenForUse(const std::string& posixName, size_t size, bool* created)
    {
        if (posixName.empty() || size == 0)
            return -1;
        // Each round either ends or removes a stale object; a second stale one
        // can only come from a program that ignores the namespace lock.
        for (int attempt = 0; attempt < 4; ++attempt) {
            int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // The umask may have narrowed the mode; only the user, never others.
                ::fchmod(fd, 0600);
                if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
                    ::close(fd);
                    ::shm_unlink(posixName.c_str());
                    return -1;
                }
                *created = true;
                return fd;
            }
            if (errno != EEXIST)
                return -1;
            fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                return -1;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Nobody uses it: every earlier user closed it or died, and
                // what it holds (flags, a held mutex, a set event) is stale.
                ::shm_unlink(posixName.c_str());
                ::close(fd);
                continue;
            }
            struct stat st;
            if (errno != EWOULDBLOCK || ::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &st) != 0
                || st.st_size != static_cast<off_t>(size)) {
                ::close(fd);
                return -1;
            }
            *created = false;
            return fd;
        }
        return -1;
    }

    void Publish(ObjectHeader& header, uint32_t magic)
    {
        header.magic = magic;
        header.version = OBJECT_VERSION;
        std::atomic_ref<uint32_t>(header.initialised).store(1, std::memory_order_release);
    }

    // Checks the object's kind. Its creator initialised it under the namespace
    // lock, which this opener holds now; the acquire load pairs with Publish.
    bool IsReady(ObjectHeader& header, uint32_t magic)
    {
        return std::atomic_ref<uint32_t>(header.initialised).load(std::memory_order_acquire) == 1
            && header.magic == magic && header.version == OBJECT_VERSION;
    }

    // Opens the object `posixName` of `size` bytes for `use` and maps it,
    // creating it when no one holds it (`created`). All under the namespace
    // lock: a new object is prepared by `prepare`, one in use is checked by
    // `accept`, and either refusing fails the open (a refused new object is
    // removed). The mapping is kept for the process when `keep` (see
    // MapForProcess), else it is the caller's to unmap. MAP_FAILED on failure.
    void* OpenObject(const std::string& posixName, size_t size, bool keep, ObjectUse& use, bool* created,
        const std::function<bool(void*)>& prepare, const std::function<bool(void*)>& accept)
    {
        if (posixName.empty())
            return MAP_FAILED;
        NamespaceLock lock;
        if (!lock.Held()) {
            DebuggerOutput(
                std::string("The lock of object namespace ").append(NamespaceName()).append(" stays taken"));
            return MAP_FAILED;
        }
        int fd = OpenForUse(posixName, size, created);
        if (fd < 0)
            return MAP_FAILED;
        use.Begin(posixName, fd);
        void* data = keep ? MapForProcess(fd, size)
                          : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        bool usable = data != MAP_FAILED && (*created ? prepare(data) : accept(data));
        if (usable)
            return data;
        if (*created)
            ::shm_unlink(posixName.c_str()); // never leave a half-made object behind
        use.Drop();
        if (data != MAP_FAILED && !keep)
            ::munmap(data, size);
        return MAP_FAILED;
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
    // Under the namespace lock, so that no opener or closer is half-way; its
    // release also removes a lock file that a killed holder left.
    NamespaceLock lock;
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

struct SharedMemory::Use {
    ObjectUse object;
};

SharedMemory::SharedMemory(uint8_t* data, size_t size, std::unique_ptr<Use> use)
    : m_data(data)
    , m_size(size)
    , m_use(std::move(use))
{
}

std::unique_ptr<SharedMemory> SharedMemory::Create(std::string_view name, size_t size, bool* existed)
{
    if (size == 0)
        return nullptr;
    auto use = std::make_unique<Use>();
    bool created = false;
    // A section has no header: it holds exactly the caller's bytes, so any
    // program can map it, and a new one is all zeros from its ftruncate.
    auto any = [](void*) { return true; };
    void* data = OpenObject(PosixObjectName(name), size, false, use->object, &created, any, any);
    if (data == MAP_FAILED)
        return nullptr;
    if (existed)
        *existed = !created;
    return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<uint8_t*>(data), size, std::move(use)));
}

SharedMemory::~SharedMemory()
{
    ::munmap(m_data, m_size);
    // m_use goes after the mapping: the last user removes the section.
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
    ObjectUse use;
    MutexObject* data = nullptr; // mapped for the life of the process
    MutexObject* object() const { return data; }
};

NamedMutex::NamedMutex(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
NamedMutex::~NamedMutex() = default;

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, bool initiallyOwned, bool* existed)
{
    auto impl = std::make_unique<Impl>();
    bool created = false;
    auto prepare = [initiallyOwned](void* data) {
        auto* object = static_cast<MutexObject*>(data);
        // Taken before it is published. Only the creator gets initial
        // ownership, as with an existing named mutex.
        if (!InitialiseSharedMutex(&object->mutex, true)
            || (initiallyOwned && pthread_mutex_lock(&object->mutex) != 0))
            return false;
        if (initiallyOwned)
            ++OwnedCount(&object->mutex);
        Publish(object->header, OBJECT_MAGIC_MUTEX);
        return true;
    };
    auto accept = [name](void* data) {
        if (IsReady(static_cast<MutexObject*>(data)->header, OBJECT_MAGIC_MUTEX))
            return true;
        DebuggerOutput(std::string("Named mutex ").append(name).append(" is not a usable mutex object"));
        return false;
    };
    void* data
        = OpenObject(PosixObjectName(name), sizeof(MutexObject), true, impl->use, &created, prepare, accept);
    if (data == MAP_FAILED)
        return nullptr;
    impl->data = static_cast<MutexObject*>(data);
    if (existed)
        *existed = !created;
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
    ObjectUse use;
    EventObject* data = nullptr; // mapped for the life of the process
    EventObject* object() const { return data; }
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
    auto prepare = [manualReset, initialState](void* data) {
        auto* object = static_cast<EventObject*>(data);
        object->manualReset = manualReset ? 1 : 0;
        object->signalled = initialState ? 1 : 0;
        if (!InitialiseSharedMutex(&object->mutex, false) || !InitialiseSharedCond(&object->cond))
            return false;
        Publish(object->header, OBJECT_MAGIC_EVENT);
        return true;
    };
    auto accept = [name](void* data) {
        if (IsReady(static_cast<EventObject*>(data)->header, OBJECT_MAGIC_EVENT))
            return true;
        DebuggerOutput(std::string("Named event ").append(name).append(" is not a usable event object"));
        return false;
    };
    void* data
        = OpenObject(PosixObjectName(name), sizeof(EventObject), true, impl->use, &created, prepare, accept);
    if (data == MAP_FAILED)
        return nullptr;
    impl->data = static_cast<EventObject*>(data);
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
