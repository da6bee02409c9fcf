// How long named objects live: as long as someone uses them. Each kind
// (section, mutex, event) vanishes from /dev/shm with its last handle, a user
// killed with SIGKILL leaves nothing stale for the next opener, a live user's
// state is kept for a later one, and openers racing closers always share one
// object.
#include "platform/kernel/named_objects.h"

#include "kernel_test_support.h"

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::kernel;
using kernel_test::Child;
using kernel_test::Pipe;

namespace {

class ObjectLifetimeTest : public kernel_test::NamespaceTest { };

constexpr size_t SECTION_SIZE = 4096;
constexpr size_t SECTION_MARK_OFFSET = 100;
constexpr uint8_t SECTION_MARK = 0x5A;

// One kind of named object, as these tests drive it.
struct Kind {
    const char* name; // also the object's name
    // Creates or opens the object; `existed` as Create reports it.
    std::shared_ptr<void> (*open)(const char* name, bool* existed);
    // Leaves what a later user would notice: a byte written, the mutex held, the event set.
    bool (*mark)(void* object);
    // True when this process sees that state.
    bool (*marked)(void* object);
};

std::shared_ptr<void> OpenSection(const char* name, bool* existed)
{
    return SharedMemory::Create(name, SECTION_SIZE, existed);
}
bool MarkSection(void* object)
{
    static_cast<SharedMemory*>(object)->Data()[SECTION_MARK_OFFSET] = SECTION_MARK;
    return true;
}
bool SectionMarked(void* object)
{
    return static_cast<SharedMemory*>(object)->Data()[SECTION_MARK_OFFSET] == SECTION_MARK;
}

std::shared_ptr<void> OpenMutex(const char* name, bool* existed)
{
    return NamedMutex::Create(name, false, existed);
}
bool MarkMutex(void* object)
{
    return static_cast<NamedMutex*>(object)->Wait(1000) == WaitResult::Signalled;
}
// Held by someone else: a live holder times us out, a dead one abandons it to us.
bool MutexMarked(void* object)
{
    auto* mutex = static_cast<NamedMutex*>(object);
    WaitResult result = mutex->Wait(0);
    if (result == WaitResult::Signalled || result == WaitResult::Abandoned)
        mutex->Release();
    return result != WaitResult::Signalled;
}

std::shared_ptr<void> OpenEvent(const char* name, bool* existed)
{
    return NamedEvent::Create(name, true, false, existed);
}
bool MarkEvent(void* object)
{
    return static_cast<NamedEvent*>(object)->Set();
}
bool EventMarked(void* object)
{
    return static_cast<NamedEvent*>(object)->IsSet();
}

const Kind KINDS[] = {
    { "WdlInterfaceGpd", OpenSection, MarkSection, SectionMarked },
    { "wdl_InterfaceMutex", OpenMutex, MarkMutex, MutexMarked },
    { "WardlingSynchronizeEvent", OpenEvent, MarkEvent, EventMarked },
};

// The files of namespace `ns` in /dev/shm: its objects ("<ns>.*") and its lock ("<ns>").
std::vector<std::string> NamespaceFiles(const std::string& ns)
{
    std::vector<std::string> files;
    DIR* dir = ::opendir("/dev/shm");
    if (!dir)
        return files;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == ns || name.rfind(ns + ".", 0) == 0)
            files.push_back(name);
    }
    ::closedir(dir);
    return files;
}

bool ObjectFileExists(const char* name)
{
    struct stat st;
    return ::stat(("/dev/shm" + PosixObjectName(name)).c_str(), &st) == 0;
}

TEST_F(ObjectLifetimeTest, AnObjectGoesWithItsLastUser)
{
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        bool existed = true;
        auto first = kind.open(kind.name, &existed);
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(existed);
        auto second = kind.open(kind.name, &existed);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(existed);

        Pipe opened;
        Pipe finish;
        Child user([&kind, &opened, &finish] {
            bool childExisted = false;
            auto own = kind.open(kind.name, &childExisted);
            if (!own || !childExisted)
                return 1;
            opened.Signal();
            return finish.WaitFor() ? 0 : 2;
        });
        ASSERT_TRUE(opened.WaitFor());
        first.reset();
        EXPECT_TRUE(ObjectFileExists(kind.name)) << "two users left";
        second.reset();
        EXPECT_TRUE(ObjectFileExists(kind.name)) << "the other process still uses it";
        finish.Signal();
        EXPECT_EQ(user.Wait(), 0);
        EXPECT_EQ(NamespaceFiles(m_namespace), std::vector<std::string>()) << "nothing stays behind";
    }
}

TEST_F(ObjectLifetimeTest, AUserKilledWithSigkillLeavesNothingStaleForTheNextOpener)
{
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        Pipe marked;
        Child user([&kind, &marked] {
            bool existed = false;
            auto own = kind.open(kind.name, &existed);
            if (!own || !kind.mark(own.get()))
                return 1;
            marked.Signal();
            ::sleep(60); // until killed
            return 2;
        });
        ASSERT_TRUE(marked.WaitFor());
        ASSERT_EQ(::kill(user.Pid(), SIGKILL), 0);
        EXPECT_EQ(user.Wait(), 128 + SIGKILL);

        bool existed = true;
        auto next = kind.open(kind.name, &existed);
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(existed) << "its only user died: a new object";
        EXPECT_FALSE(kind.marked(next.get())) << "nothing of the dead user's state";
        next.reset();
        EXPECT_EQ(NamespaceFiles(m_namespace), std::vector<std::string>());
    }
}

TEST_F(ObjectLifetimeTest, ALiveUserKeepsItsStateForALaterOpener)
{
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        Pipe marked;
        Pipe finish;
        Child user([&kind, &marked, &finish] {
            bool existed = false;
            auto own = kind.open(kind.name, &existed);
            if (!own || !kind.mark(own.get()))
                return 1;
            marked.Signal();
            return finish.WaitFor() ? 0 : 2;
        });
        ASSERT_TRUE(marked.WaitFor());
        bool existed = false;
        auto later = kind.open(kind.name, &existed);
        finish.Signal();
        ASSERT_NE(later, nullptr);
        EXPECT_TRUE(existed);
        EXPECT_TRUE(kind.marked(later.get())) << "the running user's state is kept";
        EXPECT_EQ(user.Wait(), 0);
    }
}

// Two processes open and close one section over and over, so that closers
// removing it and openers finding it meet at every step. Whatever an opener
// gets must be the object the name holds while it uses it: its own write
// shows through a fresh mapping of the name.
TEST_F(ObjectLifetimeTest, OpenersRacingClosersShareOneObject)
{
    constexpr int ROUNDS = 1000;
    const std::string posixName = PosixObjectName("Race");
    Pipe start;
    auto racer = [&start, &posixName](uint8_t id) {
        return [&start, &posixName, id] {
            if (!start.WaitFor())
                return 10;
            for (int round = 0; round < ROUNDS; ++round) {
                bool existed = false;
                auto section = SharedMemory::Create("Race", SECTION_SIZE, &existed);
                if (!section)
                    return 1;
                auto mark = static_cast<uint8_t>(round);
                section->Data()[id] = mark;
                int fd = ::shm_open(posixName.c_str(), O_RDONLY, 0);
                if (fd < 0)
                    return 2; // removed under a user
                void* view = ::mmap(nullptr, SECTION_SIZE, PROT_READ, MAP_SHARED, fd, 0);
                ::close(fd);
                if (view == MAP_FAILED)
                    return 3;
                bool same = static_cast<const uint8_t*>(view)[id] == mark;
                ::munmap(view, SECTION_SIZE);
                if (!same)
                    return 4; // the name holds another object
            }
            return 0;
        };
    };
    Child first(racer(1));
    Child second(racer(2));
    start.Signal();
    start.Signal();
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(NamespaceFiles(m_namespace), std::vector<std::string>());
}

} // namespace
