// What each automation request does. Requests act as a user would: clicks and
// keys go through the display backend's input path (automation_input.cpp);
// what only a window's own thread may read (list rows, menu items) is read on
// that thread, with a time limit so a busy program answers "not responding"
// instead of hanging the client. This file holds the commands that give no
// input of a hand (minimising, snapshots, waits, descriptions) and the answer
// to every request.
#include "platform/base/base64.h"
#include "platform/window/automation.h"
#include "platform/window/automation_internal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform::window {

namespace {

    using namespace detail;
    using namespace automation;

    // Guards g_noticeProvider, which SetNoticeProvider may replace from any thread while requests
    // read it.
    std::mutex g_noticeMutex;
    std::function<std::string()> g_noticeProvider;

    // What the desktop's minimise button and taskbar entry do: the window
    // hears of it as the user's system command.
    void DoMinimise(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail)
    {
        // Minimise and Restore both act on the target's top-level window.
        uint32_t target = Resolve(r.target, fail.error);
        if (!target) {
            return;
        }
        uint32_t top = TopOf(target);
        WindowFacts f;
        // A hidden window has no minimise button or taskbar entry to use, so it is refused.
        if (!Facts(top, f) || !f.visible) {
            fail.error = "not clickable";
            return;
        }
        const bool minimise = r.command == AutomationCommand::Minimise;
        display::InputEvent e;
        e.window = top;
        e.kind = minimise ? display::InputKind::Minimised : display::InputKind::Restored;
        Inject(e);
        // The answer is read only after the window's thread has handled the event, so `minimised`
        // reports the outcome.
        if (!Settle(top)) {
            fail.error = "not responding";
            return;
        }
        const bool iconic = IsIconic(ToHwnd(top));
        o.Field("minimised", iconic);
        // Example: Minimise on a window that stays open answers minimised=false with "not
        // minimisable". Restore on a window that is still iconic answers "still minimised".
        if (iconic != minimise) {
            fail.error = minimise ? "not minimisable" : "still minimised";
        }
    }

    void DoSnap(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail)
    {
        display::Image image;
        // With `screen` set, the whole screen is captured and no target is needed.
        if (r.screen) {
            image = GetBackend().CaptureScreen();
        } else {
            uint32_t target = Resolve(r.target, fail.error);
            if (!target) {
                return;
            }
            uint32_t top = TopOf(target);
            Hwnd hwnd = ToHwnd(top);
            // Whatever waits to be painted is painted first.
            if (RunOnWindowThread(
                    hwnd, [hwnd] { PaintTreeNow(hwnd); }, THREAD_TIMEOUT_MS)
                == WINDOW_ERR_TIMEOUT) {
                fail.error = "not responding";
                return;
            }
            image = GetBackend().CaptureWindow(top);
        }
        // An empty capture is answered as a missing window.
        if (image.IsEmpty()) {
            fail.error = "no such window";
            return;
        }
        std::vector<uint8_t> png = display::EncodePng(image);
        if (png.empty()) {
            fail.error = "cannot encode";
            return;
        }
        // The pixels go back as a PNG in base64 text, so the image fits on one JSON answer line.
        o.Field("width", image.width)
            .Field("height", image.height)
            .Field("png", platform::base::EncodeBase64(png));
    }

    std::string NoticeText(bool& available)
    {
        // The provider is copied under the lock and called after the lock is released. A slow
        // provider then does not hold up SetNoticeProvider, and a provider that calls
        // SetNoticeProvider does not deadlock on this mutex.
        std::function<std::string()> provider;
        {
            std::lock_guard lock(g_noticeMutex);
            provider = g_noticeProvider;
        }
        available = static_cast<bool>(provider);
        return provider ? provider() : std::string();
    }

    // Checks the wait condition once. `handle` is set only for Window, and `fail.error` is set
    // only when the condition can never hold.
    bool WaitHolds(const AutomationRequest& r, uint32_t& handle, Failure& fail)
    {
        switch (r.waitFor) {
        case WaitCondition::Window:
            // A target given by handle must be visible. A target given any other way is searched
            // for among the top-level windows.
            handle = r.target.window ? (IsWindowVisible(ToHwnd(*r.target.window)) ? *r.target.window : 0)
                                     : FindTopLevel(r.target);
            return handle != 0;
        case WaitCondition::Gone:
            if (r.target.window) {
                return !IsWindowVisible(ToHwnd(*r.target.window));
            }
            // Gone is the inverse of the Window test for the same target.
            return FindTopLevel(r.target) == 0;
        case WaitCondition::Text: {
            std::string ignored;
            // A missing target is not an error here, so a wait can go on until the control
            // appears.
            uint32_t target = Resolve(r.target, ignored);
            if (!target) {
                return false;
            }
            WindowFacts f;
            if (!Facts(target, f)) {
                return false;
            }
            // Text matches exactly unless `contains` is true. Waiting for "Sav" holds against
            // "Saved" only with contains.
            return r.contains.value_or(false) ? f.text.find(r.text) != std::string::npos : f.text == r.text;
        }
        case WaitCondition::Notice: {
            bool available = false;
            std::string line = NoticeText(available);
            if (!available) {
                fail.error = "no notice provider";
                return false;
            }
            // Notices default the other way and match part of the line. "joined" holds for the
            // line "user joined" unless contains is false.
            return r.contains.value_or(true) ? line.find(r.text) != std::string::npos : line == r.text;
        }
        case WaitCondition::Idle:
            return true;
        }
        return false;
    }

    void DoWait(
        const AutomationRequest& r, json::ObjectWriter& o, Failure& fail, const std::atomic<bool>* stop)
    {
        auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                                            .count());
        };
        // Idle has no polling loop. It waits once for the target's window thread to catch up, for
        // up to THREAD_TIMEOUT_MS rather than r.timeoutMs.
        if (r.waitFor == WaitCondition::Idle) {
            std::string error;
            uint32_t target = Resolve(r.target, error);
            if (!target) {
                fail.error = error;
                return;
            }
            if (!Settle(TopOf(target))) {
                fail.error = "timed out";
            }
            o.Field("waited_ms", elapsed());
            return;
        }
        while (true) {
            uint32_t handle = 0;
            if (WaitHolds(r, handle, fail)) {
                o.Field("waited_ms", elapsed());
                if (handle) {
                    o.Field("handle", handle);
                }
                return;
            }
            // A condition that can never hold, such as having no notice provider, ends the wait at
            // once instead of running to the timeout.
            if (!fail.error.empty()) {
                return;
            }
            // The condition is checked before the timeout is tested, so a timeout of 0 still makes
            // one check. A raised `stop` ends the wait early as a timeout.
            if (elapsed() >= static_cast<int64_t>(r.timeoutMs) || (stop && stop->load())) {
                fail.error = "timed out";
                o.Field("waited_ms", elapsed());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The description of every top-level window: all of them without their
    // children (`list`), or the visible ones with theirs (`tree`).
    std::string DescribeTopLevels(bool tree)
    {
        std::string out;
        json::ArrayWriter a(out);
        for (uint32_t id : TopLevels()) {
            // In `tree`, hidden top-level windows are left out. In `list`, windows that vanished
            // after TopLevels was read are dropped, because Describe gives "null" for them.
            if (tree && IsWindowVisible(ToHwnd(id))) {
                a.Raw(Describe(id, true));
            } else if (!tree) {
                if (std::string d = Describe(id, false); d != "null") {
                    a.Raw(d);
                }
            }
        }
        a.End();
        return out;
    }

    void DoTree(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail)
    {
        // With no target, the answer is every visible top-level window with its children, under
        // `windows`. With a target, it is that window's subtree, under `window`.
        if (!HasTarget(r.target)) {
            o.Raw("windows", DescribeTopLevels(true));
            return;
        }
        if (uint32_t target = Resolve(r.target, fail.error)) {
            o.Raw("window", Describe(target, true));
        }
    }

    void DoText(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail)
    {
        uint32_t target = Resolve(r.target, fail.error);
        WindowFacts f;
        // An unresolved or vanished target answers without `text`. Only the unresolved case sets
        // an error, through Resolve.
        if (target && Facts(target, f)) {
            o.Field("text", f.text);
        }
    }

    void DoNotices(json::ObjectWriter& o, Failure& fail)
    {
        bool available = false;
        std::string text = NoticeText(available);
        if (!available) {
            fail.error = "no notice provider";
        } else {
            o.Field("text", text);
        }
    }

    // Carries out a checked request; the answer's own fields go to `o`.
    void Act(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail, const std::atomic<bool>* stop)
    {
        // Each command writes its own fields. The input commands add none and report only through
        // `fail`.
        switch (r.command) {
        case AutomationCommand::Ping:
            o.Field("pid", static_cast<int64_t>(::getpid()));
            break;
        case AutomationCommand::List:
            o.Raw("windows", DescribeTopLevels(false));
            break;
        case AutomationCommand::Tree:
            DoTree(r, o, fail);
            break;
        case AutomationCommand::Text:
            DoText(r, o, fail);
            break;
        case AutomationCommand::Click:
        case AutomationCommand::DoubleClick:
            DoClick(r, fail);
            break;
        case AutomationCommand::Select:
            DoSelect(r, fail);
            break;
        case AutomationCommand::Type:
            DoType(r, fail);
            break;
        case AutomationCommand::Key:
            DoKey(r, fail);
            break;
        case AutomationCommand::Notices:
            DoNotices(o, fail);
            break;
        case AutomationCommand::Snap:
            DoSnap(r, o, fail);
            break;
        case AutomationCommand::Wait:
            DoWait(r, o, fail, stop);
            break;
        case AutomationCommand::Drag:
            DoDrag(r, fail);
            break;
        case AutomationCommand::Minimise:
        case AutomationCommand::Restore:
            DoMinimise(r, o, fail);
            break;
        }
    }

} // namespace

// An empty function removes the provider. After that, notice waits and `notices` fail with "no
// notice provider".
void SetNoticeProvider(std::function<std::string()> provider)
{
    std::lock_guard lock(g_noticeMutex);
    g_noticeProvider = std::move(provider);
}

std::string HandleAutomationRequestWithStop(std::string_view line, const std::atomic<bool>* stop)
{
    AutomationRequest r;
    std::string error;
    std::string out;
    json::ObjectWriter o(out);
    // A request that does not parse is answered with ok=false and the parser's error. Nothing is
    // carried out and no seq is echoed.
    if (ParseAutomationRequest(line, r, error) != 0) {
        o.Field("ok", false).Field("error", error);
        o.End();
        return out;
    }
    // The answer's own fields are built first, so "ok" can go first in the
    // answer with them after it.
    std::string body;
    json::ObjectWriter b(body);
    Failure fail;
    EnsureStarted();
    Act(r, b, fail, stop);
    b.End();
    o.Field("ok", fail.error.empty());
    if (!fail.error.empty()) {
        o.Field("error", fail.error);
    }
    // The request's seq, if given, is echoed so a client can pair answers with requests.
    if (r.seq) {
        o.Field("seq", *r.seq);
    }
    // Splice the body's fields (without its braces) after ours.
    if (body.size() > 2) {
        out += ",";
        out.append(body, 1, body.size() - 2);
    }
    // `o` is closed here by hand rather than by End, because the spliced fields have to come
    // before the closing brace.
    out += "}";
    return out;
}

std::string HandleAutomationRequest(std::string_view line)
{
    // Without a stop flag, a wait runs only until its own timeout.
    return HandleAutomationRequestWithStop(line, nullptr);
}

} // namespace platform::window
