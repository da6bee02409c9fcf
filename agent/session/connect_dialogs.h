// The two connection dialogs (TCP/IP host or join, serial line dial or
// answer) and the question asked when a session carries another protocol
// version. Each runs modally on the calling thread, which is the thread that
// makes the connection (the main thread).
#pragma once

#include "platform/window/window.h"

namespace agent::net {

// Dialog 122: CHOICE_TCPIP_HOST, CHOICE_TCPIP_JOIN, CHOICE_CANCEL, or
// CHOICE_NO_DIALOG when it could not be shown.
[[nodiscard]] int ChooseTcpIpConnection();
// Dialog 155: CHOICE_MODEM_DIAL, CHOICE_MODEM_ANSWER, CHOICE_CANCEL, or
// CHOICE_NO_DIALOG.
[[nodiscard]] int ChooseModemConnection();
// The Yes/No/Cancel box with `text` and `caption`; true only for Yes.
[[nodiscard]] bool AskToJoinForeignVersion(const char* text, const char* caption);

intptr_t ConnectDialogProc(platform::window::Hwnd dialog, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam);

} // namespace agent::net
