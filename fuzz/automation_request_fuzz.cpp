// Fuzzes the automation protocol's request reader: any line a client sends
// must be parsed or refused without reading out of bounds, and a parsed
// request must hold only checked values. Strings that survive parsing must
// also survive the writer and read back the same.
#include "platform/window/automation_json.h"
#include "platform/window/automation_request.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::window;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    AutomationRequest request;
    std::string error;
    if (ParseAutomationRequest(line, request, error) == 0) {
        if (request.timeoutMs > AUTOMATION_MAX_WAIT_MS) {
            std::abort();
        }
        if (request.command == AutomationCommand::Select && request.row < 0) {
            std::abort();
        }
        if (request.command == AutomationCommand::Key && request.virtualKey == 0) {
            std::abort();
        }
        if (request.command == AutomationCommand::Drag
            && (!request.x || !request.y || request.steps < 1 || request.steps > AUTOMATION_MAX_DRAG_STEPS)) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    json::Value value;
    if (json::Parse(line, value, error) == 0 && value.type == json::Type::String) {
        std::string written;
        json::AppendString(written, value.string);
        json::Value again;
        if (json::Parse(written, again, error) != 0 || again.string != value.string) {
            std::abort();
        }
    }
    return 0;
}
