#include "server/service_notify.h"

#include <systemd/sd-daemon.h>

namespace server {

// sd_notify's result only says whether a manager listened; the server runs
// the same either way, so it is not looked at.
void NotifyReady()
{
    (void)sd_notify(0, "READY=1\nSTATUS=Serving the lobby");
}

void NotifyReloading()
{
    (void)sd_notify(0, "RELOADING=1\nSTATUS=Reading the settings again");
}

void NotifyStopping()
{
    (void)sd_notify(0, "STOPPING=1\nSTATUS=Signing the players out");
}

} // namespace server
