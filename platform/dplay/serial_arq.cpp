// Framing and retransmission for the serial line (layout in serial_arq.h).
#include "platform/dplay/serial_arq.h"

#include "platform/base/byte_io.h"

#include <algorithm>
#include <array>

namespace platform::dplay {

namespace {

    // For each byte value, eight shift-and-xor steps of the reflected CRC-32 (IEEE) polynomial, so
    // Crc32 handles a whole byte per table lookup.
    std::array<uint32_t, 256> MakeCrcTable()
    {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }

} // namespace

uint32_t Crc32(const uint8_t* data, size_t size)
{
    // Built once on first use; C++ initialises a function-local static once, even with concurrent
    // callers.
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    // Starts from all ones and inverts the result at the end, as CRC-32 (IEEE) does.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void SerialArq::Submit(std::span<const uint8_t> bytes)
{
    // Only queues the bytes; nothing reaches the line until Poll cuts them into frames.
    m_unsent.insert(m_unsent.end(), bytes.begin(), bytes.end());
}

void SerialArq::EmitFrame(
    uint8_t type, uint8_t seq, std::span<const uint8_t> payload, std::vector<uint8_t>& line)
{
    // `line` may already hold earlier frames, so the checksum covers from this frame's start + 2
    // (the type byte) through the payload, leaving out the marks.
    size_t start = line.size();
    line.push_back(SERIAL_MARK0);
    line.push_back(SERIAL_MARK1);
    line.push_back(type);
    line.push_back(seq);
    platform::base::ByteWriter writer(line);
    writer.U8(m_rxNext);
    writer.U16(static_cast<uint16_t>(payload.size()));
    writer.Bytes(payload.data(), payload.size());
    writer.U32(Crc32(line.data() + start + 2, line.size() - start - 2));
    m_ackDue = false; // every frame carries the acknowledgement
}

void SerialArq::TakeAck(uint8_t ack)
{
    // `ack` is the next number the peer expects: every frame before it within
    // the window has arrived.
    while (!m_inflight.empty()) {
        // Distance is taken mod 256. With the front frame's seq at 250 and ack 3 the distance is
        // 9, within the window, so the frame is popped. A distance of 0 means the front frame has
        // not arrived yet. Above SERIAL_WINDOW the ack is older than the front frame, as for seq
        // 10 and ack 5 (distance 251), and is ignored.
        uint8_t distance = static_cast<uint8_t>(ack - m_inflight.front().seq);
        if (distance == 0 || distance > SERIAL_WINDOW)
            break;
        m_inflightBytes -= m_inflight.front().payload.size();
        m_inflight.pop_front();
        m_resendNow = false;
    }
}

void SerialArq::OnLineBytes(std::span<const uint8_t> bytes, std::vector<uint8_t>& stream)
{
    m_rx.insert(m_rx.end(), bytes.begin(), bytes.end());
    size_t pos = 0;
    while (true) {
        // Find the start marker.
        while (pos < m_rx.size()
            && !(m_rx[pos] == SERIAL_MARK0 && (pos + 1 == m_rx.size() || m_rx[pos + 1] == SERIAL_MARK1)))
            ++pos;
        if (m_rx.size() - pos < SERIAL_HEADER)
            break;
        const uint8_t* f = m_rx.data() + pos;
        platform::base::ByteReader header(f, SERIAL_HEADER);
        header.Skip(2); // the marks
        const uint8_t type = header.U8();
        const uint8_t seq = header.U8();
        const uint8_t ack = header.U8();
        const uint32_t length = header.U16();
        // The header is checked before waiting for the rest, so a bad length is refused at once
        // instead of holding the scan for up to 1024 bytes that may never come. Skipping one byte
        // means a marker inside a damaged frame can still be found.
        if (length > SERIAL_MAX_PAYLOAD || (type != SERIAL_DATA && type != SERIAL_ACK)
            || (type == SERIAL_ACK && length != 0)) {
            ++m_badFrames;
            ++pos;
            continue;
        }
        if (m_rx.size() - pos < SERIAL_HEADER + length + SERIAL_TRAILER)
            break;
        const uint32_t crc = platform::base::ByteReader(f + SERIAL_HEADER + length, SERIAL_TRAILER).U32();
        if (crc != Crc32(f + 2, SERIAL_HEADER - 2 + length)) {
            ++m_badFrames;
            ++pos;
            continue;
        }
        ++m_goodFrames;
        TakeAck(ack);
        if (type == SERIAL_DATA) {
            // Only the next frame in order is delivered; go-back-N resends the later ones, so
            // nothing is buffered out of order.
            if (seq == m_rxNext) {
                stream.insert(stream.end(), f + SERIAL_HEADER, f + SERIAL_HEADER + length);
                ++m_rxNext;
            }
            // A duplicate or an out-of-order frame is acknowledged too, so the
            // sender learns where we are and goes back.
            m_ackDue = true;
        }
        pos += SERIAL_HEADER + length + SERIAL_TRAILER;
    }
    // Drops consumed bytes and leaves a partial frame at the front for the next call.
    m_rx.erase(m_rx.begin(), m_rx.begin() + static_cast<std::ptrdiff_t>(pos));
    // Bound the buffer: a run of garbage without a marker is never kept.
    if (m_rx.size() > SERIAL_HEADER + SERIAL_MAX_PAYLOAD + SERIAL_TRAILER)
        m_rx.erase(m_rx.begin(), m_rx.end() - 1);
}

void SerialArq::Poll(uint64_t nowMs, std::vector<uint8_t>& line)
{
    // On timeout every frame in flight is sent again, in order. m_lastSendMs is set when the first
    // frame enters an empty window, so the timer runs from the oldest unacknowledged send.
    if (!m_inflight.empty() && (m_resendNow || nowMs >= m_lastSendMs + m_retransmitMs)) {
        for (const Frame& f : m_inflight)
            EmitFrame(SERIAL_DATA, f.seq, f.payload, line);
        m_lastSendMs = nowMs;
    }
    while (m_inflight.size() < SERIAL_WINDOW && !m_unsent.empty()) {
        // New frames take at most SERIAL_MAX_PAYLOAD bytes each while fewer than SERIAL_WINDOW
        // frames are in flight.
        size_t n = std::min<size_t>(SERIAL_MAX_PAYLOAD, m_unsent.size());
        Frame f { m_nextSeq++,
            std::vector<uint8_t>(m_unsent.begin(), m_unsent.begin() + static_cast<std::ptrdiff_t>(n)) };
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + static_cast<std::ptrdiff_t>(n));
        if (m_inflight.empty())
            m_lastSendMs = nowMs;
        EmitFrame(SERIAL_DATA, f.seq, f.payload, line);
        m_inflightBytes += f.payload.size();
        m_inflight.push_back(std::move(f));
    }
    // A separate acknowledgement goes out only if no frame was emitted since data arrived, because
    // EmitFrame clears m_ackDue. Its seq of 0 is never used, since the receiving side only passes
    // an ACK's ack field to TakeAck.
    if (m_ackDue)
        EmitFrame(SERIAL_ACK, 0, {}, line);
}

} // namespace platform::dplay
