// Joins the invitation and duel windows to the duel link and the interface
// threads at start-up.
#include "agent/lobby_ui/invitation_windows.h"

#include "agent/state/interface_services.h"
#include "agent/window/wardling.h"
#include "agent/lobby/duel_link.h"
#include "agent/transport/network_threads.h"
#include "agent/lobby_ui/dialog_look.h"
#include "agent/lobby_ui/message_dialogs.h"
#include "platform/kernel/threads.h"

namespace agent::ui {

namespace detail {
    bool CloseWaiting(int result);
    bool WaitingOpen();
    void CloseForfeit(int result);
    void CommandCountdown(uint32_t command);
    void RaiseTauntBar();
} // namespace detail

namespace {
    // The dialogs below run on worker threads that go on with other work
    // once the dialog has ended.
    template <typename Result> Result Drained(Result result)
    {
        HandleQueuedMessages();
        return result;
    }
} // namespace

void StartTauntPrompt()
{
    (void)platform::kernel::StartBackgroundThread([] { agent::packet::Thread_Taunt(); });
}

void InstallInvitationWindows()
{
    // Only this module's members: the lobby window installs its own redraw.
    agent::lobby::UpdateDuelWindowHooks([](agent::lobby::DuelWindowHooks& hooks) {
        hooks.closeWaitingDialog = [](int result) { return detail::CloseWaiting(result); };
        hooks.waitingDialogOpen = [] { return detail::WaitingOpen(); };
        hooks.runWaitingDialog = [](const std::string& name) { return Drained(RunWaitingDialog(name)); };
        hooks.acceptDialogOpen = [] { return AcceptDeclineDialogOpen(); };
        hooks.closeAcceptDialog = [](int result) { CloseAcceptDeclineDialog(result); };
        hooks.runAcceptDialog = [](const std::string& name, const std::string& prompt) {
            return Drained(AcceptDeclineDialog(name, prompt));
        };
        hooks.raiseAcceptDialog = [] { RaiseAcceptDeclineDialog(); };
        hooks.runForfeitPrompt = [] { return Drained(RunForfeitPrompt()); };
        hooks.closeForfeitPrompt = [](int result) { detail::CloseForfeit(result); };
        hooks.commandCountdownDialog = [](uint32_t command) { detail::CommandCountdown(command); };
    });
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.runAutoConcedeDialog = [] {
            RunCountdownDialog();
            HandleQueuedMessages();
        };
        services.runTauntBar = [](std::string& text) { return Drained(RunTauntBar(text)); };
        services.raiseTauntBar = [] { detail::RaiseTauntBar(); };
        services.startTaunt = [] { StartTauntPrompt(); };
    });
}

} // namespace agent::ui
