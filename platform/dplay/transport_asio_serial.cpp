// A serial line on the Asio side: frames travel inside the line framing of
// SerialArq over a raw 8N1 port.
#include "platform/dplay/serial_arq.h"
#include "platform/dplay/transport_asio.h"

#include <termios.h>

namespace platform::dplay::asio_side {

namespace {

    // A serial line: frames travel inside the line framing of SerialArq,
    // which resends what noise destroyed.
    class SerialLink final : public LinkBase {
    public:
        SerialLink(asio::io_context& io, asio::serial_port port, std::string device)
            : LinkBase(io)
            , m_port(std::move(port))
            , m_device(std::move(device))
            , m_timer(io)
        {
        }

        bool Write(std::span<const uint8_t> frames) override { return Enqueue(frames); }
        std::string PeerName() const override { return m_device; }

    protected:
        void AsyncReadSome(
            asio::mutable_buffer buffer, std::function<void(const asio::error_code&, size_t)> done) override
        {
            // The line bytes land in m_lineBuffer; AfterRead unwraps them into
            // the frame buffer. `buffer` only sizes the read.
            m_lineBuffer.resize(std::min<size_t>(buffer.size(), 4096));
            m_port.async_read_some(asio::buffer(m_lineBuffer), std::move(done));
        }

        void AfterRead(size_t n) override
        {
            m_stream.clear();
            uint64_t good = m_arq.GoodFrames();
            m_arq.OnLineBytes(std::span<const uint8_t>(m_lineBuffer.data(), n), m_stream);
            // A checked line frame (data or acknowledgement) shows the caller
            // alive while a large frame of the stream above crawls over the
            // line, which at 115200 baud can take longer than the time-out.
            if (m_arq.GoodFrames() != good)
                Heard();
            if (m_readBuffer.size() < m_readLength + m_stream.size())
                m_readBuffer.resize(m_readLength + m_stream.size());
            if (!m_stream.empty())
                std::memcpy(m_readBuffer.data() + m_readLength, m_stream.data(), m_stream.size());
            m_readLength += m_stream.size();
            // Acknowledgements and the window may have moved.
            Flush(false);
        }

        void CloseStream() override
        {
            asio::error_code ec;
            m_timer.cancel();
            m_port.close(ec);
        }

        void Flush(bool posted) override
        {
            std::vector<uint8_t> taken;
            {
                std::lock_guard lock(m_writeMutex);
                if (posted)
                    m_flushPosted = false;
                if (m_closed)
                    return;
                taken.swap(m_pending);
                // Moved into the line queue under the lock so that Acknowledged
                // never sees the bytes in neither place.
                if (!taken.empty())
                    m_arq.Submit(taken);
                taken.clear();
            }
            if (!m_lineWriting) {
                m_lineOut.clear();
                m_arq.Poll(NowMs(), m_lineOut);
                if (!m_lineOut.empty()) {
                    m_lineWriting = true;
                    auto self = shared_from_this();
                    asio::async_write(
                        m_port, asio::buffer(m_lineOut), [self, this](const asio::error_code& ec, size_t) {
                            m_lineWriting = false;
                            if (ec) {
                                CloseNow();
                                return;
                            }
                            Acknowledged();
                            Flush(false);
                        });
                }
            }
            Acknowledged();
            ArmTimer();
        }

    private:
        // Queued bytes count until the peer acknowledged them.
        void Acknowledged()
        {
            size_t total;
            size_t queued;
            {
                std::lock_guard lock(m_writeMutex);
                total = m_arq.PendingBytes() + m_pending.size();
                queued = m_queued.load();
            }
            if (queued > total)
                Written(queued - total);
        }

        void ArmTimer()
        {
            if (m_timerArmed || !m_arq.Waiting() || m_closed)
                return;
            m_timerArmed = true;
            m_timer.expires_after(std::chrono::milliseconds(50));
            auto self = shared_from_this();
            m_timer.async_wait([self, this](const asio::error_code& ec) {
                m_timerArmed = false;
                if (!ec)
                    Flush(false);
            });
        }

        asio::serial_port m_port;
        std::string m_device;
        asio::steady_timer m_timer;
        bool m_timerArmed = false;
        SerialArq m_arq;
        std::vector<uint8_t> m_lineBuffer;
        std::vector<uint8_t> m_stream;
        std::vector<uint8_t> m_lineOut;
        bool m_lineWriting = false;
    };

} // namespace

HRESULT OpenSerialLine(asio::io_context& io, const std::string& device, std::shared_ptr<Link>& out)
{
    asio::error_code ec;
    asio::serial_port port(io);
    port.open(device, ec);
    if (ec)
        return DPERR_NOCONNECTION;
    // Raw 8N1 without flow control; the speed matters only on real lines.
    port.set_option(asio::serial_port_base::baud_rate(115200), ec);
    port.set_option(asio::serial_port_base::character_size(8), ec);
    port.set_option(asio::serial_port_base::parity(asio::serial_port_base::parity::none), ec);
    port.set_option(asio::serial_port_base::stop_bits(asio::serial_port_base::stop_bits::one), ec);
    port.set_option(asio::serial_port_base::flow_control(asio::serial_port_base::flow_control::none), ec);
    // Whatever an earlier user left in the line's buffers is stale.
    ::tcflush(port.native_handle(), TCIOFLUSH);
    out = std::make_shared<SerialLink>(io, std::move(port), device);
    return DP_OK;
}

} // namespace platform::dplay::asio_side
