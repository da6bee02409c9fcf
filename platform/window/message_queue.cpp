// Per-thread message queues: posting, sending across threads (the waiting
// sender keeps serving sends to itself), GetMessage with its priorities (sent,
// posted, quit, paint, timers), timers, and start-up and shutdown of the whole
// window system.
//
// A thread that waits for messages sleeps on its queue's condition variable,
// with a deadline only when a timer is due, so an idle program uses no CPU.
#include "platform/display/display.h"
#include "platform/window/automation.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cassert>

namespace platform::window {
namespace detail {

    namespace {

        // Completes a send: the answer goes to the sender, which may be waiting.
        void Complete(const std::shared_ptr<SentMessage>& sm, LResult result)
        {
            // Takes the sender's lock, not the receiver's, because the sender sleeps on its own
            // queue's condition variable in WaitForReply. Setting done under that lock means the
            // sender cannot miss the wake-up between its check and its wait.
            std::lock_guard lock(sm->sender->mutex);
            sm->result = result;
            sm->done = true;
            sm->sender->wake.notify_all();
        }

        // Called when a thread ends: fails what waits for it and drops its windows.
        void RetireQueue(const std::shared_ptr<ThreadQueue>& queue)
        {
            // Pending sends are swapped out under the queue lock and answered afterwards. Complete
            // takes each sender's mutex, so this avoids holding two queue locks at once.
            std::deque<std::shared_ptr<SentMessage>> pending;
            {
                std::lock_guard lock(queue->mutex);
                // Once alive is false, PostToQueue, PostTask and both send paths refuse this queue
                // with WINDOW_ERR_GONE.
                queue->alive = false;
                pending.swap(queue->sent);
                queue->posted.clear();
                queue->tasks.clear();
                queue->timers.clear();
            }
            for (auto& sm : pending) {
                Complete(sm, 0);
            }
            // Windows are unlinked from the shared state under its mutex. Destroying their native
            // windows and releasing their extensions waits until that lock is released.
            auto& st = GetState();
            std::vector<std::shared_ptr<Window>> dropped;
            {
                std::lock_guard lock(st.mutex);
                for (auto& [id, w] : st.windows) {
                    if (w->queue == queue) {
                        dropped.push_back(w);
                    }
                }
                for (auto& w : dropped) {
                    w->destroyed = true;
                    st.windows.erase(w->id);
                    std::erase(st.topLevels, w->id);
                    if (st.active == w->id) {
                        st.active = 0;
                    }
                    if (st.capture == w->id) {
                        st.capture = 0;
                    }
                }
                // Prunes child ids that no longer name a window, since a dropped window may be a
                // child of one that belongs to another thread.
                for (auto& [id, w] : st.windows) {
                    std::erase_if(w->children, [&](uint32_t c) { return !st.windows.count(c); });
                }
            }
            for (auto& w : dropped) {
                if (w->nativeCreated && st.backend) {
                    st.backend->DestroyNativeWindow(w->id);
                }
                w->extension.reset();
            }
        }

        // Its destructor runs when the thread ends, because t_queue is thread_local. That is what
        // retires the queue of every thread that ever created one.
        struct QueueHolder {
            std::shared_ptr<ThreadQueue> queue;
            ~QueueHolder()
            {
                if (queue) {
                    RetireQueue(queue);
                }
            }
        };

        thread_local QueueHolder t_queue;

        void HandleSent(ThreadQueue& me, const std::shared_ptr<SentMessage>& sm)
        {
            // sendDepth counts nested sends being handled on this thread. InSendMessage reads it.
            ++me.sendDepth;
            LResult result = 0;
            // Tasks from RunOnWindowThread carry no message, and they answer 0.
            if (sm->task) {
                sm->task();
            } else {
                result = CallProc(sm->msg.hwnd, sm->msg.message, sm->msg.wParam, sm->msg.lParam);
            }
            --me.sendDepth;
            Complete(sm, result);
        }

        // Serves sends to this thread until `sm` is answered or the deadline passes.
        bool WaitForReply(
            ThreadQueue& me, const std::shared_ptr<SentMessage>& sm, const Clock::time_point* deadline)
        {
            std::unique_lock lock(me.mutex);
            // A thread blocked in a send still accepts sends. If two threads send to each other,
            // each serves the other's request while it waits, instead of both hanging.
            me.acceptsSends = true;
            while (true) {
                if (sm->done) {
                    return true;
                }
                if (!me.sent.empty()) {
                    auto incoming = me.sent.front();
                    me.sent.pop_front();
                    // The lock is released while the handler runs, because the handler may post or
                    // send to this same queue.
                    lock.unlock();
                    HandleSent(me, incoming);
                    lock.lock();
                    continue;
                }
                if (deadline) {
                    // A timeout fails only if the reply is still missing and nothing waits to be
                    // served. A wake-up that races the deadline goes round the loop again.
                    if (me.wake.wait_until(lock, *deadline) == std::cv_status::timeout && !sm->done
                        && me.sent.empty()) {
                        return false;
                    }
                } else {
                    me.wake.wait(lock);
                }
            }
        }

        enum class Fetch { Message, Quit, Nothing };

        // Whether anything but a timer waits to be taken (the queue's lock held).
        bool HasWork(const ThreadQueue& q)
        {
            // Timers are left out on purpose: they are waited for by deadline in WaitForWork
            // rather than counted as ready work.
            return !q.posted.empty() || !q.sent.empty() || q.quitPosted || q.paintHint;
        }

        // What one priority step of FetchOnce found.
        enum class Step {
            Next, // nothing of this kind: try the next step
            Again, // work was done here (a send, a task, a dropped message): start over
            Message, // msg holds a message for the caller
            Quit, // msg holds WM_QUIT
        };

        // A step is entered with the queue's lock held and leaves it held when it
        // answers Next; otherwise it may have let it go.
        using FetchStep = Step (*)(ThreadQueue& q, std::unique_lock<std::mutex>& lock, Msg& msg, bool remove);

        // Sends from other threads are answered before anything is taken.
        Step ServeSent(ThreadQueue& q, std::unique_lock<std::mutex>& lock, Msg&, bool)
        {
            if (q.sent.empty()) {
                return Step::Next;
            }
            auto sm = q.sent.front();
            q.sent.pop_front();
            lock.unlock();
            HandleSent(q, sm);
            return Step::Again;
        }

        // PostTask pushes the WM_OW_TASK entry and its task under one lock, so the front task
        // belongs to the front task message. The task runs and is removed even when the caller
        // only peeks.
        Step RunTask(ThreadQueue& q, std::unique_lock<std::mutex>& lock)
        {
            assert(!q.tasks.empty() && "a task message was queued without its task");
            q.posted.pop_front();
            auto task = std::move(q.tasks.front());
            q.tasks.pop_front();
            lock.unlock();
            task();
            return Step::Again;
        }

        // A message whose window went away while it waited is dropped. When it
        // was only peeked at, it is still at the front unless another thread
        // has changed the queue meanwhile.
        void DropPeekedMessage(ThreadQueue& q, const Msg& queued)
        {
            // The match is by window and message only. Two identical entries are indistinguishable
            // here, and either one being removed has the same effect.
            std::lock_guard lock(q.mutex);
            if (!q.posted.empty() && q.posted.front().msg.hwnd == queued.hwnd
                && q.posted.front().msg.message == queued.message) {
                q.posted.pop_front();
            }
        }

        // Posted messages in order; the window system's own tasks among them run here.
        Step TakePosted(ThreadQueue& q, std::unique_lock<std::mutex>& lock, Msg& msg, bool remove)
        {
            if (q.posted.empty()) {
                return Step::Next;
            }
            // The entry is copied before the lock is released, so the rest of the step works on a
            // stable message.
            PostedMessage entry = q.posted.front();
            if (entry.msg.message == WM_OW_TASK) {
                return RunTask(q, lock);
            }
            if (remove) {
                q.posted.pop_front();
            }
            lock.unlock();
            Msg m = entry.msg;
            // Keyboard-style posts go to the queue's focused window when it still exists.
            // Otherwise they keep the window they were posted to.
            if (entry.toFocus) {
                std::lock_guard stateLock(GetState().mutex);
                if (FindLocked(q.focus)) {
                    m.hwnd = ToHwnd(q.focus);
                }
            }
            // A message for a destroyed window is dropped rather than returned. After a peek, it
            // is removed explicitly because it was left in the queue.
            if (m.hwnd && !IsWindow(m.hwnd)) {
                if (!remove) {
                    DropPeekedMessage(q, entry.msg);
                }
                return Step::Again;
            }
            msg = m;
            if (remove) {
                // Only removal updates the position that GetMessagePos reports.
                q.lastMessagePos = m.pt;
            }
            return Step::Message;
        }

        // WM_QUIT comes once everything posted before and after it has been taken.
        Step TakeQuit(ThreadQueue& q, std::unique_lock<std::mutex>&, Msg& msg, bool remove)
        {
            // Quit sits after posted messages in the step order, so it waits for the posted queue
            // to drain. A peek leaves the flag set, and the same WM_QUIT is seen again.
            if (!q.quitPosted) {
                return Step::Next;
            }
            if (remove) {
                q.quitPosted = false;
            }
            msg = Msg {};
            msg.message = WM_QUIT;
            msg.wParam = static_cast<WParam>(q.quitCode);
            msg.time = NowMs();
            return Step::Quit;
        }

        // WM_PAINT for the first window with an update region. With nothing
        // left to paint, what painting drew goes to the screen before timers run.
        Step TakePaint(ThreadQueue& q, std::unique_lock<std::mutex>& lock, Msg& msg, bool)
        {
            const bool paintHint = q.paintHint;
            // FindWindowToPaint and PresentPending run unlocked. When they find nothing, the step
            // relocks before returning Next, as the step contract requires.
            lock.unlock();
            uint32_t id = 0;
            if (paintHint && FindWindowToPaint(q, id)) {
                msg = Msg {};
                msg.hwnd = ToHwnd(id);
                msg.message = WM_PAINT;
                msg.time = NowMs();
                return Step::Message;
            }
            PresentPending(q);
            lock.lock();
            if (HasWork(q)) {
                return Step::Again; // something arrived while painting
            }
            return Step::Next;
        }

        // The timer due first; taking it schedules its next period.
        Step TakeTimer(ThreadQueue& q, std::unique_lock<std::mutex>&, Msg& msg, bool remove)
        {
            // Picks the overdue timer with the earliest due time. On a tie, the first in the
            // vector wins, because the comparison is strict.
            auto now = Clock::now();
            Timer* next = nullptr;
            for (auto& t : q.timers) {
                if (t.due <= now && (!next || t.due < next->due)) {
                    next = &t;
                }
            }
            if (!next) {
                return Step::Next;
            }
            msg = Msg {};
            msg.hwnd = next->window ? ToHwnd(next->window) : nullptr;
            msg.message = WM_TIMER;
            msg.wParam = next->id;
            msg.time = NowMs();
            if (remove) {
                // The next due time counts from now, not from the old due time, so missed periods
                // do not pile up. For example, with a period of 100, a timer due at 1000 and taken
                // at 1250 is next due at 1350, and it fires once rather than three times.
                next->due = now + std::chrono::milliseconds(next->periodMs);
            }
            return Step::Message;
        }

        // The order in which a thread's work is taken.
        constexpr FetchStep FETCH_STEPS[] = { ServeSent, TakePosted, TakeQuit, TakePaint, TakeTimer };

        // One pass over the queue in priority order. Sent messages and window-system
        // tasks are handled here and never returned.
        Fetch FetchOnce(const std::shared_ptr<ThreadQueue>& q, Msg& msg, bool remove)
        {
            // A fresh lock is taken on each pass. Steps that answered Again may have released it,
            // and the unique_lock destructor handles either state.
            while (true) {
                std::unique_lock lock(q->mutex);
                Step found = Step::Next;
                for (FetchStep step : FETCH_STEPS) {
                    found = step(*q, lock, msg, remove);
                    if (found != Step::Next) {
                        break;
                    }
                }
                switch (found) {
                case Step::Again:
                    continue;
                case Step::Message:
                    return Fetch::Message;
                case Step::Quit:
                    return Fetch::Quit;
                case Step::Next:
                    return Fetch::Nothing;
                }
            }
        }

        void WaitForWork(const std::shared_ptr<ThreadQueue>& q)
        {
            std::unique_lock lock(q->mutex);
            // Ready work means no sleep. Otherwise the thread sleeps until notified, or until the
            // earliest timer is due. A due time already past returns at once, and a spurious wake
            // only makes the caller fetch again.
            if (HasWork(*q)) {
                return;
            }
            auto earliest = Clock::time_point::max();
            for (auto& t : q->timers) {
                earliest = std::min(earliest, t.due);
            }
            if (earliest == Clock::time_point::max()) {
                q->wake.wait(lock);
            } else {
                q->wake.wait_until(lock, earliest);
            }
        }

        // Once the outermost loop has taken WM_QUIT, nothing will handle sends again
        // unless the thread pumps anew; waiting senders are answered 0 now instead of
        // hanging (for example a worker sending to the main window during shutdown).
        void CloseToSends(const std::shared_ptr<ThreadQueue>& q)
        {
            // Refusal starts at once: later send attempts see acceptsSends false and return
            // WINDOW_ERR_GONE.
            std::deque<std::shared_ptr<SentMessage>> pending;
            {
                std::lock_guard lock(q->mutex);
                q->acceptsSends = false;
                pending.swap(q->sent);
            }
            for (auto& sm : pending) {
                Complete(sm, 0);
            }
        }

        void EnterPump(const std::shared_ptr<ThreadQueue>& q)
        {
            std::lock_guard lock(q->mutex);
            // Pumping again reopens the queue to sends after CloseToSends closed it.
            q->acceptsSends = true;
        }

        // Recursive because EnsureStarted holds this mutex while InitializeWindowSystem locks it
        // again.
        std::recursive_mutex g_startMutex;
        bool g_started = false;

    } // namespace

    std::shared_ptr<ThreadQueue> CurrentQueue()
    {
        // No lock is needed here: t_queue is per thread, and the queue is created the first time
        // this thread asks for it.
        if (!t_queue.queue) {
            auto q = std::make_shared<ThreadQueue>();
            q->threadId = std::this_thread::get_id();
            t_queue.queue = q;
        }
        return t_queue.queue;
    }

    int PostToQueue(const std::shared_ptr<ThreadQueue>& queue, const Msg& msg, bool toFocus)
    {
        assert(!IsWindowSystemMessage(msg.message) && "the window system's own messages go through PostTask");
        std::lock_guard lock(queue->mutex);
        if (!queue->alive) {
            return WINDOW_ERR_GONE;
        }
        // The notify wakes the owning thread, whether it sleeps in WaitForWork or in WaitForReply.
        queue->posted.push_back(PostedMessage { msg, toFocus });
        queue->wake.notify_all();
        return WINDOW_OK;
    }

    int PostTask(Hwnd hwnd, std::function<void()> task)
    {
        auto w = Find(hwnd);
        if (!w) {
            return WINDOW_ERR_INVALID;
        }
        std::lock_guard lock(w->queue->mutex);
        if (!w->queue->alive) {
            return WINDOW_ERR_GONE;
        }
        Msg m;
        m.hwnd = hwnd;
        m.message = WM_OW_TASK;
        m.time = NowMs();
        w->queue->posted.push_back(PostedMessage { m, false });
        w->queue->tasks.push_back(std::move(task));
        w->queue->wake.notify_all();
        return WINDOW_OK;
    }

    int RunOnWindowThread(Hwnd hwnd, std::function<void()> task, uint32_t timeoutMs)
    {
        auto w = Find(hwnd);
        if (!w) {
            return WINDOW_ERR_INVALID;
        }
        // On the window's own thread the task runs directly, and the timeout does not apply.
        if (w->queue->threadId == std::this_thread::get_id()) {
            task();
            return WINDOW_OK;
        }
        auto me = CurrentQueue();
        auto sm = std::make_shared<SentMessage>();
        sm->msg.hwnd = hwnd;
        sm->task = std::move(task);
        sm->sender = me;
        {
            std::lock_guard lock(w->queue->mutex);
            // Refused once the target queue is retired or closed to sends, rather than queued
            // where nothing would answer it.
            if (!w->queue->alive || !w->queue->acceptsSends) {
                return WINDOW_ERR_GONE;
            }
            w->queue->sent.push_back(sm);
            w->queue->wake.notify_all();
        }
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!WaitForReply(*me, sm, &deadline)) {
            // Withdraw it if it has not started; the task owns what it captured.
            std::lock_guard lock(w->queue->mutex);
            // Erasing withdraws the request only if it is still queued. If the target already took
            // it, the task may still run after this returns WINDOW_ERR_TIMEOUT.
            std::erase(w->queue->sent, sm);
            return WINDOW_ERR_TIMEOUT;
        }
        return WINDOW_OK;
    }

    void EnsureStarted()
    {
        std::lock_guard lock(g_startMutex);
        if (g_started) {
            return;
        }
        InitializeWindowSystem(nullptr);
    }

} // namespace detail

using namespace detail;

int InitializeWindowSystem(std::unique_ptr<display::Backend> backend)
{
    std::lock_guard lock(g_startMutex);
    // Only the first call starts the system. g_started is never reset, so a call after
    // ShutdownWindowSystem also returns WINDOW_ERR_EXISTS.
    if (g_started) {
        return WINDOW_ERR_EXISTS;
    }
    g_started = true;
    if (!backend) {
        backend = display::CreateBackend();
    }
    auto& st = GetState();
    {
        std::lock_guard stateLock(st.mutex);
        // The backend is published under the state mutex before the input handler and classes are
        // installed.
        st.backend = std::move(backend);
        st.started = true;
    }
    InstallInputHandler(*st.backend);
    RegisterBuiltInClasses();
    StartAutomationFromEnvironment();
    return WINDOW_OK;
}

void ShutdownWindowSystem()
{
    StopAutomation();
    auto& st = GetState();
    display::Backend* backend = nullptr;
    {
        std::lock_guard lock(st.mutex);
        // Repeated calls return here, so the backend is shut down only once. The backend pointer
        // is read under the lock, but it is used outside it.
        if (st.shutDown) {
            return;
        }
        st.shutDown = true;
        backend = st.backend.get();
    }
    if (backend) {
        backend->SetInputHandler(nullptr);
        backend->Shutdown();
    }
}

display::Backend& GetBackend()
{
    // Starts the window system on first use, with the default backend.
    EnsureStarted();
    return *GetState().backend;
}

LResult SendMessage(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    LResult result = 0;
    // UINT32_MAX means wait without a deadline. Any failure leaves the result at 0, because
    // SendWithData clears it first.
    SendMessageTimeout(hwnd, message, wParam, lParam, UINT32_MAX, &result);
    return result;
}

namespace {

    // A send with its data: `owned`, when given, is what lParam points at and
    // stays with the message until the handler has returned.
    int SendWithData(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam, std::shared_ptr<void> owned,
        uint32_t timeoutMs, LResult* result);

} // namespace

int SendMessageTimeout(
    Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam, uint32_t timeoutMs, LResult* result)
{
    return SendWithData(hwnd, message, wParam, lParam, nullptr, timeoutMs, result);
}

int SendOwnedMessageTimeout(Hwnd hwnd, uint32_t message, WParam wParam, std::shared_ptr<void> data,
    uint32_t timeoutMs, LResult* result)
{
    // lParam points into data, and data is kept alive in the SentMessage. Anything holding that
    // message keeps the pointer valid.
    auto lParam = reinterpret_cast<LParam>(data.get());
    return SendWithData(hwnd, message, wParam, lParam, std::move(data), timeoutMs, result);
}

namespace {

    int SendWithData(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam, std::shared_ptr<void> owned,
        uint32_t timeoutMs, LResult* result)
    {
        // The result is cleared first, so every failure path reports 0.
        if (result) {
            *result = 0;
        }
        auto w = Find(hwnd);
        if (!w) {
            return WINDOW_ERR_INVALID;
        }
        // On the window's own thread the procedure is called directly, and the timeout is ignored.
        if (w->queue->threadId == std::this_thread::get_id()) {
            LResult r = CallProc(hwnd, message, wParam, lParam);
            if (result) {
                *result = r;
            }
            return WINDOW_OK;
        }
        auto me = CurrentQueue();
        auto sm = std::make_shared<SentMessage>();
        sm->msg.hwnd = hwnd;
        sm->msg.message = message;
        sm->msg.wParam = wParam;
        sm->msg.lParam = lParam;
        sm->msg.time = NowMs();
        sm->sender = me;
        sm->owned = std::move(owned);
        {
            std::lock_guard lock(w->queue->mutex);
            if (!w->queue->alive || !w->queue->acceptsSends) {
                return WINDOW_ERR_GONE;
            }
            w->queue->sent.push_back(sm);
            w->queue->wake.notify_all();
        }
        bool answered = false;
        if (timeoutMs == UINT32_MAX) {
            answered = WaitForReply(*me, sm, nullptr);
        } else {
            auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            answered = WaitForReply(*me, sm, &deadline);
        }
        if (!answered) {
            std::lock_guard lock(w->queue->mutex);
            std::erase(w->queue->sent, sm);
            return WINDOW_ERR_TIMEOUT;
        }
        if (result) {
            // The result is read under the sender's own mutex, because Complete wrote it under
            // that same lock.
            std::lock_guard lock(me->mutex);
            *result = sm->result;
        }
        return WINDOW_OK;
    }

} // namespace

int PostMessage(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    // The window system's own messages are rejected here with an error, rather than reaching the
    // assert in PostToQueue.
    if (IsWindowSystemMessage(message)) {
        return WINDOW_ERR_RESERVED;
    }
    Msg m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowMs();
    GetCursorPos(m.pt);
    // A null window posts a thread message to the caller's own queue.
    if (!hwnd) {
        return PostToQueue(CurrentQueue(), m);
    }
    auto w = Find(hwnd);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    return PostToQueue(w->queue, m);
}

void PostQuitMessage(int exitCode)
{
    auto q = CurrentQueue();
    std::lock_guard lock(q->mutex);
    // Quit is a flag, not a queued entry. Several calls yield one WM_QUIT carrying the last exit
    // code.
    q->quitPosted = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
}

int GetMessage(Msg& msg)
{
    EnsureStarted();
    auto q = CurrentQueue();
    EnterPump(q);
    while (true) {
        Fetch f = FetchOnce(q, msg, true);
        if (f == Fetch::Message) {
            return 1;
        }
        if (f == Fetch::Quit) {
            // Sends are closed only when loopDepth is zero. A nested loop that ends with WM_QUIT
            // keeps serving them.
            if (q->loopDepth == 0) {
                CloseToSends(q);
            }
            return 0;
        }
        // After waiting, the loop fetches again; a wake-up that brings nothing just sleeps once
        // more.
        WaitForWork(q);
    }
}

bool PeekMessage(Msg& msg, uint32_t removeFlags)
{
    EnsureStarted();
    auto q = CurrentQueue();
    EnterPump(q);
    // Even without PM_REMOVE, sends and tasks are handled. WM_QUIT also counts as something found.
    return FetchOnce(q, msg, (removeFlags & PM_REMOVE) != 0) != Fetch::Nothing;
}

void ServeSentMessages()
{
    // This never creates a queue. A thread that has none has nothing to serve.
    const std::shared_ptr<ThreadQueue>& q = t_queue.queue;
    if (!q) {
        return;
    }
    while (true) {
        std::unique_lock lock(q->mutex);
        if (q->sent.empty()) {
            return;
        }
        auto sm = q->sent.front();
        q->sent.pop_front();
        lock.unlock();
        HandleSent(*q, sm);
    }
}

void WaitMessage()
{
    auto q = CurrentQueue();
    EnterPump(q);
    Msg msg;
    // The peek handles sends and tasks, and returns at once when anything else is ready, without
    // removing it.
    if (FetchOnce(q, msg, false) != Fetch::Nothing) {
        return;
    }
    WaitForWork(q);
}

bool TranslateMessage(const Msg& msg)
{
    // Nothing is generated here. The result only tells whether the message is a key-down.
    return msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
}

LResult DispatchMessage(const Msg& msg)
{
    // Thread messages, WM_QUIT and windows owned by other threads are not dispatched, and they
    // answer 0.
    if (!msg.hwnd || msg.message == WM_QUIT) {
        return 0;
    }
    auto w = Find(msg.hwnd);
    if (!w || w->queue->threadId != std::this_thread::get_id()) {
        return 0;
    }
    if (msg.message == WM_PAINT) {
        w->beganPaint = false;
        LResult r = CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        // A procedure that ignores WM_PAINT would get it again at once for ever.
        if (!w->beganPaint) {
            ValidateRect(msg.hwnd, nullptr);
        }
        return r;
    }
    return CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LResult CallWindowProc(WndProc proc, Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    // A null procedure falls back to DefWindowProc.
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

Point GetMessagePos()
{
    return CurrentQueue()->lastMessagePos;
}

bool InSendMessage()
{
    return CurrentQueue()->sendDepth > 0;
}

uintptr_t SetTimer(Hwnd hwnd, uintptr_t id, uint32_t periodMs)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w) {
            return 0;
        }
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    // Timers for a window go to that window's queue, possibly another thread's. Periods below 1 ms
    // become 1.
    periodMs = std::max<uint32_t>(periodMs, 1);
    std::lock_guard lock(q->mutex);
    uint32_t window = HandleValue(hwnd);
    auto due = Clock::now() + std::chrono::milliseconds(periodMs);
    for (auto& t : q->timers) {
        // Timers are keyed by the handle's value together with the id. Setting the same pair again
        // restarts it with the new period instead of adding a second timer.
        if (t.window == window && t.id == id) {
            t.periodMs = periodMs;
            t.due = due;
            q->wake.notify_all();
            return id;
        }
    }
    q->timers.push_back(Timer { window, id, periodMs, due });
    q->wake.notify_all();
    return id == 0 && !hwnd ? 0 : id;
}

int KillTimer(Hwnd hwnd, uintptr_t id)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w) {
            return WINDOW_ERR_INVALID;
        }
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    std::lock_guard lock(q->mutex);
    uint32_t window = HandleValue(hwnd);
    auto before = q->timers.size();
    std::erase_if(q->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // Reports WINDOW_ERR_INVALID when no timer matched the window and id.
    return q->timers.size() != before ? WINDOW_OK : WINDOW_ERR_INVALID;
}

} // namespace platform::window
