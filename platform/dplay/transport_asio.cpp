// The Asio side of the transport: the loop thread and its timers. The links,
// the TCP listener, serial lines and discovery are made in the other
// transport_asio_*.cpp files (transport_asio.h).
#include "platform/dplay/transport_asio.h"

#include <future>
#include <thread>

namespace platform::dplay {

namespace asio_side {

    void RunOnLoopAndWait(asio::io_context& io, const std::function<void()>& fn)
    {
        std::promise<void> done;
        asio::post(io, [&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

} // namespace asio_side

namespace {

    class AsioTimer final : public Timer, public std::enable_shared_from_this<AsioTimer> {
    public:
        AsioTimer(asio::io_context& io, uint32_t periodMs, std::function<void()> fn)
            : m_timer(io)
            , m_period(periodMs)
            , m_fn(std::move(fn))
        {
        }
        void Arm()
        {
            m_timer.expires_after(std::chrono::milliseconds(m_period));
            auto self = shared_from_this();
            m_timer.async_wait([self](const asio::error_code& ec) {
                if (ec || self->m_stopped)
                    return;
                asio_side::LinkBase::RunGathered(self->m_fn);
                if (!self->m_stopped)
                    self->Arm();
            });
        }
        void Stop() override
        {
            m_stopped = true;
            auto self = shared_from_this();
            asio::post(m_timer.get_executor(), [self] { self->m_timer.cancel(); });
        }

    private:
        asio::steady_timer m_timer;
        uint32_t m_period;
        std::function<void()> m_fn;
        std::atomic<bool> m_stopped { false };
    };

    class AsioLoop final : public Loop {
        // What the loop thread runs on. The thread holds its own reference:
        // when the last owner lets go of the loop from inside one of its
        // handlers, the context must outlive that handler and the run that
        // called it, so it is freed by whichever of the two finishes last.
        struct Core {
            asio::io_context io;
            asio::executor_work_guard<asio::io_context::executor_type> work { asio::make_work_guard(io) };
            std::atomic<std::thread::id> threadId {};
        };

    public:
        AsioLoop()
            : m_core(std::make_shared<Core>())
            , m_io(m_core->io)
        {
            m_thread = std::thread([core = m_core] {
                core->threadId.store(std::this_thread::get_id());
                core->io.run();
            });
        }
        ~AsioLoop() override
        {
            m_core->work.reset();
            m_io.stop();
            if (m_thread.joinable()) {
                if (std::this_thread::get_id() == m_thread.get_id())
                    m_thread.detach(); // the thread's own reference frees the context once its run returns
                else
                    m_thread.join();
            }
        }

        void Post(std::function<void()> fn) override { asio::post(m_io, std::move(fn)); }
        bool InLoopThread() const override { return std::this_thread::get_id() == m_core->threadId.load(); }

        std::shared_ptr<Timer> StartPeriodic(uint32_t periodMs, std::function<void()> fn) override
        {
            auto t = std::make_shared<AsioTimer>(m_io, periodMs, std::move(fn));
            t->Arm();
            return t;
        }

        HRESULT Listen(const std::string& bindAddress, uint16_t port,
            std::function<void(std::shared_ptr<Link>)> onAccept, std::shared_ptr<Listener>& out) override
        {
            return asio_side::ListenTcp(m_io, bindAddress, port, std::move(onAccept), out);
        }

        HRESULT Connect(
            const std::string& host, uint16_t port, uint32_t timeoutMs, std::shared_ptr<Link>& out) override
        {
            return asio_side::ConnectTcp(m_io, host, port, timeoutMs, out);
        }

        HRESULT OpenSerial(const std::string& device, std::shared_ptr<Link>& out) override
        {
            return asio_side::OpenSerialLine(m_io, device, out);
        }

        HRESULT StartResponder(const std::string& bindAddress, uint16_t port,
            std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer,
            std::shared_ptr<Listener>& out) override
        {
            return asio_side::StartDiscoveryResponder(m_io, bindAddress, port, std::move(answer), out);
        }

        HRESULT Discover(const std::vector<std::string>& broadcasts, uint16_t port,
            std::span<const uint8_t> request, uint32_t timeoutMs,
            const std::function<void(std::span<const uint8_t>, const std::string&)>& onReply) override
        {
            return asio_side::DiscoverByBroadcast(broadcasts, port, request, timeoutMs, onReply);
        }

    private:
        std::shared_ptr<Core> m_core;
        asio::io_context& m_io;
        std::thread m_thread;
    };

} // namespace

std::shared_ptr<EventLoop> EventLoop::Create()
{
    return std::make_shared<AsioLoop>();
}

std::shared_ptr<Loop> Loop::From(const std::shared_ptr<EventLoop>& loop)
{
    return std::static_pointer_cast<Loop>(loop);
}

} // namespace platform::dplay
