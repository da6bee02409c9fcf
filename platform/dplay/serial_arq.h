// Reliable byte stream over a noisy serial line. The line carries frames
//
//   +0 u8  0x7E, +1 u8 0xC5   start marker
//   +2 u8  type               1 data, 2 acknowledgement
//   +3 u8  seq                number of this data frame (mod 256)
//   +4 u8  ack                next data number the sender expects (mod 256)
//   +5 u16 length             payload bytes, at most SERIAL_MAX_PAYLOAD
//   +7     payload
//   +7+length u32 CRC-32 (IEEE) of bytes 2 .. 6+length
//
// A frame whose marker, length or checksum is wrong is skipped byte by byte
// until the next marker, so noise costs the frames it hit and nothing else.
// Lost data frames are sent again (go-back-N, SERIAL_WINDOW frames in flight,
// resent after the retransmit time without acknowledgement), so the stream
// above sees every byte once, in order. No Asio here: the link feeds bytes in
// and writes what Poll produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace platform::dplay {

constexpr uint8_t SERIAL_MARK0 = 0x7E;
constexpr uint8_t SERIAL_MARK1 = 0xC5;
constexpr uint32_t SERIAL_HEADER = 7;
constexpr uint32_t SERIAL_TRAILER = 4;
constexpr uint32_t SERIAL_MAX_PAYLOAD = 1024;
constexpr uint32_t SERIAL_WINDOW = 16;
constexpr uint8_t SERIAL_DATA = 1;
constexpr uint8_t SERIAL_ACK = 2;

[[nodiscard]] uint32_t Crc32(const uint8_t* data, size_t size);

class SerialArq {
public:
    explicit SerialArq(uint32_t retransmitMs = 200)
        : m_retransmitMs(retransmitMs)
    {
    }

    // Queues stream bytes for the peer.
    void Submit(std::span<const uint8_t> bytes);
    // Takes bytes read from the line; appends the stream bytes they complete,
    // in order, to `stream`.
    void OnLineBytes(std::span<const uint8_t> bytes, std::vector<uint8_t>& stream);
    // Appends to `line` the frames due now: new data within the window,
    // retransmissions, a pending acknowledgement.
    void Poll(uint64_t nowMs, std::vector<uint8_t>& line);

    // Stream bytes submitted and not yet acknowledged.
    [[nodiscard]] size_t PendingBytes() const { return m_unsent.size() + m_inflightBytes; }
    // True while something waits for an acknowledgement (Poll must run again
    // by the retransmit time).
    [[nodiscard]] bool Waiting() const { return !m_inflight.empty(); }
    // Frames refused for a bad checksum or length (for tests and logs).
    [[nodiscard]] uint64_t BadFrames() const { return m_badFrames; }
    // Frames taken with a good checksum, data or acknowledgement.
    [[nodiscard]] uint64_t GoodFrames() const { return m_goodFrames; }

private:
    struct Frame {
        uint8_t seq;
        std::vector<uint8_t> payload;
    };
    void EmitFrame(uint8_t type, uint8_t seq, std::span<const uint8_t> payload, std::vector<uint8_t>& line);
    void TakeAck(uint8_t ack);

    uint32_t m_retransmitMs;
    std::deque<uint8_t> m_unsent;
    std::deque<Frame> m_inflight;
    size_t m_inflightBytes = 0;
    uint64_t m_lastSendMs = 0;
    bool m_resendNow = false;
    uint8_t m_nextSeq = 0;
    uint8_t m_rxNext = 0;
    bool m_ackDue = false;
    std::vector<uint8_t> m_rx;
    uint64_t m_badFrames = 0;
    uint64_t m_goodFrames = 0;
};

} // namespace platform::dplay
