/*
 * Turns a MetricsSnapshot into Prometheus text and serves it from a civetweb server. FormatMetrics
 * writes each metric family as a HELP line and a TYPE line, followed by its samples. Start
 * initialises the library once per process, starts listening, and routes every path to Serve.
 * Serve answers only GET /metrics, taking the page from the Page callback and replying 503 when
 * the callback yields nothing. The destructor stops the server before the object goes away.
 */
#include "server/metrics.h"

#include <civetweb.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace server {

namespace {

    // Label values are quoted; a backslash, a quote and a newline are escaped.
    std::string Label(const std::string& value)
    {
        // Quote and backslash each get a backslash in front, so a"b becomes a\"b; every other
        // byte, including other control bytes, is copied as it is.
        std::string out;
        for (char c : value) {
            if (c == '\\' || c == '"')
                out += '\\';
            // A newline is replaced rather than prefixed, hence the continue: without it the raw
            // newline would also be appended and split the sample line.
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out;
    }

    // FormatMetrics calls this before a family's samples, so each family's HELP and TYPE lines
    // come first.
    void Family(std::string& out, const char* name, const char* type, const char* help)
    {
        out += std::string("# HELP ") + name + ' ' + help + '\n';
        out += std::string("# TYPE ") + name + ' ' + type + '\n';
    }

    void Sample(std::string& out, const char* name, uint64_t value)
    {
        out += std::string(name) + ' ' + std::to_string(value) + '\n';
    }

    void Sample(std::string& out, const char* name, double value)
    {
        // Fixed six decimals, so 1.5 prints as 1.500000.
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", value);
        out += std::string(name) + ' ' + text + '\n';
    }

    // civetweb keeps process-wide state; it is set up once and kept.
    void InitLibrary()
    {
        // call_once makes repeated or concurrent Start calls initialise the library only once;
        // nothing here ever deinitialises it.
        static std::once_flag once;
        std::call_once(once, [] { mg_init_library(0); });
    }

    void Answer(::mg_connection* c, int status, const char* reason, const char* type, const std::string& body)
    {
        // The response is written by hand. Content-Length is the body size in bytes, and
        // Connection: close limits each connection to one request.
        mg_printf(c,
            "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n",
            status, reason, type, body.size());
        mg_write(c, body.data(), body.size());
    }

} // namespace

std::string FormatMetrics(const MetricsSnapshot& s)
{
    std::string out;
    Family(out, "orbweave_players", "gauge", "Users admitted to the lobby now.");
    Sample(out, "orbweave_players", s.players);
    Family(out, "orbweave_player_capacity", "gauge", "Users the server lets in (max_players).");
    Sample(out, "orbweave_player_capacity", s.capacity);
    Family(out, "orbweave_joins_total", "counter", "Players that appeared in the session.");
    Sample(out, "orbweave_joins_total", s.joins);
    Family(out, "orbweave_refusals_total", "counter", "Newcomers refused or sent elsewhere, by reason.");
    // One labelled sample per reason, in the map's key order; an empty map leaves the family with
    // only its HELP and TYPE lines.
    for (const auto& [reason, count] : s.refusalsByReason)
        out += "orbweave_refusals_total{reason=\"" + Label(reason) + "\"} " + std::to_string(count) + '\n';
    Family(out, "orbweave_kicks_total", "counter", "Players signed out by an admin, a ban or the quota.");
    Sample(out, "orbweave_kicks_total", s.kicks);
    Family(out, "orbweave_quota_hits_total", "counter", "Players signed out for sending over their quota.");
    Sample(out, "orbweave_quota_hits_total", s.quotaHits);
    Family(out, "orbweave_drops_total", "counter", "Connections the session host closed (a player that stopped reading).");
    Sample(out, "orbweave_drops_total", s.drops);
    Family(out, "orbweave_relayed_messages_total", "counter", "Messages relayed between players or delivered to the server.");
    Sample(out, "orbweave_relayed_messages_total", s.relayedMessages);
    Family(out, "orbweave_relayed_bytes_total", "counter", "Bytes of those messages.");
    Sample(out, "orbweave_relayed_bytes_total", s.relayedBytes);
    Family(out, "orbweave_refused_packets_total", "counter", "Messages dropped for their shape or their code.");
    Sample(out, "orbweave_refused_packets_total", s.refusedPackets);
    Family(out, "orbweave_user_counts_sent_total", "counter", "User counts sent to everyone.");
    Sample(out, "orbweave_user_counts_sent_total", s.countsSent);
    Family(out, "orbweave_database_up", "gauge", "1 while the database answers.");
    // The flag becomes 1 or 0 and is cast so that the integer overload of Sample is chosen rather
    // than the double one.
    Sample(out, "orbweave_database_up", uint64_t(s.databaseUp ? 1 : 0));
    Family(out, "orbweave_database_latency_seconds", "gauge", "Time of one trivial database query at this scrape.");
    Sample(out, "orbweave_database_latency_seconds", s.databaseLatencySeconds);
    Family(out, "orbweave_uptime_seconds", "gauge", "Time since the server started.");
    Sample(out, "orbweave_uptime_seconds", s.uptimeSeconds);
    return out;
}

std::unique_ptr<MetricsHttp> MetricsHttp::Start(
    const std::string& address, uint16_t port, Page page, std::string& error)
{
    InitLibrary();
    std::unique_ptr<MetricsHttp> http(new MetricsHttp());
    http->m_page = std::move(page);
    bool v6 = address.find(':') != std::string::npos;
    std::string listen = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
    // No document root: nothing but the handler below is served.
    const char* options[] = { "listening_ports", listen.c_str(), "num_threads", "2", "request_timeout_ms",
        "5000", nullptr };
    // All callbacks are zeroed, so only the request handler registered below answers requests.
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    http->m_context = mg_start(&callbacks, nullptr, options);
    // On failure the unique_ptr frees the half-built object; the caller gets null and the listen
    // string in `error`.
    if (http->m_context == nullptr) {
        error = "metrics: cannot listen on " + listen;
        return nullptr;
    }
    // Registered on "/" so that every path reaches Serve, which sends 404 for anything but
    // /metrics. The destructor stops the server before `http` is freed, so the pointer passed here
    // stays valid.
    mg_set_request_handler(http->m_context, "/", &MetricsHttp::Serve, http.get());
    mg_server_port ports[4];
    int n = mg_get_server_ports(http->m_context, 4, ports);
    // With port 0 the system picks a port, so the bound one is read back; the requested port is
    // kept if none is reported.
    http->m_port = n > 0 ? static_cast<uint16_t>(ports[0].port) : port;
    return http;
}

MetricsHttp::~MetricsHttp()
{
    // Waits for the HTTP threads, so no handler runs on a gone object.
    if (m_context != nullptr)
        mg_stop(m_context);
}

int MetricsHttp::Serve(::mg_connection* c, void* self)
{
    const mg_request_info* request = mg_get_request_info(c);
    if (request == nullptr || request->local_uri == nullptr || std::strcmp(request->local_uri, "/metrics") != 0) {
        Answer(c, 404, "Not Found", "text/plain", "not found: the metrics are at /metrics\n");
        return 404;
    }
    if (std::strcmp(request->request_method, "GET") != 0) {
        Answer(c, 405, "Method Not Allowed", "text/plain", "only GET\n");
        return 405;
    }
    // Runs the callback on a civetweb worker thread; an empty result means the page could not be
    // had in time.
    std::optional<std::string> page = static_cast<MetricsHttp*>(self)->m_page();
    if (!page) {
        Answer(c, 503, "Service Unavailable", "text/plain", "the server did not answer in time\n");
        return 503;
    }
    // version=0.0.4 in the content type marks the Prometheus text exposition format.
    Answer(c, 200, "OK", "text/plain; version=0.0.4; charset=utf-8", *page);
    return 200;
}

} // namespace server
