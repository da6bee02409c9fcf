// Window classes: registering and unregistering them, and finding a window by
// class and title. A "wdl_" class also holds a key every process can see, so
// another program can tell that one of ours is running.
#include "platform/kernel/named_objects.h"
#include "platform/window/window_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::window {

using namespace detail;

namespace {

    // The namespace-wide key of a "wdl_" class: a file in the shared-memory folder
    // held with an exclusive flock while this process lives. The kernel drops the
    // lock when the process dies, so a crashed agent never blocks the next one.
    std::string ClassKeyPath(std::string_view name)
    {
        return "/dev/shm" + kernel::PosixObjectName("class." + LowerCase(name));
    }

    bool IsKeyedClass(std::string_view name)
    {
        return name.size() > 4 && LowerCase(name.substr(0, 4)) == "wdl_";
    }

    std::mutex g_keyMutex;
    std::unordered_map<std::string, int> g_classKeys; // lower-case name -> fd holding the lock

    void ClaimClassKey(std::string_view name)
    {
        std::lock_guard lock(g_keyMutex);
        std::string key = LowerCase(name);
        if (g_classKeys.count(key)) {
            return;
        }
        int fd = ::open(ClassKeyPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        g_classKeys[key] = fd;
    }

    bool ClassKeyHeldElsewhere(std::string_view name)
    {
        {
            std::lock_guard lock(g_keyMutex);
            if (g_classKeys.count(LowerCase(name))) {
                return false; // ours
            }
        }
        int fd = ::open(ClassKeyPath(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

} // namespace

// ---------------------------------------------------------------------------
// Classes

int RegisterClass(const WindowClass& windowClass)
{
    if (windowClass.name.empty() || !windowClass.proc) {
        return WINDOW_ERR_INVALID;
    }
    EnsureStarted();
    {
        auto& st = GetState();
        std::lock_guard lock(st.mutex);
        std::string key = LowerCase(windowClass.name);
        if (st.classes.count(key)) {
            return WINDOW_ERR_EXISTS;
        }
        auto info = std::make_shared<ClassInfo>();
        info->name = windowClass.name;
        info->style = windowClass.style;
        info->proc = windowClass.proc;
        info->background = windowClass.background;
        st.classes[key] = info;
    }
    if (IsKeyedClass(windowClass.name)) {
        ClaimClassKey(windowClass.name);
    }
    return WINDOW_OK;
}

int UnregisterClass(std::string_view name)
{
    auto& st = GetState();
    std::lock_guard lock(st.mutex);
    std::string key = LowerCase(name);
    auto it = st.classes.find(key);
    if (it == st.classes.end() || it->second->builtIn) {
        return WINDOW_ERR_INVALID;
    }
    for (auto& [id, w] : st.windows) {
        if (!w->destroyed && w->windowClass == it->second) {
            return WINDOW_ERR_EXISTS; // still in use
        }
    }
    st.classes.erase(it);
    std::lock_guard keyLock(g_keyMutex);
    auto k = g_classKeys.find(key);
    if (k != g_classKeys.end()) {
        ::close(k->second);
        g_classKeys.erase(k);
    }
    return WINDOW_OK;
}

Hwnd FindWindow(std::string_view className, const char* text)
{
    EnsureStarted();
    auto& st = GetState();
    {
        std::lock_guard lock(st.mutex);
        std::string key = LowerCase(className);
        for (uint32_t id : st.topLevels) {
            auto w = FindLocked(id);
            if (!w || w->destroying) {
                continue;
            }
            if (!className.empty() && LowerCase(w->windowClass->name) != key) {
                continue;
            }
            if (text && w->text != text) {
                continue;
            }
            return ToHwnd(id);
        }
        if (className.empty() || st.classes.count(key)) {
            return nullptr; // our own class: no window of it exists
        }
    }
    if (IsKeyedClass(className) && ClassKeyHeldElsewhere(className)) {
        return HWND_OTHER_PROCESS;
    }
    return nullptr;
}

} // namespace platform::window
