/*
 * Resolves a host name on a detached thread while the caller waits for the result, the deadline or
 * a stop, whichever comes first. The thread collects into its own locals without the lock, then
 * publishes them in a shared NameLookup under its mutex and wakes the caller. Giving up only ends
 * the wait; the resolver runs on.
 */
#include "http/name_lookup.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace quillon {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// What the lookup's thread hands back; shared, so that a thread left behind has it to itself.
struct NameLookup
{
    std::mutex mutex;
    std::condition_variable_any finished;
    bool done = false;
    error_code error;
    std::vector<tcp::endpoint> endpoints;
};

} // namespace

error_code lookUpName(const HttpAddress& address, std::chrono::steady_clock::time_point deadline,
                      const std::stop_token& stop, std::vector<tcp::endpoint>& endpoints)
{
    // Owned by both sides and freed by whichever lets go last, so a lookup that outlasts this call
    // still has a live mutex to lock.
    auto lookup = std::make_shared<NameLookup>();
    std::thread([lookup, host = address.host, port = std::to_string(address.port)] {
        error_code error;
        std::vector<tcp::endpoint> found;
        try {
            asio::io_context io(1);
            tcp::resolver resolver(io);
            for (const auto& entry :
                 resolver.resolve(host, port, tcp::resolver::numeric_service, error))
                found.push_back(entry.endpoint());
        } catch (const std::bad_alloc&) {
            error = asio::error::no_memory;
        } catch (...) { // a thread ends the program with what escapes it
            error = asio::error::fault;
        }
        const std::lock_guard lock(lookup->mutex);
        lookup->error = error;
        lookup->endpoints = std::move(found);
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    // The predicate has the last word even on a stop or at the deadline, so a finished result
    // wins. Otherwise `endpoints` keeps what the caller had in it.
    if (!lookup->finished.wait_until(lock, stop, deadline, [&] { return lookup->done; }))
        return stop.stop_requested() ? error_code(asio::error::operation_aborted)
                                     : error_code(asio::error::timed_out);
    endpoints = std::move(lookup->endpoints);
    return lookup->error;
}

} // namespace quillon
