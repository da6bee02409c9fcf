// The partners' hands and eyes on their agents.
#include "app/partners/agent_control.h"

#include "protocol/interface_block/block_layout.h"
#include "app/ctl/client.h"

#include <chrono>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace partners {

namespace {

    // What a request may take beyond its own wait, in ms: the agent gives up
    // on a busy window after 5 s and says so.
    constexpr int ANSWER_MARGIN_MS = 7000;

} // namespace

// No connection is made here; the first Request makes it.
AgentControl::AgentControl(std::string socketPath)
    : m_socketPath(std::move(socketPath))
{
}

AgentControl::~AgentControl() = default;

std::optional<JsonValue> AgentControl::Request(
    const std::string& cmd, const std::function<void(JsonObjectWriter&)>& fill, int waitMs)
{
    // The one deadline bounds both a fresh connect and the exchange. For example, a waitMs of 3000
    // gives the request 10 s in all.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs + ANSWER_MARGIN_MS);
    std::string error;
    // The client is kept only after it connects, so a failed connect leaves m_client empty and the
    // next Request tries again.
    if (!m_client) {
        auto client = std::make_unique<ctl::Client>();
        if (client->Connect(m_socketPath, deadline, error) != ctl::ClientError::None)
            return std::nullopt;
        m_client = std::move(client);
    }
    std::string request;
    {
        // The writer lives in its own block and is finished with End before `request` is sent.
        JsonObjectWriter writer(request);
        writer.Field("cmd", cmd);
        if (fill)
            fill(writer);
        writer.End();
    }
    std::string line;
    // After a failed exchange the client is dropped, so the next Request connects afresh rather
    // than reuse a socket that may be half-read.
    if (m_client->Exchange(request, deadline, line, error) != ctl::ClientError::None) {
        m_client.reset();
        return std::nullopt;
    }
    JsonValue answer;
    // An answer that arrived but is not ok also gives nothing, but the connection is kept.
    if (platform::base::ParseJson(line, answer, error) != 0 || !answer.IsObject()
        || !answer.BoolOr("ok", false))
        return std::nullopt;
    return answer;
}

bool AgentControl::Click(const std::string& title, int control)
{
    return Request("click", [&](JsonObjectWriter& w) {
        w.Field("title", title).Field("control", control);
    }).has_value();
}

bool AgentControl::ClickWindow(long long handle, int control)
{
    return Request("click", [&](JsonObjectWriter& w) {
        // The handle is passed as int64_t to match the writer's integer field.
        w.Field("window", static_cast<int64_t>(handle)).Field("control", control);
    }).has_value();
}

bool AgentControl::Type(long long handle, int control, const std::string& text)
{
    return Request("type", [&](JsonObjectWriter& w) {
        w.Field("window", static_cast<int64_t>(handle)).Field("control", control).Field("text", text);
    }).has_value();
}

bool AgentControl::Select(const std::string& title, int control, int row, bool twice)
{
    return Request("select", [&](JsonObjectWriter& w) {
        w.Field("title", title).Field("control", control).Field("row", row).Field("double", twice);
    }).has_value();
}

bool AgentControl::WaitWindow(const std::string& title, int ms)
{
    // Here `ms` is also passed as waitMs, so the deadline stretches to cover the agent's own wait
    // plus the margin.
    return Request(
        "wait",
        [&](JsonObjectWriter& w) { w.Field("for", "window").Field("title", title).Field("timeout_ms", ms); },
        ms)
        .has_value();
}

std::vector<WindowInfo> AgentControl::Windows()
{
    std::vector<WindowInfo> windows;
    auto answer = Request("list");
    const JsonValue* list = answer ? answer->Find("windows") : nullptr;
    if (!list || !list->IsArray())
        return windows;
    for (const JsonValue& w : list->array) {
        // A window whose "visible" member is missing counts as hidden. Each kept entry is marked
        // visible. A missing handle reads as 0.
        if (!w.BoolOr("visible", false))
            continue;
        windows.push_back({ static_cast<long long>(w.NumberOr("handle", 0)), w.StringOr("class", ""),
            w.StringOr("text", ""), true });
    }
    return windows;
}

std::optional<JsonValue> AgentControl::Tree(long long handle)
{
    auto answer
        = Request("tree", [&](JsonObjectWriter& w) { w.Field("window", static_cast<int64_t>(handle)); });
    // The answer is checked for "window" before it is copied out, since an ok answer may still
    // lack it.
    if (!answer || !answer->Find("window"))
        return std::nullopt;
    return *answer->Find("window");
}

std::optional<JsonValue> AgentControl::TreeByTitle(const std::string& title)
{
    auto answer = Request("tree", [&](JsonObjectWriter& w) { w.Field("title", title); });
    if (!answer || !answer->Find("window"))
        return std::nullopt;
    return *answer->Find("window");
}

std::string AgentControl::Text(long long handle, int control)
{
    auto answer = Request("text", [&](JsonObjectWriter& w) {
        w.Field("window", static_cast<int64_t>(handle)).Field("control", control);
    });
    // A failed request and an empty control both give an empty string.
    return answer ? answer->StringOr("text", "") : std::string();
}

// Searches depth first, testing each child before its descendants; the window itself is never
// matched. A child without an "id" reads as -1, so searching for -1 finds the first such child.
const JsonValue* FindControl(const JsonValue& window, int id)
{
    const JsonValue* children = window.Find("children");
    if (!children || !children->IsArray())
        return nullptr;
    for (const JsonValue& child : children->array) {
        if (static_cast<int>(child.NumberOr("id", -1)) == id)
            return &child;
        if (const JsonValue* found = FindControl(child, id))
            return found;
    }
    return nullptr;
}

std::vector<std::string> RowTexts(const JsonValue* list)
{
    std::vector<std::string> rows;
    // A null list or one without a "rows" array gives no rows. A row without "text" gives an empty
    // string.
    const JsonValue* found = list ? list->Find("rows") : nullptr;
    if (found && found->IsArray())
        for (const JsonValue& row : found->array)
            rows.push_back(row.StringOr("text", ""));
    return rows;
}

std::optional<uint32_t> ReadInterfaceFlags(const std::string& ns)
{
    // For example, namespace "p1" gives "/p1." followed by the block name.
    std::string name = "/" + ns + "." + agent::core::INTERFACE_BLOCK_NAME;
    int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // A block still being made may be shorter than its layout for a moment.
    struct stat info { };
    if (::fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < agent::core::INTERFACE_BLOCK_SIZE) {
        ::close(fd);
        return std::nullopt;
    }
    // The mapping stays valid after the descriptor is closed, so the descriptor is closed at once,
    // whether or not the mapping worked.
    void* map = ::mmap(nullptr, agent::core::INTERFACE_BLOCK_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return std::nullopt;
    // The flag word is written atomically by the agent and the game.
    uint32_t flags = __atomic_load_n(static_cast<const uint32_t*>(map), __ATOMIC_ACQUIRE);
    ::munmap(map, agent::core::INTERFACE_BLOCK_SIZE);
    // The flag word is the block's first 32 bits.
    return flags;
}

} // namespace partners
