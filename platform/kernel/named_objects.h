// Named kernel objects shared between processes: shared memory sections,
// mutexes and events. Every name lives inside the namespace of ORBWEAVE_NS
// (default "orbweave-<uid>"), so two agents on one machine can run side by
// side in two namespaces. The POSIX object names and layouts are written down
// in docs/named-objects.md so that a game written in any language can use them.
//
// An object lives as long as someone uses it: it vanishes when its last handle
// closes, also when the last process using it dies, and the next Create then
// starts a new, zero-filled one. Each handle holds a shared flock on the
// object's file, which the kernel drops with the process that held it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::kernel {

// A time-out that never ends.
constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFF;

enum class WaitResult {
    Signalled, // the object was signalled (a mutex: now owned by the caller)
    Abandoned, // a mutex whose holder died: the caller now owns it
    TimedOut, // the time-out passed first
    Failed, // the object is broken or the call failed
};

// The namespace in use: $ORBWEAVE_NS, or "orbweave-<uid>".
[[nodiscard]] std::string NamespaceName();
// The POSIX shared-memory name of a named object: "/<namespace>.<name>".
[[nodiscard]] std::string PosixObjectName(std::string_view name);
// Removes every object of the current namespace, in use or not (tests and
// clean start-up of tools).
void UnlinkNamespaceObjects();

// A named shared memory section of a fixed size. Unmapped when destroyed; the
// section itself goes with its last user.
class SharedMemory {
public:
    // Creates the section or opens the one another user holds. `existed`
    // reports which (a new section is zero-filled; one left by users that have
    // all gone counts as new). Null on failure, or when the existing section
    // has another size.
    [[nodiscard]] static std::unique_ptr<SharedMemory> Create(
        std::string_view name, size_t size, bool* existed);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    struct Use;
    SharedMemory(uint8_t* data, size_t size, std::unique_ptr<Use> use);
    uint8_t* m_data;
    size_t m_size;
    std::unique_ptr<Use> m_use; // this handle's hold on the section
};

// A robust, process-shared mutex, owned by a thread. Recursive, as the
// program's callers expect: the owner may wait again and must release as often.
class NamedMutex {
public:
    // Creates the mutex or opens the one another user holds; `existed` reports
    // which. Null on failure or when the name holds another kind of object.
    [[nodiscard]] static std::unique_ptr<NamedMutex> Create(
        std::string_view name, bool initiallyOwned, bool* existed = nullptr);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits up to `timeoutMs` (WAIT_INFINITE: no limit).
    [[nodiscard]] WaitResult Wait(uint32_t timeoutMs = WAIT_INFINITE);
    // Releases one ownership; false when the caller does not own it.
    bool Release();

private:
    struct Impl;
    explicit NamedMutex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A process-shared event, manual or auto reset. Opening an event that another
// user holds keeps the mode and state its creator gave it.
class NamedEvent {
public:
    [[nodiscard]] static std::unique_ptr<NamedEvent> Create(
        std::string_view name, bool manualReset, bool initialState, bool* existed = nullptr);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool Set();
    bool Reset();
    // Waits until signalled or `timeoutMs` passes. An auto-reset event is
    // reset by the wait that sees it signalled (one waiter per Set).
    [[nodiscard]] WaitResult Wait(uint32_t timeoutMs = WAIT_INFINITE);
    // True when signalled, without waiting and without resetting.
    [[nodiscard]] bool IsSet() const;

private:
    struct Impl;
    explicit NamedEvent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::kernel
