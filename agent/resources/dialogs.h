// The program's dialog templates, registered with the window system by their
// resource numbers. Captions and labels here are placeholders: each dialog sets
// its texts from the text files when it opens.
#pragma once

namespace agent::resources {

// The notice box: an OK button and a read-only multi-line edit field.
constexpr int DIALOG_NOTICE_BOX = 156;
constexpr int IDC_NOTICE_TEXT = 1178;

// Registers every dialog resource with the window system (idempotent).
void RegisterDialogResources();

} // namespace agent::resources
