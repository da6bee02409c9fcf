// The SDL2 backend on SDL's invisible "offscreen" driver: the display thread,
// the request queue, input delivery and shutdown, without a display server.
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

// SDL keeps a few small tables from its first video start until SDL_Quit,
// which the backend never calls (the audio sink may still be using SDL).
// The leak checker of the sanitizer build would count them once per start.
extern "C" const char* __lsan_default_suppressions()
{
    // The pattern matches any leak whose stack includes a frame from the SDL2 shared library.
    return "leak:libSDL2-2.0.so\n";
}

namespace platform::display {
namespace {

    class SdlBackendTest : public testing::Test {
    protected:
        // Overwrite flag 1 replaces any SDL_VIDEODRIVER value already in the environment, so each
        // test gets the offscreen driver.
        void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
        // Removed after each test so the driver choice does not carry into later tests in the same
        // process.
        void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

        // A failed start is recorded with ADD_FAILURE, not as a skip. Null is returned so the test
        // can return at once.
        std::unique_ptr<Backend> StartOrSkip()
        {
            auto backend = CreateSdlBackend(true);
            if (!backend)
                ADD_FAILURE() << "SDL's offscreen driver did not start";
            return backend;
        }
    };

    TEST_F(SdlBackendTest, VirtualDriverCountsAsNoDisplayUnlessAccepted)
    {
        // With false, the offscreen driver counts as no display, so no backend is created.
        EXPECT_EQ(CreateSdlBackend(false), nullptr);
    }

    TEST_F(SdlBackendTest, WindowsPresentAndCaptureFromTheirOwnCopies)
    {
        auto backend = StartOrSkip();
        if (!backend)
            return;
        EXPECT_EQ(backend->Name(), "sdl");
        Size screen = backend->ScreenSize();
        EXPECT_GT(screen.width, 0);
        ASSERT_EQ(
            backend->CreateNativeWindow(5, { 10, 20, 30, 30 }, WINDOW_TOPMOST | WINDOW_TOOL), DISPLAY_OK);
        // Reusing an existing id fails with DISPLAY_ERR_EXISTS whatever the new rectangle and
        // flags.
        EXPECT_EQ(backend->CreateNativeWindow(5, { 0, 0, 1, 1 }, 0), DISPLAY_ERR_EXISTS);
        ASSERT_EQ(backend->CreateNativeWindow(6, { 0, 0, 0, 0 }, 0), DISPLAY_OK); // empty is fine
        std::vector<uint32_t> red(20 * 10, 0xFFFF0000u);
        // The buffer is 20 by 10 with a row stride of 20, and the updated rectangle covers all of
        // it.
        ASSERT_EQ(backend->Present(5, { red.data(), 20, 10, 20 }, { 0, 0, 20, 10 }), DISPLAY_OK);
        ASSERT_EQ(backend->ShowNativeWindow(5, true), DISPLAY_OK);
        ASSERT_EQ(backend->ShowNativeWindow(6, true), DISPLAY_OK);
        // Window 6 is moved to (0, 0)-(5, 5), away from the point (15, 25) checked below, so it
        // cannot cover window 5 there.
        ASSERT_EQ(backend->MoveNativeWindow(6, { 0, 0, 5, 5 }), DISPLAY_OK);
        Image screenImage = backend->CaptureScreen();
        ASSERT_FALSE(screenImage.IsEmpty());
        // (15, 25) lies 5 pixels right of and 5 below window 5's corner at (10, 20), so the
        // composited screen must show its red there.
        EXPECT_EQ(screenImage.At(15, 25), 0xFFFF0000u);
        EXPECT_EQ(backend->WindowAtPoint(15, 25), 5u);
        // The window capture is taken from the window's own copy, so (0, 0) is the window's
        // top-left corner rather than the screen's.
        EXPECT_EQ(backend->CaptureWindow(5).At(0, 0), 0xFFFF0000u);
        EXPECT_EQ(backend->DestroyNativeWindow(5), DISPLAY_OK);
        // Destroying the same id a second time reports it as unknown.
        EXPECT_EQ(backend->DestroyNativeWindow(5), DISPLAY_ERR_UNKNOWN_WINDOW);
        backend->Shutdown();
    }

    TEST_F(SdlBackendTest, InjectedInputRunsOnTheDisplayThreadBeforeInjectReturns)
    {
        auto backend = StartOrSkip();
        if (!backend)
            return;
        std::thread::id handlerThread;
        std::vector<InputEvent> seen;
        // seen and handlerThread are written without a lock. The test reads them only after
        // InjectInput returns, so it relies on InjectInput waiting for the handler to finish.
        backend->SetInputHandler([&](const InputEvent& e) {
            handlerThread = std::this_thread::get_id();
            seen.push_back(e);
        });
        InputEvent key;
        key.window = 9;
        key.kind = InputKind::Char;
        key.character = 'x';
        backend->InjectInput(key);
        // The handler ran (on another thread) before InjectInput returned.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].window, 9u);
        EXPECT_EQ(seen[0].character, uint32_t('x'));
        EXPECT_NE(handlerThread, std::this_thread::get_id());
        backend->Shutdown();
    }

    TEST_F(SdlBackendTest, ShutdownWithCallsInFlightCompletesAndFailsLaterOnes)
    {
        auto backend = StartOrSkip();
        if (!backend)
            return;
        std::atomic<int> delivered { 0 };
        std::atomic<bool> shutDown { false };
        std::atomic<int> late { 0 };
        backend->SetInputHandler([&](const InputEvent&) {
            // shutDown is set only after Shutdown has returned. Any delivery counted as late
            // therefore ran after Shutdown completed.
            ++delivered;
            if (shutDown)
                ++late;
        });
        std::vector<uint32_t> pixels(32 * 32, 0xFF00FF00u);
        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // Each thread owns window id t + 1 and a 32-pixel-wide strip starting 40 * t pixels
            // from the left, so the threads never share an id.
            threads.emplace_back([&, t] {
                WindowId id = static_cast<WindowId>(t + 1);
                for (int i = 0; i < 100000 && !stop; ++i) {
                    (void)backend->CreateNativeWindow(id, { t * 40, 0, t * 40 + 32, 32 }, 0);
                    (void)backend->ShowNativeWindow(id, true);
                    (void)backend->Present(id, { pixels.data(), 32, 32, 32 }, { 0, 0, 32, 32 });
                    // Only the window field is set; every other field of the event keeps its
                    // default.
                    backend->InjectInput({ .window = id });
                    (void)backend->DestroyNativeWindow(id);
                }
            });
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls each millisecond until 50 events have arrived or 30 seconds have passed, so that
        // Shutdown runs while the worker threads are still calling in.
        while (delivered < 50 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Shutdown runs before stop is set, so requests from the three threads are still in flight
        // and must either complete or fail.
        backend->Shutdown();
        shutDown = true;
        stop = true;
        for (auto& thread : threads)
            thread.join();
        EXPECT_GE(delivered, 50);
        EXPECT_EQ(late, 0);
        // Once shut down, new requests are refused with DISPLAY_ERR_SHUT_DOWN.
        EXPECT_EQ(backend->CreateNativeWindow(77, { 0, 0, 4, 4 }, 0), DISPLAY_ERR_SHUT_DOWN);
        InputEvent ignored;
        backend->InjectInput(ignored); // returns at once
        // A second Shutdown is made here, and the test needs it to return.
        backend->Shutdown();
    }

} // namespace
} // namespace platform::display
