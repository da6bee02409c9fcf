// The player filter panel.
#include "agent/ui/lobby_commands.h"

namespace agent::ui {

void ToggleFilterPanel(Hwnd)
{
}
Hwnd FilterPanel()
{
    return nullptr;
}

} // namespace agent::ui
