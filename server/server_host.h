// orbweave-server's running core: hosts the agents' session with
// platform/dplay, creates the server player, and feeds the lobby logic from
// one thread with what arrives: the server player's messages and the
// session's system messages, the relay guard's reports, and admin commands
// posted from other threads (console, admin socket, signal watcher).
#pragma once

#include "server/config.h"
#include "server/lobby.h"
#include "server/metrics.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace server {

class ServerHost {
public:
    using Reply = std::function<void(const std::string& text)>;

    // Opens the database and hosts the session. Null with `error` set when
    // either fails (a port in use, an unwritable data folder).
    [[nodiscard]] static std::unique_ptr<ServerHost> Create(
        const ServerConfig& config, LogSink log, std::string& error);
    ~ServerHost();
    ServerHost(const ServerHost&) = delete;
    ServerHost& operator=(const ServerHost&) = delete;

    // Any thread: runs one admin line on the server thread; `reply` is called
    // there with the answer (a parse error is answered at once, here).
    void PostCommand(std::string line, std::string by, Reply reply);
    // Any thread, also from the signal watcher: ends Run after telling every
    // player (WPKT_BOOTED reason 1).
    void RequestShutdown(std::string why);
    // Any thread, also from the signal watcher: the settings file was read
    // again; the server thread takes its message of the day (see
    // LobbyServer::ReloadMotd) and then calls `done` there.
    void RequestReload(std::string motdFallback, std::function<void()> done);

    // Serves until shut down; then ends the session. Returns 0.
    int Run();

    [[nodiscard]] uint16_t Port() const { return m_port; }
    // The metrics page's port; 0 when `metrics_port` is not set.
    [[nodiscard]] uint16_t MetricsPort() const { return m_metrics ? m_metrics->Port() : 0; }

private:
    ServerHost() = default;
    class PortToSession;
    class Signal;
    struct Pending {
        std::string line;
        std::string by;
        Reply reply;
    };

    void Wake();
    void DrainSession();
    void HandleSystemMessage(const void* buffer, uint32_t size);
    void DrainCommands();
    // HTTP thread: the metrics page built on the server thread, or nothing
    // when that thread did not answer in time.
    std::optional<std::string> MetricsPage();
    // Waits until every player has gone or the grace has passed.
    void WaitForPlayersToLeave();

    ServerConfig m_config;
    LogSink m_log;
    std::unique_ptr<BanStore> m_store;
    std::unique_ptr<ClaimBook> m_claims; // read by the session's loop thread too
    std::unique_ptr<RelayGuard> m_guard;
    std::unique_ptr<Signal> m_signal;
    std::unique_ptr<PortToSession> m_sessionPort;
    std::unique_ptr<LobbyServer> m_lobby;
    platform::dplay::IDirectPlay4A* m_dp = nullptr;
    platform::dplay::DPID m_serverPlayer = 0;
    uint16_t m_port = 0;
    std::vector<uint64_t> m_buffer; // receive buffer, pointer-aligned

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    std::deque<Pending> m_commands;
    std::string m_shutdownWhy;
    struct Reload {
        std::string motdFallback;
        std::function<void()> done;
    };
    std::deque<Reload> m_reloads;
    std::deque<std::function<void(std::string)>> m_metricsRequests;
    // Counted on the session service's thread (its drop callback).
    std::shared_ptr<std::atomic<uint64_t>> m_drops = std::make_shared<std::atomic<uint64_t>>(0);
    // Last: stopped first, so no HTTP thread waits on a server being torn down.
    std::unique_ptr<MetricsHttp> m_metrics;
    std::atomic<bool> m_sessionLost { false };
};

} // namespace server
