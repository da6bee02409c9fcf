// The transport under the session logic: an event loop thread, byte-stream
// links carrying whole protocol frames (TCP sockets or a serial line), a TCP
// listener, and UDP discovery. Only transport_*.cpp include Asio; the session
// code sees these interfaces.
#pragma once

#include "platform/base/clock.h"
#include "platform/dplay/dplay.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::dplay {

// The session service's times are those of the one millisecond clock.
using platform::base::NowMs;

class Link;

// Receives what a link reads. Called on the loop thread only.
class LinkHandler {
public:
    virtual ~LinkHandler() = default;
    // One complete frame. Return false to close the link (a protocol error).
    virtual bool OnFrame(Link& link, uint16_t kind, std::span<const uint8_t> body) = 0;
    // The link is closed (by either side, an error, or Close). Called once.
    virtual void OnClosed(Link& link) = 0;
    // The bytes queued towards the peer fell back below the link's low mark
    // after having passed its high mark.
    virtual void OnDrained(Link& link) { }
    // Bracket the OnFrame calls made for one read, so that a handler can take
    // its lock and hand what it produced on once per burst instead of once
    // per frame. OnFrame is also called without them (one frame at a time).
    virtual void BeginFrames(Link& link) { }
    virtual void EndFrames(Link& link) { }
    // The loop stopped reading because a caller's thread asked to read the
    // link itself (Link::ReadHere answered Busy): that thread may now try
    // again. Called on the loop thread.
    virtual void OnReadHandedOver(Link& link) { }
};

// What Link::ReadHere did.
enum class ReadHereResult {
    Read, // bytes were read and their whole frames handed to the handler
    Timeout, // nothing came within the wait
    Busy, // another thread reads the link (or reading is paused): wait for its frames
    Closed, // the link is closed or closing
    Unsupported, // this kind of link is read by the loop only
};

// One connection to a peer. Thread-safe unless noted.
class Link : public std::enable_shared_from_this<Link> {
public:
    virtual ~Link() = default;
    // Starts reading; frames go to `handler` (held weakly).
    virtual void Start(std::weak_ptr<LinkHandler> handler) = 0;
    // Queues whole frames for the peer. False once the link is closed.
    virtual bool Write(std::span<const uint8_t> frames) = 0;
    // Write of `head` followed by `rest` as one piece (a frame's prefix and
    // the message it carries), without joining them first.
    virtual bool WriteParts(std::span<const uint8_t> head, std::span<const uint8_t> rest)
    {
        std::vector<uint8_t> joined(head.begin(), head.end());
        joined.insert(joined.end(), rest.begin(), rest.end());
        return Write(joined);
    }
    // Write of a buffer the caller gives up: its bytes may be taken over
    // instead of copied. `frames` is left empty (its capacity may change).
    virtual bool WriteTaking(std::vector<uint8_t>& frames)
    {
        bool ok = Write(frames);
        frames.clear();
        return ok;
    }
    // Closes at once; pending bytes are dropped.
    virtual void Close() = 0;
    // Closes once everything queued has been written (or after timeoutMs).
    virtual void CloseAfterFlush(uint32_t timeoutMs) = 0;
    [[nodiscard]] virtual bool IsClosed() const = 0;
    // Bytes accepted by Write and not yet handed to the operating system.
    [[nodiscard]] virtual size_t QueuedBytes() const = 0;
    // OnDrained is reported when QueuedBytes falls below mark / 2 after
    // having reached `mark`.
    virtual void SetHighMark(size_t mark) = 0;
    // Waits until QueuedBytes < limit, the link closes (false) or the
    // deadline passes (false). Never call on the loop thread.
    virtual bool WaitForRoom(size_t limit, uint64_t deadlineMs) = 0;
    // Loop thread only: stop reading from the peer (frames already read wait).
    virtual void PauseReading() = 0;
    // Any thread: go on reading (done on the loop thread, later).
    virtual void ResumeReading() = 0;
    // Loop thread only: gives back large buffers of an idle link.
    virtual void TrimBuffers() = 0;
    // Any thread but the loop's (leader/follower): when no other thread is
    // reading the link, reads it on the caller's thread, waiting up to
    // waitMs for bytes, and hands the whole frames to the handler there,
    // bracketed by BeginFrames/EndFrames as on the loop. A thread that waits
    // for the peer's next frame is then woken by the system itself instead
    // of by the loop thread after the loop has read the frame. While a
    // caller read lately, the loop leaves the reading to it; RearmIfIdle
    // takes it back.
    virtual ReadHereResult ReadHere(uint32_t waitMs) { return ReadHereResult::Unsupported; }
    // Loop thread, called periodically: when no caller has read the link
    // since the previous call and the loop does not read it either, the loop
    // reads it again (a program that stopped calling ReadHere must still
    // hear its peer, and the peer's silence be judged).
    virtual void RearmIfIdle() { }
    // When the peer last completed a frame (or the link was made, or reading
    // resumed after a pause). Bytes of a frame still arriving do not count,
    // so a peer cannot keep a link alive by sending a byte now and then. A
    // serial line counts its own line frames (at most about a kilobyte, and
    // checked), so a large frame crawling over a slow line keeps it alive.
    [[nodiscard]] virtual uint64_t LastReceiveMs() const = 0;
    [[nodiscard]] virtual uint64_t LastSendMs() const = 0;
    // The peer for log lines ("address:port", or the device).
    [[nodiscard]] virtual std::string PeerName() const = 0;
    // The peer's network address without the port: connections from one
    // machine share it. The device for a serial line.
    [[nodiscard]] virtual std::string PeerAddress() const { return PeerName(); }

    // Free for the owner of the link (the host keeps its connection state here).
    void* m_userData = nullptr;
};

class Timer {
public:
    virtual ~Timer() = default;
    // After Stop returns (on any thread) the callback does not start again; a
    // call already running on the loop thread may finish.
    virtual void Stop() = 0;
};

class Listener {
public:
    virtual ~Listener() = default;
    [[nodiscard]] virtual uint16_t Port() const = 0;
    virtual void Stop() = 0;
};

// The internal face of EventLoop.
class Loop : public EventLoop {
public:
    [[nodiscard]] static std::shared_ptr<Loop> From(const std::shared_ptr<EventLoop>& loop);

    virtual void Post(std::function<void()> fn) = 0;
    [[nodiscard]] virtual bool InLoopThread() const = 0;
    // Calls fn every periodMs on the loop thread until stopped.
    [[nodiscard]] virtual std::shared_ptr<Timer> StartPeriodic(uint32_t periodMs, std::function<void()> fn)
        = 0;

    // Listens on bindAddress:port (port 0: any free port). Accepted links are
    // handed over unstarted.
    [[nodiscard]] virtual HRESULT Listen(const std::string& bindAddress, uint16_t port,
        std::function<void(std::shared_ptr<Link>)> onAccept, std::shared_ptr<Listener>& out)
        = 0;
    // Connects (blocking the caller, never the loop) within timeoutMs.
    [[nodiscard]] virtual HRESULT Connect(
        const std::string& host, uint16_t port, uint32_t timeoutMs, std::shared_ptr<Link>& out)
        = 0;
    // Opens a serial device (raw, 8N1); the link carries frames over it with
    // the serial framing (serial_arq.h).
    [[nodiscard]] virtual HRESULT OpenSerial(const std::string& device, std::shared_ptr<Link>& out) = 0;

    // Answers discovery datagrams on UDP bindAddress:port: `answer` gets a
    // request's bytes and returns the reply (empty: none).
    [[nodiscard]] virtual HRESULT StartResponder(const std::string& bindAddress, uint16_t port,
        std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer, std::shared_ptr<Listener>& out)
        = 0;
    // Sends `request` to each broadcast address on `port` and collects replies
    // until timeoutMs has passed (blocking the caller). Empty `broadcasts`:
    // every interface's broadcast address.
    [[nodiscard]] virtual HRESULT Discover(const std::vector<std::string>& broadcasts, uint16_t port,
        std::span<const uint8_t> request, uint32_t timeoutMs,
        const std::function<void(std::span<const uint8_t>, const std::string&)>& onReply)
        = 0;
};

} // namespace platform::dplay
