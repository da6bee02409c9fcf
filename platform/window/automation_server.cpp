#include "platform/window/automation.h"

namespace platform::window {
int StartAutomationFromEnvironment()
{
    return 0;
}
int StartAutomation(std::string_view)
{
    return 1;
}
void StopAutomation()
{
}
std::string HandleAutomationRequest(std::string_view)
{
    return "{}";
}
}
