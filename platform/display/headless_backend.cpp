// The headless backend: windows live in memory only. Used on machines
// without a display, by tests and by automated runs; input arrives only
// through InjectInput.
#include "platform/display/display.h"
#include "platform/display/window_store.h"

#include <atomic>
#include <mutex>

namespace platform::display {

namespace {

    // Wraps a WindowStore that does all the work. Each window call first checks m_shutDown and
    // then delegates. The flag is read without a lock, so a call racing Shutdown may still reach
    // the store while Clear empties it.
    class HeadlessBackend final : public Backend {
    public:
        explicit HeadlessBackend(Size screen)
            : m_store(screen)
        {
        }
        // Runs Shutdown so the handler is dropped and the store cleared. A second Shutdown only
        // sets the flag and clears again.
        ~HeadlessBackend() override { Shutdown(); }

        std::string_view Name() const override { return "headless"; }
        Size ScreenSize() const override { return m_store.ScreenSize(); }

        int CreateNativeWindow(WindowId id, const Rect& screenRect, uint32_t flags) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Create(id, screenRect, flags);
        }
        int DestroyNativeWindow(WindowId id) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Destroy(id);
        }
        int MoveNativeWindow(WindowId id, const Rect& screenRect) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Move(id, screenRect);
        }
        int ShowNativeWindow(WindowId id, bool show) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Show(id, show);
        }
        int RaiseNativeWindow(WindowId id) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Raise(id);
        }
        int LiftNativeWindow(WindowId id) override
        {
            // Same as Raise: without a desktop there is no focus to avoid taking.
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Raise(id);
        }
        int MinimiseNativeWindow(WindowId id, bool minimise) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Minimise(id, minimise);
        }
        // Not guarded by m_shutDown. After Shutdown the answer comes from the cleared store.
        bool IsNativeWindowMinimised(WindowId id) const override { return m_store.IsMinimised(id); }
        // No desktop to signal on: the window system keeps the record automation reads.
        int FlashNativeWindow(WindowId id, bool) override
        {
            Rect ignored;
            // GetRect only checks that the window exists, so an unknown id still gives
            // DISPLAY_ERR_UNKNOWN_WINDOW.
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.GetRect(id, ignored);
        }
        // Nothing shows titles here; automation reads the window text itself.
        int SetNativeWindowTitle(WindowId id, std::string_view) override
        {
            Rect ignored;
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.GetRect(id, ignored);
        }
        int Present(WindowId id, const PixelView& pixels, const Rect& dirty) override
        {
            // No copied rectangle is asked for, since nothing uploads pixels afterwards.
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.Present(id, pixels, dirty, nullptr);
        }

        Image CaptureScreen() override { return m_shutDown ? Image {} : m_store.ComposeScreen(); }
        Image CaptureWindow(WindowId id) override { return m_shutDown ? Image {} : m_store.Capture(id); }
        WindowId WindowAtPoint(int screenX, int screenY) override
        {
            return m_shutDown ? 0 : m_store.WindowAt(screenX, screenY);
        }
        int GetNativeWindowRect(WindowId id, Rect& out) override
        {
            return m_shutDown ? DISPLAY_ERR_SHUT_DOWN : m_store.GetRect(id, out);
        }

        void SetInputHandler(InputHandler handler) override
        {
            std::lock_guard lock(m_handlerMutex);
            if (m_shutDown)
                return;
            // Held through a shared_ptr so InjectInput can copy it under the lock and call it
            // outside. A replacement installed meanwhile does not destroy the function while it
            // runs.
            m_handler = std::make_shared<InputHandler>(std::move(handler));
        }

        void InjectInput(const InputEvent& event) override
        {
            // One delivery at a time, like a real display thread; recursive so a
            // handler may inject in turn without deadlocking itself.
            std::lock_guard dispatch(m_dispatchMutex);
            std::shared_ptr<InputHandler> handler;
            {
                std::lock_guard lock(m_handlerMutex);
                if (m_shutDown)
                    return;
                // The copy lets the lock be released before the call, so the handler may call
                // SetInputHandler without deadlocking.
                handler = m_handler;
            }
            if (handler && *handler)
                (*handler)(event);
        }

        void Shutdown() override
        {
            {
                std::lock_guard lock(m_handlerMutex);
                // Set under m_handlerMutex: any InjectInput that checks later sees it. One that
                // checked earlier holds m_dispatchMutex, which the next lock waits for. Because
                // that mutex is recursive, Shutdown called from inside the handler on the same
                // thread also proceeds.
                m_shutDown = true;
            }
            // Waits for a delivery in progress on another thread, so the handler
            // is never called after Shutdown returns.
            std::lock_guard dispatch(m_dispatchMutex);
            std::shared_ptr<InputHandler> handler;
            {
                std::lock_guard lock(m_handlerMutex);
                // Moved out so the handler is destroyed when the local goes, outside
                // m_handlerMutex.
                handler = std::move(m_handler);
            }
            // Cleared last. Later calls are already refused by the flag.
            m_store.Clear();
        }

    private:
        WindowStore m_store;
        std::atomic<bool> m_shutDown { false };
        std::mutex m_handlerMutex;
        std::shared_ptr<InputHandler> m_handler;
        std::recursive_mutex m_dispatchMutex;
    };

} // namespace

std::unique_ptr<Backend> CreateHeadlessBackend(Size screen)
{
    // Sizes outside 1..DISPLAY_MAX_SIDE on either side, such as {0, 600} or {9000, 600}, become
    // 1024x768.
    if (screen.width <= 0 || screen.height <= 0 || screen.width > DISPLAY_MAX_SIDE
        || screen.height > DISPLAY_MAX_SIDE)
        screen = ParseScreenSize(nullptr);
    return std::make_unique<HeadlessBackend>(screen);
}

} // namespace platform::display
