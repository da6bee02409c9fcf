// How the partners program sees and works a partner's agent: through the
// agent's automation socket, as a user's hands and eyes would (clicks,
// typing, reading windows), and through the flag word of its game interface
// block, which any game may read.
#pragma once

#include "platform/base/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ctl {
class Client;
}

namespace partners {

using platform::base::JsonObjectWriter;
using platform::base::JsonValue;

// One top-level window as `list` describes it.
struct WindowInfo {
    long long handle = 0;
    std::string className;
    std::string text;
    bool visible = false;
};

class AgentControl {
public:
    explicit AgentControl(std::string socketPath);
    ~AgentControl();
    AgentControl(const AgentControl&) = delete;
    AgentControl& operator=(const AgentControl&) = delete;

    // Sends the request `fill` writes (fields after "cmd") and returns the
    // answer when it came and says ok; nothing otherwise (the connection is
    // made again on the next request). `waitMs` is how long the request may
    // itself wait in the agent.
    std::optional<JsonValue> Request(
        const std::string& cmd, const std::function<void(JsonObjectWriter&)>& fill = nullptr, int waitMs = 0);

    // Shorthands; each true when the agent did it.
    bool Click(const std::string& title, int control);
    bool ClickWindow(long long handle, int control);
    bool Type(long long handle, int control, const std::string& text);
    bool Select(const std::string& title, int control, int row, bool twice);
    bool WaitWindow(const std::string& title, int ms);
    // The visible top-level windows.
    std::vector<WindowInfo> Windows();
    // The window with its controls (`tree`), or nothing.
    std::optional<JsonValue> Tree(long long handle);
    std::optional<JsonValue> TreeByTitle(const std::string& title);
    std::string Text(long long handle, int control);

private:
    std::string m_socketPath;
    std::unique_ptr<ctl::Client> m_client;
};

// The control `id` among the descendants of a `tree` description; null when absent.
[[nodiscard]] const JsonValue* FindControl(const JsonValue& window, int id);
// The texts of a list control's rows.
[[nodiscard]] std::vector<std::string> RowTexts(const JsonValue* list);

// The flag word of the interface block of namespace `ns`; nothing while the
// block does not exist.
[[nodiscard]] std::optional<uint32_t> ReadInterfaceFlags(const std::string& ns);

} // namespace partners
