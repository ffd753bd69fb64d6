#include "scripted_loopback_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <optional>

namespace quillon::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

const tcp::endpoint AnyLoopbackPort(asio::ip::address_v4::loopback(), 0);

std::string loopbackUrl(unsigned short port, std::string_view path)
{
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

} // namespace

ScriptedLoopbackServer::Peer::Peer(ScriptedLoopbackServer& server, tcp::socket& socket)
    : server_(server), socket_(socket)
{
}

std::string ScriptedLoopbackServer::Peer::readRequestHead()
{
    std::string head;
    error_code error;
    asio::read_until(socket_, asio::dynamic_buffer(head), "\r\n\r\n", error);
    return head;
}

bool ScriptedLoopbackServer::Peer::send(std::string_view bytes)
{
    error_code error;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
}

bool ScriptedLoopbackServer::Peer::trickle(std::string_view bytes, std::chrono::milliseconds gap)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && !server_.pause(gap))
            return false;
        if (!send(bytes.substr(i, 1)))
            return false;
    }
    return true;
}

bool ScriptedLoopbackServer::Peer::idle(std::chrono::milliseconds duration)
{
    return server_.pause(duration);
}

void ScriptedLoopbackServer::Peer::holdUntilStopped()
{
    while (server_.pause(std::chrono::hours(1))) {
    }
}

ScriptedLoopbackServer::ScriptedLoopbackServer(Script script, int receiveBufferBytes)
    : script_(std::move(script)), acceptor_(io_)
{
    acceptor_.open(AnyLoopbackPort.protocol());
    // Set on the listener, before it listens, so that every accepted connection inherits it
    // and the window the kernel offers the client is sized by it from the start.
    if (receiveBufferBytes > 0)
        acceptor_.set_option(asio::socket_base::receive_buffer_size(receiveBufferBytes));
    acceptor_.bind(AnyLoopbackPort);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

ScriptedLoopbackServer::~ScriptedLoopbackServer()
{
    error_code ignored;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // A script blocked reading or writing returns at once.
        if (current_ != nullptr)
            current_->shutdown(tcp::socket::shutdown_both, ignored);
    }
    stopped_.notify_all();
    // An accept waiting for a client returns with this one.
    tcp::socket waker(io_);
    waker.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ignored);
    thread_.join();
}

std::string ScriptedLoopbackServer::url(std::string_view path) const
{
    return loopbackUrl(port_, path);
}

std::size_t ScriptedLoopbackServer::connectionsAccepted() const
{
    const std::lock_guard lock(mutex_);
    return accepted_;
}

void ScriptedLoopbackServer::serve()
{
    for (;;) {
        tcp::socket socket(io_);
        error_code error;
        acceptor_.accept(socket, error);
        {
            const std::lock_guard lock(mutex_);
            if (stopping_ || error)
                return;
            ++accepted_;
            current_ = &socket;
        }
        Peer peer(*this, socket);
        script_(peer);
        const std::lock_guard lock(mutex_);
        current_ = nullptr;
    }
}

bool ScriptedLoopbackServer::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

FullBacklogLoopbackPort::FullBacklogLoopbackPort() : listener_(io_)
{
    listener_.open(AnyLoopbackPort.protocol());
    listener_.bind(AnyLoopbackPort);
    listener_.listen(0);
    const tcp::endpoint target = listener_.local_endpoint();
    // Connections complete into the queue until it is full; the first attempt that neither
    // completes nor fails within the probe time shows that it is.
    constexpr int MostQueued = 8;
    constexpr auto ProbeTime = std::chrono::milliseconds(500);
    for (int attempt = 0; attempt < MostQueued && !full_; ++attempt) {
        tcp::socket probe(io_);
        std::optional<error_code> outcome;
        probe.async_connect(target, [&outcome](const error_code& error) { outcome = error; });
        io_.restart();
        io_.run_for(ProbeTime);
        if (outcome && !*outcome) {
            queued_.push_back(std::move(probe));
            continue;
        }
        if (outcome) // refused or the like: this system does not behave so
            return;
        full_ = true;
        error_code ignored;
        probe.close(ignored);
        io_.restart();
        io_.run(); // the aborted attempt's handler, before `outcome` goes
    }
}

std::string FullBacklogLoopbackPort::url(std::string_view path) const
{
    return loopbackUrl(listener_.local_endpoint().port(), path);
}

} // namespace quillon::test
