// What the server counts, in Prometheus's text format, served over HTTP
// (GET /metrics) when `metrics_port` is set. The page is built on the
// server thread (it alone may read the lobby and the database); the HTTP
// threads only wait for it, with a bound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct mg_connection;
struct mg_context;

namespace server {

struct MetricsSnapshot {
    uint64_t players = 0; // admitted users now
    uint64_t capacity = 0; // max_players
    uint64_t joins = 0;
    std::map<std::string, uint64_t> refusalsByReason; // "full", "banned name", ...
    uint64_t kicks = 0;
    uint64_t quotaHits = 0;
    uint64_t drops = 0; // connections the session host closed
    uint64_t relayedMessages = 0;
    uint64_t relayedBytes = 0;
    uint64_t refusedPackets = 0;
    uint64_t countsSent = 0;
    bool databaseUp = false;
    double databaseLatencySeconds = 0; // one trivial query, at the scrape
    double uptimeSeconds = 0;
};

// The snapshot as a Prometheus text page (version 0.0.4).
[[nodiscard]] std::string FormatMetrics(const MetricsSnapshot& snapshot);

class MetricsHttp {
public:
    // Builds the page, or nothing when it could not be had in time.
    using Page = std::function<std::optional<std::string>()>;

    // Listens on address:port (port 0: a free one) and serves GET /metrics
    // with `page`; anything else is 404 (or 405 for another method). Null
    // with `error` set when it cannot listen.
    [[nodiscard]] static std::unique_ptr<MetricsHttp> Start(
        const std::string& address, uint16_t port, Page page, std::string& error);
    ~MetricsHttp();
    MetricsHttp(const MetricsHttp&) = delete;
    MetricsHttp& operator=(const MetricsHttp&) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }

private:
    MetricsHttp() = default;
    static int Serve(::mg_connection* connection, void* self);

    Page m_page;
    mg_context* m_context = nullptr;
    uint16_t m_port = 0;
};

} // namespace server
