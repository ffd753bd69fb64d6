#pragma once
// A real HTTP server on 127.0.0.1 for tests: canned replies per path, every request recorded.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace quillon::test {

// One request as the client sent it. Header names compare without regard to case.
struct RecordedRequest
{
    std::string method;
    std::string path; // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // bytes as received

    // The value of the first header of that name, empty when there is none.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// What the server answers on one path.
struct CannedReply
{
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers; // extra ones, e.g. Location
    std::chrono::milliseconds delay{0};                       // wait this long before answering
    bool silent = false; // read the request, then never answer until stopped
};

// Listens from construction until stop() or destruction, on its own threads. Paths without a
// canned reply get 404 with an empty body. Thread-safe: tests set replies and read the record
// while a client blocks elsewhere.
class LoopbackServer final
{
public:
    // Port 0 takes any free port.
    explicit LoopbackServer(int port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    QString url(std::string_view path = {}) const;

    void reply(const std::string& path, int status, std::string body,
               std::string contentType = "text/plain");
    void reply(const std::string& path, CannedReply canned);
    // Accepts and reads requests on path and never answers them until the server stops.
    void silent(const std::string& path);

    // A copy of every request received so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // Waits until at least count requests have arrived; false when the deadline passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const;

    // Releases any held replies, stops listening and joins the threads. Idempotent.
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, CannedReply> replies_;
    std::vector<RecordedRequest> requests_;
    bool stopping_ = false;
};

// A loopback port that is bound but never listens: connecting to it is refused at once, and
// no other program can take the port while this object lives.
class RefusingLoopbackPort final
{
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

    int port() const { return port_; }
    QString url(std::string_view path = {}) const;

private:
    int socket_ = -1;
    int port_ = -1;
};

} // namespace quillon::test
