#pragma once
// Loopback peers below HTTP, for what an HTTP server library cannot act out: a reply that
// trickles in a byte at a time, a peer that never reads, a port whose connections never
// complete. Built on Boost.Asio, like the client they test.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillon::test {

// Accepts connections on 127.0.0.1 one after the other and plays the script on each, on a
// thread of its own, until stopped. Everything a script waits for ends when the server stops.
class ScriptedLoopbackServer final
{
public:
    // The accepted connection as the script sees it. Every call returns false (or nothing)
    // once the client has gone or the server stops.
    class Peer final
    {
    public:
        // Reads up to the blank line that ends a request head and returns what was read.
        std::string readRequestHead();
        bool send(std::string_view bytes);
        // Sends the bytes one at a time with `gap` between them.
        bool trickle(std::string_view bytes, std::chrono::milliseconds gap);
        // Keeps the connection open for `duration`, reading and sending nothing.
        bool idle(std::chrono::milliseconds duration);
        // Keeps the connection open, reading nothing, until the server stops.
        void holdUntilStopped();

    private:
        friend class ScriptedLoopbackServer;
        Peer(ScriptedLoopbackServer& server, boost::asio::ip::tcp::socket& socket);
        ScriptedLoopbackServer& server_;
        boost::asio::ip::tcp::socket& socket_;
    };
    using Script = std::function<void(Peer&)>;

    // receiveBufferBytes > 0 shrinks the kernel's receive buffer of every connection, so a
    // peer that never reads pushes back on the client after a few kilobytes.
    explicit ScriptedLoopbackServer(Script script, int receiveBufferBytes = 0);
    ~ScriptedLoopbackServer();
    ScriptedLoopbackServer(const ScriptedLoopbackServer&) = delete;
    ScriptedLoopbackServer& operator=(const ScriptedLoopbackServer&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path = "/") const;
    std::size_t connectionsAccepted() const;

private:
    void serve();
    // Waits for `duration` or until the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds duration);

    Script script_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::size_t accepted_ = 0;
    boost::asio::ip::tcp::socket* current_ = nullptr; // the connection a script plays on
    std::thread thread_;
};

// A listening loopback port that never accepts, its queue filled by connections of its own:
// the kernel drops any further connection attempt, so a client's connect neither completes
// nor fails. Linux behaves so; full() says whether this system does.
class FullBacklogLoopbackPort final
{
public:
    FullBacklogLoopbackPort();

    bool full() const { return full_; }
    std::string url(std::string_view path = "/") const;

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor listener_;
    std::vector<boost::asio::ip::tcp::socket> queued_;
    bool full_ = false;
};

} // namespace quillon::test
