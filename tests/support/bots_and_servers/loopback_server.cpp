/*
 * Runs an httplib server on a thread of its own and answers from a table of replies keyed by path.
 * The constructor binds, starts the accept loop and returns once it runs. Each request then passes
 * through handle(), which records it, looks up its reply and may hold it back. One mutex guards
 * the replies, the record and the stop flag, and one condition variable wakes both tests waiting
 * for requests and handlers holding a reply. A second class offers a bound port that refuses
 * connections.
 */
#include "loopback_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace quillon::test {

namespace {

constexpr char LoopbackHost[] = "127.0.0.1";

// httplib adds these to a request's headers itself; they are not what the client sent.
bool IsAddedByServer(const std::string& name)
{
    for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        if (name == added)
            return true;
    return false;
}

bool SameName(std::string_view a, std::string_view b)
{
    // Sizes are compared first because string_view data need not end in a null, so strncasecmp
    // must not run past the shorter one.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

QString LoopbackUrl(int port, std::string_view path)
{
    // The path is appended after both arg() calls, so a percent sequence in it, as in "/a%20b", is
    // not taken for a placeholder.
    return QStringLiteral("http://%1:%2").arg(QLatin1String(LoopbackHost)).arg(port) +
           QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// A held reply answers after its client gave up; writing to that closed connection must not
// end the test run with SIGPIPE.
void IgnoreBrokenPipes()
{
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static_cast<void>(ignored);
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const
{
    const auto found = std::find_if(headers.begin(), headers.end(),
                                    [&](const auto& h) { return SameName(h.first, name); });
    return found == headers.end() ? std::string() : found->second;
}

std::size_t RecordedRequest::headerCount(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); }));
}

LoopbackServer::LoopbackServer(int port) : server_(std::make_unique<httplib::Server>())
{
    IgnoreBrokenPipes();
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // Every method on every path comes to one handler, after httplib has read the body.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);

    // Binding comes before the thread starts, so port_ is final when the constructor returns, and
    // a failed bind throws with no thread to join.
    if (port == 0)
        port_ = server_->bind_to_any_port(LoopbackHost);
    else if (server_->bind_to_port(LoopbackHost, port))
        port_ = port;
    if (port_ <= 0)
        throw std::runtime_error("loopback server: cannot bind 127.0.0.1:" + std::to_string(port));

    // The socket already listens, so clients may connect at once; they queue until accepted.
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The listener thread could then never be stopped or joined.
            std::fputs("loopback server: the accept loop did not start\n", stderr);
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

QString LoopbackServer::url(std::string_view path) const
{
    return LoopbackUrl(port_, path);
}

void LoopbackServer::reply(const std::string& path, int status, std::string body,
                           std::string contentType)
{
    CannedReply canned;
    canned.status = status;
    canned.body = std::move(body);
    canned.contentType = std::move(contentType);
    reply(path, std::move(canned));
}

void LoopbackServer::reply(const std::string& path, CannedReply canned)
{
    const std::lock_guard lock(mutex_);
    replies_[path] = std::move(canned);
}

void LoopbackServer::silent(const std::string& path)
{
    CannedReply canned;
    canned.silent = true;
    reply(path, std::move(canned));
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const
{
    std::unique_lock lock(mutex_);
    // Requests recorded before the call count too, so a count of 0 or one already reached returns
    // true at once.
    return changed_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

void LoopbackServer::stop()
{
    {
        // The flag changes under the mutex so that a handler which has just tested it and is about
        // to wait cannot miss the notification.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Held handlers return first: the server joins its worker threads when it stops.
    changed_.notify_all();
    server_->stop();
    // A second call, such as the destructor's after an explicit stop(), finds the thread already
    // joined and skips this.
    if (listener_.joinable())
        listener_.join();
}

void LoopbackServer::handle(const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.body = request.body;
    for (const auto& [name, value] : request.headers)
        if (!IsAddedByServer(name))
            recorded.headers.emplace_back(name, value);

    // The request is recorded before its reply is looked up, so those that end in 404 or are held
    // are counted as well.
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(recorded));
    changed_.notify_all();

    const auto found = replies_.find(request.path);
    if (found == replies_.end()) {
        response.status = 404;
        return;
    }
    // Copied because the waits below release the mutex, and reply() may replace the entry
    // meanwhile.
    const CannedReply canned = found->second;
    // Silent takes precedence over a delay. Every new request also notifies changed_, so the
    // predicate sends a held handler back to waiting until the server stops or its delay has run
    // out.
    if (canned.silent)
        changed_.wait(lock, [&] { return stopping_; });
    else if (canned.delay.count() > 0)
        changed_.wait_for(lock, canned.delay, [&] { return stopping_; });
    lock.unlock();

    response.status = canned.status;
    for (const auto& [name, value] : canned.headers)
        response.set_header(name, value);
    response.set_content(canned.body, canned.contentType);
}

RefusingLoopbackPort::RefusingLoopbackPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound without listen(): the kernel answers a connection attempt with a reset.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        if (socket_ >= 0)
            ::close(socket_);
        throw std::runtime_error("refusing loopback port: cannot bind");
    }
    // Port 0 left the choice to the kernel; getsockname() wrote the chosen port into address in
    // network byte order.
    port_ = ntohs(address.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort()
{
    ::close(socket_);
}

QString RefusingLoopbackPort::url(std::string_view path) const
{
    return LoopbackUrl(port_, path);
}

} // namespace quillon::test
