// Named sections, mutexes and events, across real processes: abandoned
// mutexes, event modes and states, time-outs, and racing creators.
#include "platform/kernel/named_objects.h"

#include "kernel_test_support.h"

#include <sys/stat.h>
#include <thread>

using namespace platform::kernel;
using kernel_test::Child;
using kernel_test::Pipe;

namespace {

// Both processes pass this same size. Create refuses an existing section opened with another size.
constexpr size_t INTERFACE_BLOCK_SIZE = 26936;

// The fixture sets ORBWEAVE_NS to a fresh name per test and removes that namespace's objects
// before and after it.
class NamedObjectsTest : public kernel_test::NamespaceTest { };

bool ShmExists(const std::string& posixName, struct stat* st = nullptr)
{
    // A local stat buffer is used when the caller does not want the result. The POSIX name already
    // begins with "/".
    struct stat local;
    return ::stat((std::string("/dev/shm") + posixName).c_str(), st ? st : &local) == 0;
}

TEST_F(NamedObjectsTest, NamesLiveInTheNamespace)
{
    EXPECT_EQ(NamespaceName(), m_namespace);
    EXPECT_EQ(PosixObjectName("WdlInterfaceGpd"), std::string("/") + m_namespace + ".WdlInterfaceGpd");
    EXPECT_EQ(PosixObjectName(""), "");
    EXPECT_EQ(PosixObjectName("a/b"), "");
    // Names that are empty, contain a slash, or are 300 characters long all map to an empty
    // string, which marks them as refused.
    EXPECT_EQ(PosixObjectName(std::string(300, 'x')), "");

    ::setenv("ORBWEAVE_NS", "two words/and.dots", 1);
    EXPECT_EQ(NamespaceName(), "two_words_and_dots") << "unsafe characters are replaced";
    ::unsetenv("ORBWEAVE_NS");
    EXPECT_EQ(NamespaceName(), std::string("orbweave-") + std::to_string(::getuid()));
    ::setenv("ORBWEAVE_NS", m_namespace.c_str(), 1);
}

TEST_F(NamedObjectsTest, SectionHoldsExactlyItsBytesAndReportsWhetherItExisted)
{
    // existed starts true, so reading false afterwards proves that Create wrote it.
    bool existed = true;
    auto block = SharedMemory::Create("WdlInterfaceGpd", INTERFACE_BLOCK_SIZE, &existed);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(block->Size(), INTERFACE_BLOCK_SIZE);
    // The ASSERT inside the loop stops the test at the first byte that is not zero.
    for (size_t i = 0; i < INTERFACE_BLOCK_SIZE; ++i)
        ASSERT_EQ(block->Data()[i], 0) << "new sections are zero-filled, offset " << i;

    struct stat st;
    ASSERT_TRUE(ShmExists(PosixObjectName("WdlInterfaceGpd"), &st));
    EXPECT_EQ(st.st_size, static_cast<off_t>(INTERFACE_BLOCK_SIZE)) << "nothing before or after the block";
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another process opens it, sees our bytes and writes its own.
    block->Data()[0] = 0x41;
    Child game([] {
        bool childExisted = false;
        auto view = SharedMemory::Create("WdlInterfaceGpd", INTERFACE_BLOCK_SIZE, &childExisted);
        if (!view || !childExisted || view->Data()[0] != 0x41)
            return 1;
        view->Data()[INTERFACE_BLOCK_SIZE - 1] = 0x37;
        return 0;
    });
    EXPECT_EQ(game.Wait(), 0);
    EXPECT_EQ(block->Data()[INTERFACE_BLOCK_SIZE - 1], 0x37);

    auto again = SharedMemory::Create("WdlInterfaceGpd", INTERFACE_BLOCK_SIZE, &existed);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again->Data()[0], 0x41);
    // Reopening with 1024 bytes fails, and so does creating a section of size 0.
    EXPECT_EQ(SharedMemory::Create("WdlInterfaceGpd", 1024, &existed), nullptr) << "another size is refused";
    EXPECT_EQ(SharedMemory::Create("Empty", 0, &existed), nullptr);
}

TEST_F(NamedObjectsTest, RacingCreatorsSeeOneObject)
{
    constexpr int CHILDREN = 6;
    Pipe start;
    Pipe counted;
    Pipe finish;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < CHILDREN; ++i) {
        // The pipes are captured by reference. After fork, each child refers to its own copy of
        // the Pipe objects, whose descriptors it inherited.
        children.push_back(std::make_unique<Child>([&start, &counted, &finish] {
            if (!start.WaitFor())
                return 10;
            bool sectionExisted = false;
            bool eventExisted = false;
            auto section = SharedMemory::Create("Race", 4096, &sectionExisted);
            auto mutex = NamedMutex::Create("RaceMutex", false);
            auto event = NamedEvent::Create("RaceEvent", true, false, &eventExisted);
            if (!section || !mutex || !event)
                return 11;
            if (mutex->Wait(5000) != WaitResult::Signalled)
                return 12;
            // Count the creators under the mutex: the object must be one and the same.
            section->Data()[0] = static_cast<uint8_t>(section->Data()[0] + 1);
            // Byte 0 counts every child, and bytes 1 and 2 count the children that created the
            // section and the event. The mutex keeps the read-modify-write steps from
            // interleaving.
            section->Data()[1] = static_cast<uint8_t>(section->Data()[1] + (sectionExisted ? 0 : 1));
            section->Data()[2] = static_cast<uint8_t>(section->Data()[2] + (eventExisted ? 0 : 1));
            mutex->Release();
            counted.Signal();
            // Objects go with their last user: stay until the parent has looked.
            return finish.WaitFor() ? 0 : 13;
        }));
    }
    for (int i = 0; i < CHILDREN; ++i)
        start.Signal();
    for (int i = 0; i < CHILDREN; ++i)
        ASSERT_TRUE(counted.WaitFor());
    bool existed = false;
    // The parent opens the section before releasing the children, so the object still exists while
    // it is opened.
    auto section = SharedMemory::Create("Race", 4096, &existed);
    for (int i = 0; i < CHILDREN; ++i)
        finish.Signal();
    for (auto& child : children)
        EXPECT_EQ(child->Wait(), 0);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(section->Data()[0], CHILDREN) << "every child took the one mutex";
    EXPECT_EQ(section->Data()[1], 1) << "exactly one creator of the section";
    EXPECT_EQ(section->Data()[2], 1) << "exactly one creator of the event";
}

TEST_F(NamedObjectsTest, MutexAbandonedByADeadProcess)
{
    // The parent creates the mutex first, so it exists before the child starts.
    auto mutex = NamedMutex::Create("wdl_InterfaceMutex", false);
    ASSERT_NE(mutex, nullptr);
    Pipe locked;
    Child holder([&locked] {
        auto own = NamedMutex::Create("wdl_InterfaceMutex", false);
        if (!own || own->Wait(5000) != WaitResult::Signalled)
            return 1;
        locked.Signal();
        ::_exit(0); // dies holding it
    });
    ASSERT_TRUE(locked.WaitFor());
    EXPECT_EQ(holder.Wait(), 0);

    // A wait that finds the mutex abandoned returns Abandoned and gives ownership to the waiter.
    EXPECT_EQ(mutex->Wait(5000), WaitResult::Abandoned);
    // We own it now, recursively like any owner.
    EXPECT_EQ(mutex->Wait(0), WaitResult::Signalled);
    // Two acquisitions, the abandoned one and the recursive one, allow exactly two releases.
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(mutex->Release()) << "released as often as taken, no more";

    Child next([] {
        auto own = NamedMutex::Create("wdl_InterfaceMutex", false);
        if (!own)
            return 1;
        WaitResult result = own->Wait(5000);
        own->Release();
        return result == WaitResult::Signalled ? 0 : 2;
    });
    EXPECT_EQ(next.Wait(), 0) << "after repair the mutex works normally";
}

TEST_F(NamedObjectsTest, MutexTimesOutAndOnlyTheOwnerReleases)
{
    // The mutex is created initially owned, so this thread owns it from the start.
    auto mutex = NamedMutex::Create("wdl_SendList", true);
    ASSERT_NE(mutex, nullptr);
    Child other([] {
        auto own = NamedMutex::Create("wdl_SendList", true); // exists: no initial ownership
        if (!own)
            return 1;
        // Both the 50 ms wait and the zero wait time out, because the parent holds the mutex.
        if (own->Wait(50) != WaitResult::TimedOut || own->Wait(0) != WaitResult::TimedOut)
            return 2;
        if (own->Release())
            return 3;
        return 0;
    });
    EXPECT_EQ(other.Wait(), 0) << "the creator owns an initially owned mutex";

    // Ownership belongs to a thread: even a thread in the owning process cannot release the mutex.
    std::thread stranger([&] { EXPECT_FALSE(mutex->Release()) << "another thread is not the owner"; });
    stranger.join();
    EXPECT_TRUE(mutex->Release());

    Child taker([] {
        auto own = NamedMutex::Create("wdl_SendList", false);
        return own && own->Wait(0) == WaitResult::Signalled ? 0 : 1;
    });
    EXPECT_EQ(taker.Wait(), 0);
    // The taker exits without releasing, so the parent's next wait finds the mutex abandoned and
    // owns it, and the Release after it succeeds.
    EXPECT_EQ(mutex->Wait(5000), WaitResult::Abandoned) << "the taker exited holding it";
    EXPECT_TRUE(mutex->Release());
}

TEST_F(NamedObjectsTest, EventModesAndTimeOuts)
{
    auto manual = NamedEvent::Create("wdlI_SendEvent", true, false);
    auto autoReset = NamedEvent::Create("WardlingReceiveEvent", false, false);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(autoReset, nullptr);

    EXPECT_EQ(manual->Wait(50), WaitResult::TimedOut);
    EXPECT_EQ(autoReset->Wait(0), WaitResult::TimedOut);

    Child setter([] {
        // The child passes the opposite modes; the checks below show the creator's modes remain in
        // force.
        auto m = NamedEvent::Create("wdlI_SendEvent", false, false);
        auto a = NamedEvent::Create("WardlingReceiveEvent", true, false);
        return m && a && m->Set() && a->Set() ? 0 : 1;
    });
    EXPECT_EQ(setter.Wait(), 0);

    EXPECT_EQ(manual->Wait(50), WaitResult::Signalled);
    EXPECT_EQ(manual->Wait(50), WaitResult::Signalled) << "a manual-reset event stays set";
    EXPECT_TRUE(manual->IsSet());
    EXPECT_TRUE(manual->Reset());
    EXPECT_FALSE(manual->IsSet());
    EXPECT_EQ(manual->Wait(50), WaitResult::TimedOut);

    EXPECT_TRUE(autoReset->IsSet()) << "IsSet does not consume";
    EXPECT_EQ(autoReset->Wait(50), WaitResult::Signalled);
    EXPECT_EQ(autoReset->Wait(50), WaitResult::TimedOut) << "an auto-reset event resets after one waiter";
}

TEST_F(NamedObjectsTest, OpeningAnEventKeepsTheCreatorsModeAndState)
{
    Pipe created;
    Pipe finish;
    Child game([&created, &finish] {
        auto event = NamedEvent::Create("WardlingSynchronizeEvent", true, true);
        if (!event)
            return 1;
        created.Signal();
        return finish.WaitFor() ? 0 : 2;
    });
    ASSERT_TRUE(created.WaitFor());
    bool existed = false;
    // The parent asks for auto-reset and unset, but gets the creator's manual mode and set state.
    // The finish pipe keeps the creator alive until the parent has opened the event.
    auto event = NamedEvent::Create("WardlingSynchronizeEvent", false, false, &existed);
    finish.Signal();
    EXPECT_EQ(game.Wait(), 0);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_TRUE(event->IsSet()) << "the creator's state";
    EXPECT_EQ(event->Wait(0), WaitResult::Signalled);
    EXPECT_EQ(event->Wait(0), WaitResult::Signalled) << "the creator's manual mode";
}

TEST_F(NamedObjectsTest, SetWakesWaitersInOtherProcesses)
{
    auto manual = NamedEvent::Create("RecvBlock_PlayerInfo", true, false);
    auto autoReset = NamedEvent::Create("AutoOne", false, false);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(autoReset, nullptr);
    Pipe ready;
    auto waiter = [&ready](const char* name, bool manualMode) {
        return [&ready, name, manualMode] {
            auto event = NamedEvent::Create(name, manualMode, false);
            if (!event)
                return 10;
            ready.Signal();
            WaitResult result = event->Wait(3000);
            // The exit codes are 0 for signalled, 1 for timed out, 2 for any other result, and 10
            // if the event could not be opened.
            return result == WaitResult::Signalled ? 0 : (result == WaitResult::TimedOut ? 1 : 2);
        };
    };
    Child m1(waiter("RecvBlock_PlayerInfo", true)), m2(waiter("RecvBlock_PlayerInfo", true));
    Child a1(waiter("AutoOne", false)), a2(waiter("AutoOne", false));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ready.WaitFor());
    // The sleep gives the children time to be inside Wait before Set is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let them block
    EXPECT_TRUE(manual->Set());
    EXPECT_TRUE(autoReset->Set());
    EXPECT_EQ(m1.Wait(), 0) << "a manual-reset event wakes every waiter";
    EXPECT_EQ(m2.Wait(), 0);
    // One waiter signalled (0) and one timed out after 3000 ms (1) add up to 1.
    int autoResults = a1.Wait() + a2.Wait();
    EXPECT_EQ(autoResults, 1) << "one Set releases exactly one waiter of an auto-reset event";
    // The released waiter consumed the Set, so the auto-reset event is clear again.
    EXPECT_FALSE(autoReset->IsSet());
}

TEST_F(NamedObjectsTest, KindsDoNotMix)
{
    auto event = NamedEvent::Create("Shared", true, false);
    ASSERT_NE(event, nullptr);
    // A name already in use by one kind of object is refused for the other kind, in either
    // direction.
    EXPECT_EQ(NamedMutex::Create("Shared", false), nullptr);
    auto mutex = NamedMutex::Create("OnlyMutex", false);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(NamedEvent::Create("OnlyMutex", true, false), nullptr);
    EXPECT_EQ(NamedMutex::Create("bad/name", false), nullptr);
}

TEST_F(NamedObjectsTest, UnlinkRemovesOnlyThisNamespace)
{
    bool existed = false;
    auto section = SharedMemory::Create("Block", 64, &existed);
    auto mutex = NamedMutex::Create("Mutex", false);
    auto event = NamedEvent::Create("Event", true, false);
    ASSERT_TRUE(section && mutex && event);

    const std::string other = m_namespace + "x";
    ::setenv("ORBWEAVE_NS", other.c_str(), 1);
    // The same name is created under a second namespace, to show that unlinking one namespace
    // leaves the other alone.
    auto foreign = SharedMemory::Create("Block", 64, &existed);
    ASSERT_NE(foreign, nullptr);
    ::setenv("ORBWEAVE_NS", m_namespace.c_str(), 1);

    UnlinkNamespaceObjects();
    for (const char* name : { "Block", "Mutex", "Event" })
        EXPECT_FALSE(ShmExists(PosixObjectName(name))) << name;
    EXPECT_TRUE(ShmExists(std::string("/") + other + ".Block"));
    ::setenv("ORBWEAVE_NS", other.c_str(), 1);
    // The other namespace is cleaned here, because TearDown only removes this test's namespace.
    UnlinkNamespaceObjects();
    ::setenv("ORBWEAVE_NS", m_namespace.c_str(), 1);

    // Mapped objects keep working after the unlink; a new Create makes a new object.
    section->Data()[0] = 1;
    EXPECT_TRUE(event->Set());
    // After the unlink, Create makes a new zero-filled section, unaffected by the byte just
    // written to the old mapping.
    auto fresh = SharedMemory::Create("Block", 64, &existed);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(fresh->Data()[0], 0);
}

} // namespace
