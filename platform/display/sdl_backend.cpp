// The SDL2 backend: each top-level window is a borderless SDL window.
//
// One display thread initialises SDL video and makes every SDL call of the
// backend: only the thread that initialised video may pump events, and X11
// calls from several threads are not safe. Other threads change the shared
// window record at once (so queries answer immediately) and hand the native
// side of each change to the display thread through a request queue; a
// registered SDL user event wakes it from SDL_WaitEventTimeout, so the idle
// thread sleeps instead of polling.
//
// Presenting copies pixels into the record and marks the window dirty; the
// display thread uploads the dirty part to the window's SDL surface.
#include "platform/display/display.h"
#include "platform/display/sdl_keys.h"
#include "platform/display/sdl_pointer.h"
#include "platform/display/window_store.h"

#include "platform/kernel/threads.h"
#include "platform/sound/sdl_audio_sink.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace platform::display {

namespace {

    // How long a caller waits for the display thread to carry out a request it
    // needs an answer to (window creation, injected input). The display thread
    // answers within milliseconds; this only bounds a wait that must end.
    constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(5);
    // The display thread wakes at least this often even with nothing to do (ms).
    // Wake-ups come from events; the timeout only bounds a missed one.
    constexpr int IDLE_WAIT_MS = 1000;
    // How long start-up waits for SDL to open the display.
    constexpr auto START_TIMEOUT = std::chrono::seconds(10);

    // The completion of a request that a caller waits for.
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int result = DISPLAY_ERR_SHUT_DOWN;

        void Finish(int value)
        {
            std::lock_guard lock(mutex);
            result = value;
            finished = true;
            done.notify_all();
        }

        int Wait()
        {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, REQUEST_TIMEOUT, [this] { return finished; }))
                return DISPLAY_ERR_NATIVE;
            return result;
        }
    };

    enum class RequestKind : uint8_t {
        Create,
        Destroy,
        Move,
        Show,
        Raise,
        Lift,
        Minimise,
        Flash,
        Title,
        Inject
    };

    struct Request {
        RequestKind kind = RequestKind::Create;
        WindowId id = 0;
        Rect rect;
        uint32_t flags = 0;
        bool show = false;
        std::string title; // UTF-8
        InputEvent input;
        std::shared_ptr<Completion> completion;
    };

    // What the display thread knows about one native window.
    struct NativeWindow {
        SDL_Window* window = nullptr;
        Rect rect;
        bool wantShown = false;
        bool mapped = false;
        // What the program last asked for; an SDL event that disagrees is the user's doing.
        bool wantMinimised = false;
    };

    bool IsVirtualDriver(const char* driver)
    {
        std::string_view name = driver ? driver : "";
        return name == "offscreen" || name == "dummy" || name.empty();
    }

    uint8_t ModifiersOf(uint16_t sdlMod)
    {
        uint8_t mods = 0;
        if (sdlMod & KMOD_SHIFT)
            mods |= MOD_SHIFT;
        if (sdlMod & KMOD_CTRL)
            mods |= MOD_CTRL;
        if (sdlMod & KMOD_ALT)
            mods |= MOD_ALT;
        return mods;
    }

    MouseButton ButtonOf(uint8_t sdlButton)
    {
        switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        default:
            return MouseButton::None;
        }
    }

    // Decodes one UTF-8 sequence at `text`; returns its length (0 at the end or
    // on a malformed byte, which is skipped by the caller).
    int DecodeUtf8(const char* text, uint32_t& codePoint)
    {
        auto b = reinterpret_cast<const unsigned char*>(text);
        if (b[0] == 0)
            return 0;
        if (b[0] < 0x80) {
            codePoint = b[0];
            return 1;
        }
        int length = (b[0] & 0xE0) == 0xC0 ? 2 : (b[0] & 0xF0) == 0xE0 ? 3 : (b[0] & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0)
            return 0;
        uint32_t value = b[0] & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((b[i] & 0xC0) != 0x80)
                return 0;
            value = (value << 6) | (b[i] & 0x3F);
        }
        codePoint = value;
        return length;
    }

    class SdlBackend final : public Backend {
    public:
        explicit SdlBackend(bool acceptVirtualDriver)
            : m_store({ 0, 0 })
            , m_acceptVirtual(acceptVirtualDriver)
        {
        }
        ~SdlBackend() override { Shutdown(); }

        // Starts the display thread and waits until SDL is up or has failed.
        enum class StartResult : uint8_t { Running, Failed, TimedOut };

        // Starts the display thread and waits until SDL is up or has failed.
        // A display server that does not answer at all must not hold the
        // program: after START_TIMEOUT the caller goes on without SDL, and
        // the thread ends by itself if SDL ever comes up.
        StartResult Start()
        {
            m_thread = std::thread([this] { Run(); });
            std::unique_lock lock(m_queueMutex);
            if (!m_queueChanged.wait_for(
                    lock, START_TIMEOUT, [this] { return m_startState != StartState::Starting; })) {
                m_stopping = true;
                m_stoppingFlag = true;
                m_thread.detach();
                return StartResult::TimedOut;
            }
            if (m_startState == StartState::Running)
                return StartResult::Running;
            lock.unlock();
            m_thread.join();
            return StartResult::Failed;
        }

        std::string_view Name() const override { return "sdl"; }
        Size ScreenSize() const override { return m_store.ScreenSize(); }

        int CreateNativeWindow(WindowId id, const Rect& screenRect, uint32_t flags) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Create(id, screenRect, flags); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Create;
            request.id = id;
            request.rect = screenRect;
            request.flags = flags;
            int result = Submit(std::move(request), true);
            if (result != DISPLAY_OK)
                (void)m_store.Destroy(id);
            return result;
        }

        int DestroyNativeWindow(WindowId id) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Destroy(id); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Destroy;
            request.id = id;
            return Submit(std::move(request), false);
        }

        int MoveNativeWindow(WindowId id, const Rect& screenRect) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Move(id, screenRect); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Move;
            request.id = id;
            request.rect = screenRect;
            return Submit(std::move(request), false);
        }

        int ShowNativeWindow(WindowId id, bool show) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Show(id, show); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Show;
            request.id = id;
            request.show = show;
            return Submit(std::move(request), false);
        }

        int RaiseNativeWindow(WindowId id) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Raise(id); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Raise;
            request.id = id;
            return Submit(std::move(request), false);
        }

        int LiftNativeWindow(WindowId id) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Raise(id); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Lift;
            request.id = id;
            return Submit(std::move(request), false);
        }

        int MinimiseNativeWindow(WindowId id, bool minimise) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            if (int result = m_store.Minimise(id, minimise); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Minimise;
            request.id = id;
            request.show = minimise;
            return Submit(std::move(request), false);
        }

        bool IsNativeWindowMinimised(WindowId id) const override { return m_store.IsMinimised(id); }

        int FlashNativeWindow(WindowId id, bool flash) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            Rect ignored;
            if (int result = m_store.GetRect(id, ignored); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Flash;
            request.id = id;
            request.show = flash;
            return Submit(std::move(request), false);
        }

        int SetNativeWindowTitle(WindowId id, std::string_view title) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            Rect ignored;
            if (int result = m_store.GetRect(id, ignored); result != DISPLAY_OK)
                return result;
            Request request;
            request.kind = RequestKind::Title;
            request.id = id;
            // SDL wants UTF-8: each Latin-1 byte is its own code point.
            for (char c : title) {
                auto b = static_cast<unsigned char>(c);
                if (b < 0x80) {
                    request.title.push_back(static_cast<char>(b));
                } else {
                    request.title.push_back(static_cast<char>(0xC0 | (b >> 6)));
                    request.title.push_back(static_cast<char>(0x80 | (b & 0x3F)));
                }
            }
            return Submit(std::move(request), false);
        }

        int Present(WindowId id, const PixelView& pixels, const Rect& dirty) override
        {
            if (IsStopping())
                return DISPLAY_ERR_SHUT_DOWN;
            Rect copied;
            if (int result = m_store.Present(id, pixels, dirty, &copied); result != DISPLAY_OK)
                return result;
            if (copied.IsEmpty())
                return DISPLAY_OK;
            {
                std::lock_guard lock(m_queueMutex);
                if (m_stopping)
                    return DISPLAY_ERR_SHUT_DOWN;
                MarkDirty(id, copied);
            }
            Wake();
            return DISPLAY_OK;
        }

        Image CaptureScreen() override { return IsStopping() ? Image {} : m_store.ComposeScreen(); }
        Image CaptureWindow(WindowId id) override { return IsStopping() ? Image {} : m_store.Capture(id); }
        WindowId WindowAtPoint(int screenX, int screenY) override
        {
            return IsStopping() ? 0 : m_store.WindowAt(screenX, screenY);
        }
        int GetNativeWindowRect(WindowId id, Rect& out) override
        {
            return IsStopping() ? DISPLAY_ERR_SHUT_DOWN : m_store.GetRect(id, out);
        }

        void SetInputHandler(InputHandler handler) override
        {
            std::lock_guard lock(m_handlerMutex);
            if (IsStopping())
                return;
            m_handler = std::make_shared<InputHandler>(std::move(handler));
        }

        void InjectInput(const InputEvent& event) override
        {
            if (std::this_thread::get_id() == m_displayThreadId) {
                Deliver(event);
                return;
            }
            Request request;
            request.kind = RequestKind::Inject;
            request.input = event;
            (void)Submit(std::move(request), true);
        }

        void Shutdown() override
        {
            // Two threads shutting down at once must not both join.
            std::lock_guard shutdownLock(m_shutdownMutex);
            {
                std::lock_guard lock(m_queueMutex);
                if (m_startState == StartState::Stopped)
                    return;
                m_stopping = true;
            }
            m_stoppingFlag = true;
            PushWakeEvent();
            // The display thread must not shut itself down: it could not join
            // itself. The window system never calls Shutdown from its handler.
            if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
                m_thread.join();
            {
                std::lock_guard lock(m_queueMutex);
                m_startState = StartState::Stopped;
            }
            std::lock_guard lock(m_handlerMutex);
            m_handler.reset();
            m_store.Clear();
        }

    private:
        enum class StartState : uint8_t { Starting, Running, Failed, Stopped };

        bool IsStopping() const { return m_stoppingFlag; }

        void MarkDirty(WindowId id, const Rect& area)
        {
            auto [it, inserted] = m_dirty.try_emplace(id, area);
            if (inserted)
                return;
            Rect& r = it->second;
            r = { std::min(r.left, area.left), std::min(r.top, area.top), std::max(r.right, area.right),
                std::max(r.bottom, area.bottom) };
        }

        // Queues a request for the display thread. With `wait`, returns its
        // result (bounded by REQUEST_TIMEOUT); a request made on the display
        // thread itself runs at once.
        int Submit(Request request, bool wait)
        {
            if (std::this_thread::get_id() == m_displayThreadId) {
                return Execute(request);
            }
            std::shared_ptr<Completion> completion;
            if (wait) {
                completion = std::make_shared<Completion>();
                request.completion = completion;
            }
            {
                std::lock_guard lock(m_queueMutex);
                if (m_stopping)
                    return DISPLAY_ERR_SHUT_DOWN;
                m_requests.push_back(std::move(request));
            }
            Wake();
            return completion ? completion->Wait() : DISPLAY_OK;
        }

        // Wakes the display thread unless a wake-up is already on its way: the
        // thread clears m_wakePending before it takes the queue, so work queued
        // after that always sends a new one.
        void Wake()
        {
            if (m_wakePending.exchange(true))
                return;
            PushWakeEvent();
        }

        void PushWakeEvent()
        {
            // SDL's event queue is gone after the display thread quits video; the
            // lock keeps every push before that moment.
            std::lock_guard lock(m_pushMutex);
            if (!m_sdlAlive)
                return;
            SDL_Event event {};
            event.type = m_wakeEventType;
            SDL_PushEvent(&event);
        }

        void Deliver(const InputEvent& event)
        {
            std::shared_ptr<InputHandler> handler;
            {
                std::lock_guard lock(m_handlerMutex);
                handler = m_handler;
            }
            if (handler && *handler)
                (*handler)(event);
        }

        // ---- display thread ----

        bool InitialiseVideo()
        {
            // The program handles its own signals; SDL would turn SIGINT and
            // SIGTERM into a quit event nobody reads.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            // The first click on an unfocused window must act, not only focus it.
            SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
            // A lobby companion must not keep the screen saver away.
            SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
            SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
            // Plain window surfaces (shared-memory images on X11): SDL would
            // otherwise push every window through a GPU texture, loading a GL
            // driver (a software one under Xvfb) for what is a memory copy.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            if (InitVideo() != 0) {
                kernel::DebuggerOutput(std::string("display: SDL video failed: ") + SDL_GetError());
                return false;
            }
            const char* driver = SDL_GetCurrentVideoDriver();
            if (IsVirtualDriver(driver) && !m_acceptVirtual) {
                QuitVideo();
                return false;
            }
            EnableRawPointerEvents();
            m_wakeEventType = SDL_RegisterEvents(1);
            if (m_wakeEventType == static_cast<uint32_t>(-1)) {
                QuitVideo();
                return false;
            }
            UpdateScreenSize();
            return true;
        }

        void UpdateScreenSize()
        {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
                m_store.SetScreenSize(
                    { std::min(mode.w, DISPLAY_MAX_SIDE), std::min(mode.h, DISPLAY_MAX_SIDE) });
            else
                m_store.SetScreenSize(ParseScreenSize(nullptr));
        }

        void Run()
        {
            m_displayThreadId = std::this_thread::get_id();
            bool started = InitialiseVideo();
            {
                std::lock_guard lock(m_queueMutex);
                m_startState = started ? StartState::Running : StartState::Failed;
                if (started) {
                    std::lock_guard pushLock(m_pushMutex);
                    m_sdlAlive = true;
                }
            }
            m_queueChanged.notify_all();
            if (!started)
                return;

            while (true) {
                SDL_Event event;
                if (SDL_WaitEventTimeout(&event, IDLE_WAIT_MS)) {
                    HandleEvent(event);
                    while (SDL_PollEvent(&event))
                        HandleEvent(event);
                }
                if (!ProcessRequests())
                    break;
                UploadDirtyWindows();
            }
            CloseDown();
        }

        // Carries out queued requests; false once the backend is stopping.
        bool ProcessRequests()
        {
            m_wakePending = false;
            std::deque<Request> requests;
            bool stopping;
            {
                std::lock_guard lock(m_queueMutex);
                requests.swap(m_requests);
                stopping = m_stopping;
            }
            for (Request& request : requests) {
                int result = stopping ? DISPLAY_ERR_SHUT_DOWN : Execute(request);
                if (request.completion)
                    request.completion->Finish(result);
            }
            return !stopping;
        }

        int Execute(const Request& request)
        {
            switch (request.kind) {
            case RequestKind::Create:
                return CreateNative(request.id, request.rect, request.flags);
            case RequestKind::Destroy:
                DestroyNative(request.id);
                return DISPLAY_OK;
            case RequestKind::Move:
                MoveNative(request.id, request.rect);
                return DISPLAY_OK;
            case RequestKind::Show:
                if (auto it = m_native.find(request.id); it != m_native.end()) {
                    it->second.wantShown = request.show;
                    ApplyVisibility(request.id, it->second);
                }
                return DISPLAY_OK;
            case RequestKind::Raise:
                if (auto it = m_native.find(request.id); it != m_native.end() && it->second.mapped)
                    SDL_RaiseWindow(it->second.window);
                return DISPLAY_OK;
            case RequestKind::Lift:
                // SDL has no raise without activation; without a window
                // manager this only restacks, with one the lifted window may
                // become the active one (see LiftNativeWindow).
                if (auto it = m_native.find(request.id); it != m_native.end() && it->second.mapped)
                    SDL_RaiseWindow(it->second.window);
                return DISPLAY_OK;
            case RequestKind::Minimise:
                if (auto it = m_native.find(request.id); it != m_native.end()) {
                    it->second.wantMinimised = request.show;
                    ApplyMinimised(it->second);
                }
                return DISPLAY_OK;
            case RequestKind::Flash:
                if (auto it = m_native.find(request.id); it != m_native.end())
                    Flash(it->second.window, request.show);
                return DISPLAY_OK;
            case RequestKind::Title:
                if (auto it = m_native.find(request.id); it != m_native.end())
                    SDL_SetWindowTitle(it->second.window, request.title.c_str());
                return DISPLAY_OK;
            case RequestKind::Inject:
                Deliver(request.input);
                return DISPLAY_OK;
            }
            return DISPLAY_ERR_BAD_ARGUMENT;
        }

        int CreateNative(WindowId id, const Rect& rect, uint32_t flags)
        {
            uint32_t sdlFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
            if (flags & WINDOW_TOPMOST)
                sdlFlags |= SDL_WINDOW_ALWAYS_ON_TOP;
            if (flags & WINDOW_TOOL)
                sdlFlags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY;
            // SDL has no empty windows: such a window stays unmapped until it
            // gets a real size.
            int width = std::max(rect.Width(), 1);
            int height = std::max(rect.Height(), 1);
            SDL_Window* window = SDL_CreateWindow("", rect.left, rect.top, width, height, sdlFlags);
            if (!window) {
                kernel::DebuggerOutput(std::string("display: SDL_CreateWindow failed: ") + SDL_GetError());
                return DISPLAY_ERR_NATIVE;
            }
            NativeWindow native;
            native.window = window;
            native.rect = rect;
            m_bySdlId[SDL_GetWindowID(window)] = id;
            m_native[id] = native;
            return DISPLAY_OK;
        }

        void DestroyNative(WindowId id)
        {
            auto it = m_native.find(id);
            if (it == m_native.end())
                return;
            m_bySdlId.erase(SDL_GetWindowID(it->second.window));
            SDL_DestroyWindow(it->second.window);
            m_native.erase(it);
            std::lock_guard lock(m_queueMutex);
            m_dirty.erase(id);
        }

        void MoveNative(WindowId id, const Rect& rect)
        {
            auto it = m_native.find(id);
            if (it == m_native.end())
                return;
            NativeWindow& native = it->second;
            bool resized = rect.Width() != native.rect.Width() || rect.Height() != native.rect.Height();
            native.rect = rect;
            SDL_SetWindowPosition(native.window, rect.left, rect.top);
            if (resized && !rect.IsEmpty())
                SDL_SetWindowSize(native.window, rect.Width(), rect.Height());
            ApplyVisibility(id, native);
            if (resized)
                MarkWholeDirty(id, native);
        }

        void ApplyVisibility(WindowId id, NativeWindow& native)
        {
            bool shouldMap = native.wantShown && !native.rect.IsEmpty();
            if (shouldMap == native.mapped)
                return;
            native.mapped = shouldMap;
            if (shouldMap) {
                SDL_ShowWindow(native.window);
                if (native.wantMinimised)
                    SDL_MinimizeWindow(native.window);
                MarkWholeDirty(id, native);
            } else {
                SDL_HideWindow(native.window);
            }
        }

        // Only a mapped window can be minimised; a hidden one is minimised
        // when it is shown (ApplyVisibility).
        static void ApplyMinimised(const NativeWindow& native)
        {
            if (!native.mapped)
                return;
            if (native.wantMinimised)
                SDL_MinimizeWindow(native.window);
            else
                SDL_RestoreWindow(native.window);
        }

        // SDL_FlashWindow is in SDL from 2.0.16; on X11 it marks the window
        // urgent, which the desktop shows in its taskbar. A desktop without
        // the signal refuses: nothing shows, said once in the debug output.
        void Flash(SDL_Window* window, bool flash)
        {
            if (SDL_FlashWindow(window, flash ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_CANCEL) != 0
                && !m_flashRefusalLogged) {
                m_flashRefusalLogged = true;
                kernel::DebuggerOutput(std::string("display: SDL_FlashWindow refused: ") + SDL_GetError());
            }
        }

        void MarkWholeDirty(WindowId id, const NativeWindow& native)
        {
            std::lock_guard lock(m_queueMutex);
            MarkDirty(id, { 0, 0, native.rect.Width(), native.rect.Height() });
        }

        void UploadDirtyWindows()
        {
            std::unordered_map<WindowId, Rect> dirty;
            {
                std::lock_guard lock(m_queueMutex);
                dirty.swap(m_dirty);
            }
            for (auto& [id, area] : dirty) {
                auto it = m_native.find(id);
                if (it == m_native.end() || !it->second.mapped)
                    continue;
                Upload(id, it->second.window, area);
            }
        }

        void Upload(WindowId id, SDL_Window* window, const Rect& area)
        {
            SDL_Surface* target = SDL_GetWindowSurface(window);
            if (!target)
                return;
            SDL_Rect region { area.left, area.top, area.Width(), area.Height() };
            bool copied = m_store.WithPicture(id, [&](const Image& picture, const Rect&) {
                if (picture.IsEmpty())
                    return;
                // SDL only reads the pixels here, while the store's lock holds them.
                SDL_Surface* source
                    = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture.pixels.data()),
                        picture.width, picture.height, 32, picture.width * 4, SDL_PIXELFORMAT_XRGB8888);
                if (!source)
                    return;
                SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
                SDL_Rect to = region;
                SDL_BlitSurface(source, &region, target, &to);
                SDL_FreeSurface(source);
            });
            if (!copied)
                return;
            SDL_Rect clipped;
            SDL_Rect whole { 0, 0, target->w, target->h };
            if (SDL_IntersectRect(&region, &whole, &clipped))
                SDL_UpdateWindowSurfaceRects(window, &clipped, 1);
        }

        void HandleEvent(const SDL_Event& event)
        {
            if (event.type == m_wakeEventType)
                return; // requests are processed after every batch of events
            if (event.type == SDL_SYSWMEVENT) {
                // The raw event comes just before SDL's own mouse event for it.
                m_rawPointerValid = RawPointerOf(event, m_rawPointer);
                return;
            }
            switch (event.type) {
            case SDL_MOUSEMOTION:
                EmitMouse(event.motion.windowID, InputKind::MouseMove, event.motion.x, event.motion.y,
                    MouseButton::None, 0);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                MouseButton button = ButtonOf(event.button.button);
                if (button == MouseButton::None)
                    break;
                EmitMouse(event.button.windowID,
                    event.type == SDL_MOUSEBUTTONDOWN ? InputKind::MouseDown : InputKind::MouseUp,
                    event.button.x, event.button.y, button, 0);
                break;
            }
            case SDL_MOUSEWHEEL: {
                int notches
                    = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
                if (notches == 0)
                    break;
                int x = 0;
                int y = 0;
                SDL_GetMouseState(&x, &y);
                EmitMouse(event.wheel.windowID, InputKind::MouseWheel, x, y, MouseButton::None,
                    notches * WHEEL_NOTCH);
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                EmitKey(event.key);
                break;
            case SDL_TEXTINPUT:
                EmitText(event.text.windowID, event.text.text);
                break;
            case SDL_WINDOWEVENT:
                HandleWindowEvent(event.window);
                break;
            case SDL_DISPLAYEVENT:
                UpdateScreenSize();
                break;
            default:
                break;
            }
        }

        WindowId OurId(uint32_t sdlWindowId) const
        {
            auto it = m_bySdlId.find(sdlWindowId);
            return it == m_bySdlId.end() ? 0 : it->second;
        }

        void EmitMouse(uint32_t sdlWindowId, InputKind kind, int x, int y, MouseButton button, int wheel)
        {
            WindowId id = OurId(sdlWindowId);
            if (id == 0)
                return;
            InputEvent input;
            input.window = id;
            input.kind = kind;
            input.x = x;
            input.y = y;
            ScreenPosition(id, x, y, input.screenX, input.screenY);
            input.button = button;
            input.wheelDelta = wheel;
            input.modifiers = ModifiersOf(static_cast<uint16_t>(SDL_GetModState()));
            Deliver(input);
        }

        // Where the pointer was on the screen when the event happened. The raw
        // event's root position is exact even while the window is being
        // dragged (its client origin moves under the pointer). Events SDL
        // makes up itself (on focus changes) have no raw event of their own,
        // which the differing window coordinates give away; for those, the
        // window's rectangle as we placed it gives the position.
        void ScreenPosition(WindowId id, int clientX, int clientY, int& screenX, int& screenY)
        {
            bool raw
                = m_rawPointerValid && m_rawPointer.windowX == clientX && m_rawPointer.windowY == clientY;
            m_rawPointerValid = false;
            if (raw) {
                screenX = m_rawPointer.screenX;
                screenY = m_rawPointer.screenY;
                return;
            }
            Rect rect;
            if (m_store.GetRect(id, rect) != DISPLAY_OK)
                rect = {};
            screenX = rect.left + clientX;
            screenY = rect.top + clientY;
        }

        void EmitKey(const SDL_KeyboardEvent& key)
        {
            WindowId id = OurId(key.windowID);
            uint16_t vk = VirtualKeyFromSdl(key.keysym.sym);
            if (id == 0 || vk == 0)
                return;
            InputEvent input;
            input.window = id;
            input.kind = key.type == SDL_KEYDOWN ? InputKind::KeyDown : InputKind::KeyUp;
            input.virtualKey = vk;
            input.repeat = key.repeat != 0;
            input.modifiers = ModifiersOf(key.keysym.mod);
            Deliver(input);
            // Text input carries no control characters; the dialogs need Enter,
            // Escape, Tab and Backspace as characters too.
            if (key.type == SDL_KEYDOWN) {
                if (uint32_t control = ControlCharacterOf(vk)) {
                    input.kind = InputKind::Char;
                    input.character = control;
                    Deliver(input);
                }
            }
        }

        void EmitText(uint32_t sdlWindowId, const char* text)
        {
            WindowId id = OurId(sdlWindowId);
            if (id == 0)
                return;
            uint8_t mods = ModifiersOf(static_cast<uint16_t>(SDL_GetModState()));
            size_t limit = sizeof(SDL_TextInputEvent::text);
            size_t at = 0;
            while (at < limit && text[at]) {
                uint32_t codePoint = 0;
                int length = DecodeUtf8(text + at, codePoint);
                if (length == 0 || at + length > limit) {
                    ++at;
                    continue;
                }
                at += length;
                InputEvent input;
                input.window = id;
                input.kind = InputKind::Char;
                input.character = codePoint;
                input.modifiers = mods;
                Deliver(input);
            }
        }

        void HandleWindowEvent(const SDL_WindowEvent& event)
        {
            WindowId id = OurId(event.windowID);
            if (id == 0)
                return;
            InputEvent input;
            input.window = id;
            switch (event.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                input.kind = InputKind::FocusGained;
                Deliver(input);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                input.kind = InputKind::FocusLost;
                Deliver(input);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                input.kind = InputKind::CloseRequest;
                Deliver(input);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                ReportMinimised(id, event.event == SDL_WINDOWEVENT_MINIMIZED);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_SHOWN:
                // The server forgot what it showed, or the surface changed: our
                // copy is the truth, upload it again.
                if (auto it = m_native.find(id); it != m_native.end())
                    MarkWholeDirty(id, it->second);
                break;
            default:
                break;
            }
        }

        // The desktop minimised or restored a window. What agrees with the
        // program's last request is the echo of that request; the rest is the
        // user's doing, which the program hears of and follows.
        void ReportMinimised(WindowId id, bool minimised)
        {
            auto it = m_native.find(id);
            if (it == m_native.end() || it->second.wantMinimised == minimised)
                return;
            it->second.wantMinimised = minimised;
            (void)m_store.Minimise(id, minimised);
            if (!minimised)
                MarkWholeDirty(id, it->second);
            InputEvent input;
            input.window = id;
            input.kind = minimised ? InputKind::Minimised : InputKind::Restored;
            Deliver(input);
        }

        void CloseDown()
        {
            // Fail whatever was queued while the thread stopped (requests after
            // this moment fail at once: m_stopping is set).
            std::deque<Request> left;
            {
                std::lock_guard lock(m_queueMutex);
                left.swap(m_requests);
                m_dirty.clear();
            }
            for (Request& request : left) {
                if (request.completion)
                    request.completion->Finish(DISPLAY_ERR_SHUT_DOWN);
            }
            for (auto& [id, native] : m_native)
                SDL_DestroyWindow(native.window);
            m_native.clear();
            m_bySdlId.clear();
            {
                std::lock_guard lock(m_pushMutex);
                m_sdlAlive = false;
            }
            QuitVideo();
        }

        static int InitVideo()
        {
            std::lock_guard lock(sound::SdlSubsystemMutex());
            return SDL_InitSubSystem(SDL_INIT_VIDEO);
        }

        static void QuitVideo()
        {
            std::lock_guard lock(sound::SdlSubsystemMutex());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }

        WindowStore m_store;
        const bool m_acceptVirtual;
        std::thread m_thread;
        std::atomic<std::thread::id> m_displayThreadId {};

        // Guards the request queue, the dirty map and the start/stop state.
        std::mutex m_queueMutex;
        std::condition_variable m_queueChanged;
        std::deque<Request> m_requests;
        std::unordered_map<WindowId, Rect> m_dirty;
        StartState m_startState = StartState::Starting;
        bool m_stopping = false;
        std::atomic<bool> m_stoppingFlag { false };
        std::atomic<bool> m_wakePending { false };

        std::mutex m_shutdownMutex;
        std::mutex m_pushMutex;
        bool m_sdlAlive = false;
        uint32_t m_wakeEventType = 0;

        std::mutex m_handlerMutex;
        std::shared_ptr<InputHandler> m_handler;

        // Display thread only.
        bool m_flashRefusalLogged = false;
        bool m_rawPointerValid = false;
        RawPointer m_rawPointer;
        std::unordered_map<WindowId, NativeWindow> m_native;
        std::unordered_map<uint32_t, WindowId> m_bySdlId;
    };

} // namespace

std::unique_ptr<Backend> CreateSdlBackend(bool acceptVirtualDriver)
{
    auto backend = std::make_unique<SdlBackend>(acceptVirtualDriver);
    switch (backend->Start()) {
    case SdlBackend::StartResult::Running:
        return backend;
    case SdlBackend::StartResult::Failed:
        // Nothing runs any more; mark it stopped so destruction does nothing.
        backend->Shutdown();
        return nullptr;
    case SdlBackend::StartResult::TimedOut:
        // The display thread still uses the object: it is left to it.
        kernel::DebuggerOutput("display: SDL did not start in time");
        (void)backend.release();
        return nullptr;
    }
    return nullptr;
}

} // namespace platform::display
