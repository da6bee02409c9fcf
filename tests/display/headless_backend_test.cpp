// The headless backend: screen size setting, window record, composition in
// stacking order, input delivery and shutdown.
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace platform::display {
namespace {

    constexpr uint32_t RED = 0xFFFF0000u;
    constexpr uint32_t GREEN = 0xFF00FF00u;
    constexpr uint32_t BLUE = 0xFF0000FFu;
    constexpr uint32_t WHITE = 0xFFFFFFFFu;
    // BLACK is what the desktop and the never-presented parts of a window read back as in the
    // tests below.
    constexpr uint32_t BLACK = 0xFF000000u;

    Image Solid(int width, int height, uint32_t colour)
    {
        Image image;
        image.width = width;
        image.height = height;
        // The cast to size_t makes the multiply run in size_t, not int. The pixels have no
        // padding, one row per width.
        image.pixels.assign(static_cast<size_t>(width) * height, colour);
        return image;
    }

    // Creates, fills and shows a window in one go.
    void ShowSolid(Backend& backend, WindowId id, Rect rect, uint32_t colour, uint32_t flags = 0)
    {
        // A failed ASSERT inside this void helper returns only from the helper. The calling test
        // continues with its own checks.
        ASSERT_EQ(backend.CreateNativeWindow(id, rect, flags), DISPLAY_OK);
        Image fill = Solid(rect.Width(), rect.Height(), colour);
        ASSERT_EQ(backend.Present(id, fill.View(), { 0, 0, rect.Width(), rect.Height() }), DISPLAY_OK);
        // Shown after the whole window has been presented, so the first capture already has the
        // colour.
        ASSERT_EQ(backend.ShowNativeWindow(id, true), DISPLAY_OK);
    }

    TEST(ScreenSize, ParsesWxHAndFallsBackToTheDefault)
    {
        struct Row {
            const char* name;
            const char* text;
            Size expected;
        };
        // Any refused text falls back to this same 1024x768.
        const Size def { 1024, 768 };
        // Accepted: two decimal sides from 1 to 8192, joined by x or X, leading zeros allowed.
        // Refused: a sign, spaces, extra fields, digits that overflow, or any other separator.
        const Row rows[] = {
            { "unset", nullptr, def },
            { "empty", "", def },
            { "plain", "800x600", { 800, 600 } },
            { "capital X", "640X480", { 640, 480 } },
            { "smallest", "1x1", { 1, 1 } },
            { "largest", "8192x8192", { 8192, 8192 } },
            { "leading zeros", "0800x0600", { 800, 600 } },
            { "too wide", "8193x600", def },
            { "zero", "0x600", def },
            { "negative", "-800x600", def },
            { "plus sign", "+800x600", def },
            { "no height", "800x", def },
            { "no width", "x600", def },
            { "trailing junk", "800x600x", def },
            { "inner space", "800 x600", def },
            { "leading space", " 800x600", def },
            { "letters", "abc", def },
            { "huge number", "99999999999x600", def },
            { "other separator", "800*600", def },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(ParseScreenSize(row.text), row.expected);
        }
    }

    TEST(CreateBackend, HonoursTheHeadlessChoiceAndScreenSize)
    {
        // CreateBackend reads both variables when called. They are unset right after, so later
        // tests start without them.
        setenv("ORBWEAVE_DISPLAY", "headless", 1);
        setenv("ORBWEAVE_SCREEN", "800x600", 1);
        auto backend = CreateBackend();
        unsetenv("ORBWEAVE_SCREEN");
        unsetenv("ORBWEAVE_DISPLAY");
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(backend->Name(), "headless");
        // The extra parentheses keep the brace list's comma from splitting the macro's arguments.
        EXPECT_EQ(backend->ScreenSize(), (Size { 800, 600 }));
        Image screen = backend->CaptureScreen();
        EXPECT_EQ(screen.width, 800);
        EXPECT_EQ(screen.height, 600);
    }

    TEST(CreateBackend, WithoutADisplayFallsBackToHeadless)
    {
        const char* display = std::getenv("DISPLAY");
        // Copied before unsetenv, since the pointer from getenv need not stay valid afterwards.
        std::string saved = display ? display : "";
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("ORBWEAVE_DISPLAY");
        unsetenv("ORBWEAVE_SCREEN");
        auto backend = CreateBackend();
        if (display)
            setenv("DISPLAY", saved.c_str(), 1);
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(backend->Name(), "headless");
        // With no display and no screen setting, the size is the same 1024x768 default that
        // ParseScreenSize uses.
        EXPECT_EQ(backend->ScreenSize(), (Size { 1024, 768 }));
    }

    TEST(HeadlessBackend, RefusesBadArgumentsAndUnknownWindows)
    {
        auto backend = CreateHeadlessBackend({ 640, 480 });
        // Window 7 exists for the duplicate, move, present and rect rows below.
        ASSERT_EQ(backend->CreateNativeWindow(7, { 0, 0, 10, 10 }, 0), DISPLAY_OK);
        Image fill = Solid(4, 4, RED);
        Rect out;

        struct Row {
            const char* name;
            int result;
            int expected;
        };
        // Rects are left, top, right, bottom. {10, 0, 5, 10} has right before left, {1<<30, …}
        // lies beyond the allowed range, and a stride of 3 is shorter than the width of 4. Every
        // call runs while the array is built, in row order, before any result is checked.
        const Row rows[] = {
            { "id zero", backend->CreateNativeWindow(0, { 0, 0, 10, 10 }, 0), DISPLAY_ERR_BAD_ARGUMENT },
            { "negative width", backend->CreateNativeWindow(8, { 10, 0, 5, 10 }, 0),
                DISPLAY_ERR_BAD_ARGUMENT },
            { "oversized", backend->CreateNativeWindow(8, { 0, 0, DISPLAY_MAX_SIDE + 1, 10 }, 0),
                DISPLAY_ERR_BAD_ARGUMENT },
            { "far away", backend->CreateNativeWindow(8, { 1 << 30, 0, (1 << 30) + 10, 10 }, 0),
                DISPLAY_ERR_BAD_ARGUMENT },
            { "duplicate id", backend->CreateNativeWindow(7, { 0, 0, 10, 10 }, 0), DISPLAY_ERR_EXISTS },
            { "move unknown", backend->MoveNativeWindow(9, { 0, 0, 1, 1 }), DISPLAY_ERR_UNKNOWN_WINDOW },
            { "move oversized", backend->MoveNativeWindow(7, { 0, 0, 10, DISPLAY_MAX_SIDE + 1 }),
                DISPLAY_ERR_BAD_ARGUMENT },
            { "show unknown", backend->ShowNativeWindow(9, true), DISPLAY_ERR_UNKNOWN_WINDOW },
            { "raise unknown", backend->RaiseNativeWindow(9), DISPLAY_ERR_UNKNOWN_WINDOW },
            { "present unknown", backend->Present(9, fill.View(), { 0, 0, 4, 4 }),
                DISPLAY_ERR_UNKNOWN_WINDOW },
            { "present null pixels", backend->Present(7, PixelView {}, { 0, 0, 4, 4 }),
                DISPLAY_ERR_BAD_ARGUMENT },
            { "present short stride", backend->Present(7, { fill.pixels.data(), 4, 4, 3 }, { 0, 0, 4, 4 }),
                DISPLAY_ERR_BAD_ARGUMENT },
            { "rect of unknown", backend->GetNativeWindowRect(9, out), DISPLAY_ERR_UNKNOWN_WINDOW },
            { "destroy unknown", backend->DestroyNativeWindow(9), DISPLAY_ERR_UNKNOWN_WINDOW },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.result, row.expected);
        }
        // Capturing an unknown window gives an empty image, not an error code.
        EXPECT_TRUE(backend->CaptureWindow(9).IsEmpty());
        // The refused calls left the one window as it was.
        ASSERT_EQ(backend->GetNativeWindowRect(7, out), DISPLAY_OK);
        EXPECT_EQ(out, (Rect { 0, 0, 10, 10 }));
    }

    TEST(HeadlessBackend, ComposesVisibleWindowsInStackingOrderWithTopmostAbove)
    {
        auto backend = CreateHeadlessBackend({ 100, 100 });
        // The topmost window comes first; later normal windows still stay below it.
        ShowSolid(*backend, 3, { 40, 40, 60, 60 }, WHITE, WINDOW_TOPMOST | WINDOW_TOOL);
        ShowSolid(*backend, 1, { 10, 10, 50, 50 }, RED);
        ShowSolid(*backend, 2, { 30, 30, 70, 70 }, GREEN);
        ShowSolid(*backend, 4, { 0, 90, 10, 100 }, BLUE);
        // Window 4 was shown and painted, so hiding it must remove it from the screen and from hit
        // tests.
        ASSERT_EQ(backend->ShowNativeWindow(4, false), DISPLAY_OK);

        struct Probe {
            const char* name;
            int x, y;
            uint32_t expected;
            WindowId hit;
        };
        // Each probe checks both the composed colour and the id WindowAtPoint reports, where 0
        // means no window.
        auto check = [&](std::initializer_list<Probe> probes) {
            Image screen = backend->CaptureScreen();
            ASSERT_EQ(screen.width, 100);
            for (const Probe& p : probes) {
                SCOPED_TRACE(p.name);
                EXPECT_EQ(screen.At(p.x, p.y), p.expected);
                EXPECT_EQ(backend->WindowAtPoint(p.x, p.y), p.hit);
            }
        };
        // Window 3 covers x and y from 40 to 59. Green's right and bottom edges are 70, so (70,70)
        // is outside it.
        check({
            { "desktop", 5, 5, BLACK, 0 },
            { "only red", 15, 15, RED, 1 },
            { "green over red", 35, 35, GREEN, 2 },
            { "topmost over both", 45, 45, WHITE, 3 },
            { "hidden window shows nothing", 5, 95, BLACK, 0 },
            { "right/bottom exclusive", 70, 70, BLACK, 0 },
        });

        // Raising red puts it above green, still under the topmost window.
        ASSERT_EQ(backend->RaiseNativeWindow(1), DISPLAY_OK);
        check({
            { "red raised over green", 35, 35, RED, 1 },
            { "topmost still above", 45, 45, WHITE, 3 },
        });

        // Showing a hidden window brings it up; destroying one uncovers the rest.
        ASSERT_EQ(backend->ShowNativeWindow(2, false), DISPLAY_OK);
        ASSERT_EQ(backend->ShowNativeWindow(2, true), DISPLAY_OK);
        ASSERT_EQ(backend->DestroyNativeWindow(3), DISPLAY_OK);
        check({
            { "green shown again on top", 35, 35, GREEN, 2 },
            { "under the destroyed topmost", 45, 45, GREEN, 2 },
        });
    }

    TEST(HeadlessBackend, ClipsWindowsAtTheScreenEdges)
    {
        auto backend = CreateHeadlessBackend({ 50, 40 });
        // The window spans -10 to 10, so only screen columns and rows 0 to 9 show it.
        ShowSolid(*backend, 1, { -10, -10, 10, 10 }, RED);
        ShowSolid(*backend, 2, { 45, 35, 60, 60 }, GREEN);
        Image screen = backend->CaptureScreen();
        EXPECT_EQ(screen.At(0, 0), RED);
        EXPECT_EQ(screen.At(9, 9), RED);
        EXPECT_EQ(screen.At(10, 10), BLACK);
        // Green spans 45 to 60 and is cut at the screen's last pixel, (49,39).
        EXPECT_EQ(screen.At(49, 39), GREEN);
        // The window keeps its whole picture, off-screen parts included.
        Image window = backend->CaptureWindow(1);
        // The width is 20, right minus left (10 - (-10)), although only 10 columns are on screen.
        EXPECT_EQ(window.width, 20);
        EXPECT_EQ(window.At(0, 0), RED);
    }

    TEST(HeadlessBackend, PresentCopiesOnlyTheDirtyPartInsideBoth)
    {
        auto backend = CreateHeadlessBackend({ 100, 100 });
        ASSERT_EQ(backend->CreateNativeWindow(1, { 0, 0, 8, 6 }, 0), DISPLAY_OK);

        // A 10-pixel stride with 6 used columns: the padding must never be read.
        std::vector<uint32_t> padded(10 * 4, WHITE);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                padded[y * 10 + x] = RED;
        // The view is 6 wide, 4 high, with a stride of 10.
        PixelView view { padded.data(), 6, 4, 10 };
        // The dirty rectangle reaches past the view and past the window.
        ASSERT_EQ(backend->Present(1, view, { 2, 1, 20, 20 }), DISPLAY_OK);
        Image window = backend->CaptureWindow(1);
        ASSERT_EQ(window.width, 8);
        ASSERT_EQ(window.height, 6);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                EXPECT_EQ(window.At(x, y), inside ? RED : BLACK);
            }
        }
        // Dirty rectangles entirely outside change nothing and are no error.
        EXPECT_EQ(backend->Present(1, view, { -5, -5, 0, 0 }), DISPLAY_OK);
        EXPECT_EQ(backend->Present(1, view, { 7, 0, 9, 6 }), DISPLAY_OK);
        EXPECT_EQ(backend->CaptureWindow(1).pixels, window.pixels);
    }

    TEST(HeadlessBackend, MoveKeepsTheOverlappingPixels)
    {
        auto backend = CreateHeadlessBackend({ 100, 100 });
        ShowSolid(*backend, 1, { 0, 0, 4, 4 }, RED);
        // The window goes from 4x4 to 6x2. Local pixels in both sizes (x 0..3, y 0..1) keep red,
        // and new columns 4..5 start black.
        ASSERT_EQ(backend->MoveNativeWindow(1, { 20, 30, 26, 32 }), DISPLAY_OK);
        Rect rect;
        ASSERT_EQ(backend->GetNativeWindowRect(1, rect), DISPLAY_OK);
        EXPECT_EQ(rect, (Rect { 20, 30, 26, 32 }));
        Image window = backend->CaptureWindow(1);
        ASSERT_EQ(window.width, 6);
        ASSERT_EQ(window.height, 2);
        EXPECT_EQ(window.At(3, 1), RED);
        EXPECT_EQ(window.At(4, 0), BLACK);
        Image screen = backend->CaptureScreen();
        EXPECT_EQ(screen.At(20, 30), RED);
        EXPECT_EQ(screen.At(0, 0), BLACK);

        // An empty window (the notice bar starts 0 x 0) is allowed and shows nothing.
        ASSERT_EQ(backend->MoveNativeWindow(1, { 5, 5, 5, 5 }), DISPLAY_OK);
        // A 0x0 window captures as empty, and WindowAtPoint finds nothing at its position.
        EXPECT_TRUE(backend->CaptureWindow(1).IsEmpty());
        EXPECT_EQ(backend->WindowAtPoint(5, 5), 0u);
        ASSERT_EQ(backend->MoveNativeWindow(1, { 0, 0, 3, 3 }), DISPLAY_OK);
        // Growing back to 3x3 brings no red back, since the 0x0 window held no pixels.
        EXPECT_EQ(backend->CaptureWindow(1).At(2, 2), BLACK);
    }

    TEST(HeadlessBackend, InjectedInputReachesTheHandlerWithItsWindow)
    {
        auto backend = CreateHeadlessBackend({ 100, 100 });
        std::vector<InputEvent> seen;
        backend->SetInputHandler([&](const InputEvent& e) { seen.push_back(e); });

        InputEvent click;
        click.window = 42;
        click.kind = InputKind::MouseDown;
        click.x = 3;
        click.y = 4;
        click.button = MouseButton::Right;
        click.modifiers = MOD_SHIFT | MOD_CTRL;
        // The window id in the event is delivered as given. No window 42 was created on this
        // backend.
        backend->InjectInput(click);
        InputEvent key;
        key.window = 43;
        key.kind = InputKind::KeyDown;
        key.virtualKey = VK_ESCAPE;
        backend->InjectInput(key);

        // InjectInput returns after delivery, so the events are there already.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].window, 42u);
        EXPECT_EQ(seen[0].kind, InputKind::MouseDown);
        EXPECT_EQ(seen[0].button, MouseButton::Right);
        EXPECT_EQ(seen[0].x, 3);
        EXPECT_EQ(seen[0].modifiers, MOD_SHIFT | MOD_CTRL);
        EXPECT_EQ(seen[1].window, 43u);
        EXPECT_EQ(seen[1].virtualKey, VK_ESCAPE);

        // With the handler cleared, the injected event is dropped without a call.
        backend->SetInputHandler(nullptr);
        backend->InjectInput(click);
        EXPECT_EQ(seen.size(), 2u);
    }

    TEST(HeadlessBackend, ShutdownWhileOtherThreadsCallCompletesAndRefusesLaterCalls)
    {
        auto backend = CreateHeadlessBackend({ 200, 200 });
        // The counters are atomic because the handler runs on the four worker threads.
        std::atomic<int> delivered { 0 };
        std::atomic<bool> afterShutdown { false };
        std::atomic<int> lateDeliveries { 0 };
        backend->SetInputHandler([&](const InputEvent&) {
            ++delivered;
            if (afterShutdown)
                ++lateDeliveries;
        });
        Image fill = Solid(16, 16, RED);
        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread uses its own window id and its own 20-pixel column, so the threads never
            // create the same window.
            threads.emplace_back([&, t] {
                WindowId id = static_cast<WindowId>(t + 1);
                for (int i = 0; i < 100000 && !stop; ++i) {
                    (void)backend->CreateNativeWindow(id, { t * 20, 0, t * 20 + 16, 16 }, 0);
                    (void)backend->Present(id, fill.View(), { 0, 0, 16, 16 });
                    (void)backend->ShowNativeWindow(id, true);
                    backend->InjectInput({ .window = id });
                    (void)backend->CaptureScreen();
                    (void)backend->DestroyNativeWindow(id);
                }
            });
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits for at least 100 deliveries, for up to 30 seconds, so Shutdown lands while the
        // threads are busy.
        while (delivered < 100 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        backend->Shutdown();
        // This is set only after Shutdown returns. Any delivery that reads it as true ran after
        // Shutdown had completed, and the test expects none.
        afterShutdown = true;
        // The threads are stopped only after Shutdown, so they keep calling into the shut-down
        // backend meanwhile.
        stop = true;
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(lateDeliveries, 0);
        EXPECT_EQ(backend->CreateNativeWindow(99, { 0, 0, 1, 1 }, 0), DISPLAY_ERR_SHUT_DOWN);
        EXPECT_EQ(backend->Present(99, fill.View(), { 0, 0, 1, 1 }), DISPLAY_ERR_SHUT_DOWN);
        // After Shutdown, a screen capture is empty rather than a frame.
        EXPECT_TRUE(backend->CaptureScreen().IsEmpty());
        backend->Shutdown(); // a second time is harmless
    }

} // namespace
} // namespace platform::display
