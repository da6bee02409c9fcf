// Message order, posts of the window system's own messages refused,
// cross-thread sends (including a send to a thread that is itself blocked
// sending back), sends to vanished windows and threads, quit, timers, and
// erase-then-paint ordering.
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace window_test {
namespace {

    constexpr uint32_t WM_PING = WM_USER + 10;
    constexpr uint32_t WM_PING_BACK = WM_USER + 11;

    struct Record {
        Hwnd hwnd;
        uint32_t message;
        WParam wParam;
        std::thread::id thread;
    };

    std::mutex g_logMutex;
    std::vector<Record> g_log;
    Hwnd g_pingTarget = nullptr; // where WM_PING_BACK sends to

    void Log(Hwnd hwnd, uint32_t message, WParam wParam)
    {
        std::lock_guard lock(g_logMutex);
        g_log.push_back({ hwnd, message, wParam, std::this_thread::get_id() });
    }

    std::vector<uint32_t> Messages(Hwnd hwnd, std::initializer_list<uint32_t> only)
    {
        std::lock_guard lock(g_logMutex);
        std::vector<uint32_t> out;
        for (auto& r : g_log) {
            if ((!hwnd || r.hwnd == hwnd) && std::find(only.begin(), only.end(), r.message) != only.end()) {
                out.push_back(r.message);
            }
        }
        return out;
    }

    void ClearLog()
    {
        std::lock_guard lock(g_logMutex);
        g_log.clear();
    }

    LResult RecordingProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        Log(hwnd, message, wParam);
        switch (message) {
        case WM_PING:
            return static_cast<LResult>(wParam) * 2;
        case WM_PING_BACK:
            // Sends back to the thread that is waiting on us.
            return SendMessage(g_pingTarget, WM_PING, wParam, 0) + 1;
        case WM_PAINT: {
            PaintStruct ps;
            BeginPaint(hwnd, ps);
            EndPaint(hwnd, ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }

    class MessageQueueTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite()
        {
            EnsureHeadless();
            WindowClass wc;
            wc.name = "ow_test_recording";
            wc.proc = RecordingProc;
            (void)RegisterClass(wc);
        }
        void SetUp() override { ClearLog(); }
        static Hwnd MakeWindow(uint32_t style = WS_POPUP, Hwnd parent = nullptr, int x = 0, int y = 0)
        {
            return CreateWindowEx(0, "ow_test_recording", "", style, x, y, 100, 80, parent, 7, nullptr);
        }
        void TearDown() override
        {
            // Drain what the test left so the next starts clean.
            Msg msg;
            while (PeekMessage(msg, PM_REMOVE)) {
                if (msg.message != WM_QUIT) {
                    DispatchMessage(msg);
                }
            }
        }
    };

    TEST_F(MessageQueueTest, PostedInOrderSentFirstQuitAfterPosted)
    {
        Hwnd w = MakeWindow();
        ASSERT_TRUE(w);
        PostMessage(w, WM_USER + 1, 0, 0);
        PostMessage(w, WM_USER + 2, 0, 0);
        PostQuitMessage(3);
        PostMessage(w, WM_USER + 3, 0, 0);
        std::vector<uint32_t> got;
        Msg msg;
        while (GetMessage(msg) == 1) {
            got.push_back(msg.message);
        }
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 3u);
        EXPECT_EQ(got, (std::vector<uint32_t> { WM_USER + 1, WM_USER + 2, WM_USER + 3 }));
        DestroyWindow(w);
    }

    TEST_F(MessageQueueTest, CreateThenShowThenDestroyNotifications)
    {
        Hwnd w = MakeWindow(WS_POPUP | WS_VISIBLE);
        ASSERT_TRUE(w);
        ShowWindow(w, SW_HIDE);
        ShowWindow(w, SW_HIDE); // no change, no notification
        DestroyWindow(w);
        EXPECT_FALSE(IsWindow(w));
        auto seen = Messages(w, { WM_CREATE, WM_SHOWWINDOW, WM_DESTROY, WM_NCDESTROY });
        EXPECT_EQ(seen,
            (std::vector<uint32_t> { WM_CREATE, WM_SHOWWINDOW, WM_SHOWWINDOW, WM_DESTROY, WM_NCDESTROY }));
    }

    TEST_F(MessageQueueTest, PostRefusesTheWindowSystemsOwnMessagesAndTheQueueGoesOn)
    {
        // The queue pairs each of its own messages with work it keeps beside
        // them; one posted from outside would make it look for work that is
        // not there.
        Hwnd w = MakeWindow();
        ASSERT_TRUE(w);
        struct Row {
            const char* name;
            Hwnd hwnd;
            uint32_t message;
            int expected;
        };
        const Row rows[] = {
            { "first reserved, to a window", w, WM_OW_FIRST, WINDOW_ERR_RESERVED },
            { "the queue's task message, to a window", w, WM_OW_FIRST + 1, WINDOW_ERR_RESERVED },
            { "the queue's task message, to the thread", nullptr, WM_OW_FIRST + 1, WINDOW_ERR_RESERVED },
            { "last reserved, to the thread", nullptr, WM_OW_LAST, WINDOW_ERR_RESERVED },
            { "just below the range", w, WM_OW_FIRST - 1, WINDOW_OK },
            { "an application message", w, WM_USER + 1, WINDOW_OK },
        };
        std::vector<uint32_t> accepted;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(PostMessage(row.hwnd, row.message, 1, 2), row.expected);
            if (row.expected == WINDOW_OK) {
                accepted.push_back(row.message);
            }
        }
        // The queue still hands out exactly what it accepted, in order.
        std::vector<uint32_t> got;
        Msg msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            got.push_back(msg.message);
        }
        EXPECT_EQ(got, accepted);
        ASSERT_EQ(PostMessage(w, WM_USER + 2, 0, 0), WINDOW_OK);
        ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_USER + 2u);
        DestroyWindow(w);
    }

    TEST_F(MessageQueueTest, SendToAnotherThreadRunsThereAndReturnsTheAnswer)
    {
        LoopThread loop;
        Hwnd w = nullptr;
        loop.Run([&] { w = MakeWindow(); });
        EXPECT_EQ(SendMessage(w, WM_PING, 21, 0), 42);
        std::lock_guard lock(g_logMutex);
        auto it = std::find_if(g_log.begin(), g_log.end(), [&](auto& r) { return r.message == WM_PING; });
        ASSERT_NE(it, g_log.end());
        EXPECT_EQ(it->thread, loop.Id());
    }

    TEST_F(MessageQueueTest, SendToThreadThatSendsBackDoesNotDeadlock)
    {
        // This thread sends to B; B's procedure sends to our window while we wait.
        Hwnd mine = MakeWindow();
        g_pingTarget = mine;
        LoopThread loop;
        Hwnd theirs = nullptr;
        loop.Run([&] { theirs = MakeWindow(); });
        LResult result = 0;
        ASSERT_EQ(SendMessageTimeout(theirs, WM_PING_BACK, 5, 0, 5000, &result), WINDOW_OK);
        EXPECT_EQ(result, 11);
        // Our WM_PING ran on this thread, inside our wait.
        {
            std::lock_guard lock(g_logMutex);
            auto it = std::find_if(g_log.begin(), g_log.end(), [&](auto& r) { return r.message == WM_PING; });
            ASSERT_NE(it, g_log.end());
            EXPECT_EQ(it->thread, std::this_thread::get_id());
        }
        DestroyWindow(mine);
    }

    // A thread waiting on another answers only what is sent to it: the send
    // completes, the message posted before it stays for the loop.
    TEST_F(MessageQueueTest, ServingSentMessagesLeavesPostedOnesQueued)
    {
        Hwnd mine = MakeWindow();
        ASSERT_EQ(PostMessage(mine, WM_USER + 1, 0, 0), WINDOW_OK);
        std::atomic<LResult> answer { 0 };
        std::thread sender([&] { answer = SendMessage(mine, WM_PING, 4, 0); });
        for (int i = 0; i < 1000 && answer == 0; ++i) {
            ServeSentMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sender.join();
        EXPECT_EQ(answer.load(), 8);
        EXPECT_EQ(Messages(mine, { WM_USER + 1 }).size(), 0u);
        ASSERT_TRUE(PumpUntil([&] { return Messages(mine, { WM_USER + 1 }).size() == 1; }));
        DestroyWindow(mine);
    }

    // What a bounded send hands over by address is the message's: a handler
    // that started before the sender gave up reads it whole afterwards.
    std::atomic<bool> g_senderGaveUp { false };
    std::atomic<LParam> g_seen { 0 };
    LResult SlowReaderProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message != WM_PING)
            return DefWindowProc(hwnd, message, wParam, lParam);
        g_seen = lParam;
        for (int i = 0; i < 6000 && !g_senderGaveUp; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return static_cast<LResult>(reinterpret_cast<const std::string*>(lParam)->size());
    }

    TEST_F(MessageQueueTest, OwnedDataOutlivesASendThatGaveUp)
    {
        static const bool registered = [] {
            WindowClass slowClass;
            slowClass.name = "ow_TestSlowReader";
            slowClass.proc = SlowReaderProc;
            return RegisterClass(slowClass) == WINDOW_OK;
        }();
        (void)registered;
        g_senderGaveUp = false;
        g_seen = 0;
        LoopThread loop;
        Hwnd slow = nullptr;
        loop.Run([&] {
            slow = CreateWindowEx(0, "ow_TestSlowReader", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
        });
        ASSERT_NE(slow, nullptr);
        // Until a send's handler has started before the send gave up (one
        // that was not taken in time is withdrawn and never handled).
        std::weak_ptr<std::string> held;
        for (int attempt = 0; attempt < 20 && held.expired(); ++attempt) {
            auto text = std::make_shared<std::string>(40, 'x');
            std::weak_ptr<std::string> watch = text;
            auto address = reinterpret_cast<LParam>(text.get());
            LResult result = 0;
            EXPECT_EQ(
                SendOwnedMessageTimeout(slow, WM_PING, 0, std::move(text), 200, &result), WINDOW_ERR_TIMEOUT);
            // The handler may note it a moment after the sender stopped waiting.
            for (int i = 0; i < 400 && g_seen != address; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (g_seen == address)
                held = watch;
        }
        // The running handler still holds the text; it lets go once it has returned.
        ASSERT_FALSE(held.expired());
        g_senderGaveUp = true;
        LResult size = 0;
        ASSERT_EQ(
            SendOwnedMessageTimeout(slow, WM_PING, 0, std::make_shared<std::string>(3, 'y'), 30000, &size),
            WINDOW_OK);
        EXPECT_EQ(size, 3);
        EXPECT_TRUE(held.expired());
    }

    TEST_F(MessageQueueTest, SendsToVanishedWindowsAndThreadsReturnPromptly)
    {
        Hwnd orphan = nullptr;
        {
            // The thread ends while its window still exists.
            std::thread t([&] { orphan = MakeWindow(); });
            t.join();
        }
        Hwnd destroyed = MakeWindow();
        DestroyWindow(destroyed);
        struct Row {
            const char* name;
            Hwnd hwnd;
        };
        for (const Row& row : { Row { "thread ended", orphan }, Row { "destroyed", destroyed },
                 Row { "never existed", HandleFromValue(0x7FFFFFF0) } }) {
            SCOPED_TRACE(row.name);
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(SendMessage(row.hwnd, WM_PING, 1, 0), 0);
            EXPECT_NE(PostMessage(row.hwnd, WM_PING, 1, 0), WINDOW_OK);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        }
    }

    TEST_F(MessageQueueTest, SendToThreadWhoseLoopHasEndedDoesNotHang)
    {
        std::promise<Hwnd> made;
        std::promise<void> release;
        std::thread t([&] {
            Hwnd w = MakeWindow();
            made.set_value(w);
            PostQuitMessage(0);
            Msg msg;
            while (GetMessage(msg) == 1) {
                DispatchMessage(msg);
            }
            // The loop is over; the thread now waits on something else.
            release.get_future().wait();
        });
        Hwnd w = made.get_future().get();
        // Give the thread time to leave its loop; the send must still not hang.
        LResult result = 99;
        int rc = WINDOW_OK;
        for (int i = 0; i < 200 && rc == WINDOW_OK; ++i) {
            rc = SendMessageTimeout(w, WM_PING, 1, 0, 3000, &result);
            if (rc == WINDOW_OK) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_EQ(rc, WINDOW_ERR_GONE);
        EXPECT_EQ(result, 0);
        release.set_value();
        t.join();
    }

    TEST_F(MessageQueueTest, TimersRepeatUntilKilledAndComeAfterPostedMessages)
    {
        Hwnd w = MakeWindow();
        SetTimer(w, 5, 10);
        PostMessage(w, WM_USER + 1, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return Messages(w, { WM_TIMER }).size() >= 3; }));
        KillTimer(w, 5);
        auto order = Messages(w, { WM_USER + 1, WM_TIMER });
        EXPECT_EQ(order.front(), WM_USER + 1u);
        size_t count = Messages(w, { WM_TIMER }).size();
        PumpUntil([] { return false; }, 60);
        EXPECT_EQ(Messages(w, { WM_TIMER }).size(), count);
        DestroyWindow(w);
    }

    TEST_F(MessageQueueTest, InvalidationErasesBeforePaintAndParentBeforeChild)
    {
        Hwnd parent = MakeWindow(WS_POPUP | WS_VISIBLE);
        Hwnd child = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 10, 10);
        PumpUntil([&] { return !GetUpdateRect(parent, nullptr) && !GetUpdateRect(child, nullptr); });
        ClearLog();
        InvalidateRect(child, nullptr, true);
        ASSERT_TRUE(PumpUntil([&] { return Messages(child, { WM_PAINT }).size() == 1; }));
        std::vector<std::pair<Hwnd, uint32_t>> seen;
        {
            std::lock_guard lock(g_logMutex);
            for (auto& r : g_log) {
                if (r.message == WM_PAINT || r.message == WM_ERASEBKGND) {
                    seen.push_back({ r.hwnd, r.message });
                }
            }
        }
        // The parent's background under the child is drawn again first.
        std::vector<std::pair<Hwnd, uint32_t>> expected { { parent, WM_PAINT }, { parent, WM_ERASEBKGND },
            { child, WM_PAINT }, { child, WM_ERASEBKGND } };
        EXPECT_EQ(seen, expected);
        DestroyWindow(parent);
        EXPECT_FALSE(IsWindow(child));
    }

    // The parent repaints the one rectangle holding both invalidations, so
    // the child between the two is drawn again too (it was erased under it).
    TEST_F(MessageQueueTest, AChildBetweenTwoInvalidatedSiblingsIsRepaintedToo)
    {
        Hwnd parent = CreateWindowEx(
            0, "ow_test_recording", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 80, nullptr, 0, nullptr);
        Hwnd left = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 0, 0);
        Hwnd middle = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 100, 0);
        Hwnd right = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 200, 0);
        PumpUntil([&] { return !GetUpdateRect(parent, nullptr) && !GetUpdateRect(middle, nullptr); });
        ClearLog();
        InvalidateRect(left, nullptr, false);
        InvalidateRect(right, nullptr, false);
        ASSERT_TRUE(PumpUntil([&] { return Messages(right, { WM_PAINT }).size() == 1; }));
        PumpUntil([] { return false; }, 60);
        EXPECT_EQ(Messages(parent, { WM_ERASEBKGND }).size(), 1u);
        EXPECT_EQ(Messages(middle, { WM_PAINT }).size(), 1u);
        EXPECT_EQ(Messages(left, { WM_PAINT }).size(), 1u);
        DestroyWindow(parent);
    }

} // namespace
} // namespace window_test
