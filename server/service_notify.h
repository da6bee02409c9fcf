// Telling the service manager (systemd, with Type=notify) how the server
// stands: ready once it listens, reloading while it reads its settings again,
// stopping once a shutdown has begun. Without a service manager (no
// NOTIFY_SOCKET in the environment) each call does nothing.
#pragma once

namespace server {

void NotifyReady();
void NotifyReloading();
void NotifyStopping();

} // namespace server
