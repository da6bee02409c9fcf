// The preferences dialog.
#include "agent/ui/lobby_commands.h"

namespace agent::ui {

void ShowPreferencesDialog()
{
}

} // namespace agent::ui
