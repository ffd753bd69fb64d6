/*
 * Answers the bot's HTTP routes from a listening thread and stages its silences. Handlers only
 * read the shared BotState or leave requests in it, except that a hang asked for over HTTP begins
 * in the handler itself; giving up or retaking the port is left to the main loop. The port must be
 * bound before listening starts, both at first and after each closed period. Ending a listening
 * period first wakes handlers that are waiting, then joins the thread.
 */
#include "http_service.h"

#include "event_log.h"
#include "system.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quillon::botsim {
namespace {

using nlohmann::json;

constexpr char Json[] = "application/json";

// Connections a hanging service holds at most, and for how long: the bot stays bounded however
// long it hangs and however often it is asked.
constexpr std::size_t MostHeld = 64;
constexpr auto LongestHold = std::chrono::minutes(10);

constexpr auto DripInterval = std::chrono::seconds(1);

void reply(httplib::Response& response, int status, const json& body)
{
    response.status = status;
    response.set_content(body.dump(), Json);
}

bool isTestRoute(const std::string& path)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "/sim/state" passes, "/x/sim/state" does not.
    return path.rfind("/sim/", 0) == 0;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep, and npos must not reach substr. Otherwise "
    // hang\n" gives first 1 and last 4, so a length of 4.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isPhoneNumber(const std::string& phone)
{
    // Digits only, so "+919800000001" is refused for its plus sign while the same number without
    // it passes with 12 digits.
    return phone.size() >= 8 && phone.size() <= 15 &&
           std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why the body of a send is refused, or nothing when it is acceptable. None of these texts
// holds the word the panel looks for in a reply to decide that a send went through.
std::optional<std::string> sendRefusal(const json& body)
{
    // A failed parse arrives here as a discarded value, not as an exception, so it is told apart
    // before anything is looked up in it.
    if (body.is_discarded())
        return "invalid json";
    if (!body.is_object())
        return "body must be a json object";
    const auto phone = body.find("phone");
    if (phone == body.end() || !phone->is_string())
        return "phone must be a string";
    const auto message = body.find("message");
    if (message == body.end() || !message->is_string())
        return "message must be a string";
    // Comes after the type check, because get<std::string>() throws on a value that is not a
    // string.
    if (!isPhoneNumber(phone->get<std::string>()))
        return "invalid phone";
    return std::nullopt;
}

} // namespace

// The server is constructed with held_, so held_ has to stay declared before server_ in the class:
// members are built in that order and destroyed in reverse.
HttpService::HttpService(const Knobs& knobs, BotState& state, MessageCounter& counter)
    : knobs_(knobs), state_(state), counter_(counter), held_(MostHeld, LongestHold),
      server_(held_, [this](const httplib::Request& request) { return holds(request); })
{
    server_.set_socket_options(
        [](socket_t socket) { prepareListeningSocket(static_cast<std::uintptr_t>(socket)); });
    // The reply is built in full first, because drip() takes the finished body and content type
    // out of it.
    server_.Get("/phone", [this](const httplib::Request&, httplib::Response& response) {
        answerPhone(response);
        if (knobs_.phoneDrip)
            drip(response);
    });
    server_.Post("/send", [this](const httplib::Request& request, httplib::Response& response) {
        answerSend(request, response);
        if (knobs_.sendDrip)
            drip(response);
    });
    server_.Post("/sim/scan", [this](const httplib::Request&, httplib::Response& response) {
        answerScan(response);
    });
    server_.Get("/sim/state", [this](const httplib::Request&, httplib::Response& response) {
        answerState(response);
    });
    server_.Post("/sim/silence",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     answerSilence(request, response);
                 });
    server_.Post("/sim/answer", [this](const httplib::Request&, httplib::Response& response) {
        answerAnswer(response);
    });
    server_.Post("/sim/end-browser", [this](const httplib::Request&, httplib::Response& response) {
        answerEndBrowser(response);
    });
    server_.Post("/sim/end-session", [this](const httplib::Request&, httplib::Response& response) {
        answerEndSession(response);
    });
}

HttpService::~HttpService()
{
    stop();
}

bool HttpService::bind()
{
    return server_.bind_to_port("127.0.0.1", knobs_.port);
}

void HttpService::start()
{
    startListening();
}

void HttpService::stop()
{
    {
        // The flag changes under the mutex that pause() waits with. Without it, a waiter could
        // check the flag, miss the notification and sleep out its whole delay.
        const std::lock_guard lock(stopMutex_);
        stopRequested_ = true;
    }
    stopping_.notify_all();
    stopListening();
    held_.closeAll();
}

void HttpService::fallSilent(SilentMode mode)
{
    if (mode == SilentMode::Hang) {
        // Holding before hanging: a request picked for holding is then always kept. Hanging
        // before the port is taken back, so nothing is answered on it.
        held_.startHolding();
        hanging_ = true;
        closedWanted_ = false;
        if (portGivenUp_)
            takePortBack();
        logEvent("the service hangs: connections are taken and never answered");
    } else {
        closedWanted_ = true;
        if (!portGivenUp_) {
            stopListening();
            portGivenUp_ = true;
        }
        // Ends the hang only once listening has stopped, so that changing from hanging to closed
        // does not let ordinary requests be answered in between.
        hanging_ = false;
        held_.closeAll();
        logEvent("the service is closed: connections to port " + std::to_string(knobs_.port) +
                 " are refused");
    }
    noteServing();
}

void HttpService::answerAgain()
{
    closedWanted_ = false;
    hanging_ = false;
    held_.closeAll();
    if (portGivenUp_)
        takePortBack();
    logEvent("the service answers again");
    noteServing();
}

bool HttpService::silent() const
{
    return hanging_ || closedWanted_;
}

void HttpService::advance()
{
    held_.closeExpired();
    // A port given up though no longer wanted closed means an earlier attempt to bind it failed,
    // so each step tries once more.
    if (portGivenUp_ && !closedWanted_) {
        takePortBack();
        noteServing();
    }
}

void HttpService::startListening()
{
    // Reset before the thread starts: left true from an earlier period, it would make
    // stopListening() skip its wait for the new server loop.
    finished_ = false;
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        // Lets the wait in stopListening() end even when the loop has returned and is_running()
        // will not become true.
        finished_ = true;
    });
}

void HttpService::stopListening()
{
    // Covers a stop before any start and a second stop, such as the destructor's after an explicit
    // stop().
    if (!thread_.joinable())
        return;
    // stop() does nothing before the server loop has begun; a stop right after start waits.
    while (!server_.is_running() && !finished_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // Wakes handlers inside pause() before the join, which could otherwise last as long as a
        // phone delay. stopRequested_ is left alone, as listening may begin again later.
        const std::lock_guard lock(stopMutex_);
        ++listeningEnded_;
    }
    stopping_.notify_all();
    server_.stop();
    thread_.join();
}

void HttpService::takePortBack()
{
    if (!bind()) {
        // Someone took the port meanwhile: tried again on the next step of the main loop.
        return;
    }
    // Reached only with the port bound. On failure portGivenUp_ stays true, and that is what
    // advance() goes by when it retries.
    startListening();
    portGivenUp_ = false;
}

void HttpService::noteServing()
{
    // Stays false while a port is still being retaken, even though silent() may already say the
    // silence is over.
    state_.serving = !hanging_ && !portGivenUp_;
}

bool HttpService::holds(const httplib::Request& request) const
{
    return hanging_ && !isTestRoute(request.path);
}

bool HttpService::pause(std::chrono::milliseconds wait) const
{
    std::unique_lock lock(stopMutex_);
    // Compares with the count at the start of the wait instead of using a flag, so waits in a
    // later listening period work again with nothing to reset. If the count is 1 here, a change to
    // 2 ends the wait early and the result is false.
    const unsigned ended = listeningEnded_;
    return !stopping_.wait_for(lock, wait,
                               [&] { return stopRequested_ || listeningEnded_ != ended; });
}

void HttpService::drip(httplib::Response& response) const
{
    // The head goes out at once; the body, one byte a second in chunks of its own, never ends
    // (spaces follow the real body), so only the client's own deadline ends the exchange.
    // The worker it takes is free again once the client has gone or the service stops.
    const auto body = std::make_shared<const std::string>(std::move(response.body));
    // Read before the header is erased. The erase is needed because setting the provider adds a
    // Content-Type of its own, and the reply would otherwise carry two.
    const std::string type = response.get_header_value("Content-Type");
    response.body.clear();
    response.headers.erase("Content-Type");
    response.set_chunked_content_provider(
        type, [this, body](size_t offset, httplib::DataSink& sink) {
            // The offset counts body bytes already sent: for a 2-byte body, offsets 0 and 1 send
            // the body and from 2 on spaces follow.
            const char byte = offset < body->size() ? (*body)[offset] : ' ';
            // False, from a failed write or an interrupted pause, ends the exchange and frees the
            // worker.
            return sink.write(&byte, 1) && pause(DripInterval);
        });
}

void HttpService::answerPhone(httplib::Response& response) const
{
    // The result of the pause is not needed: cut short or not, the reply is filled in below.
    if (knobs_.phoneDelayMs > 0)
        pause(std::chrono::milliseconds(knobs_.phoneDelayMs));
    response.status = knobs_.phoneStatus;
    response.set_content(knobs_.phoneBody, Json);
    logEvent("GET /phone -> " + std::to_string(knobs_.phoneStatus) + " " + knobs_.phoneBody);
}
void HttpService::answerSend(const httplib::Request& request, httplib::Response& response)
{
    // Readiness is checked before the refusal knob and the body, so a bot that is not ready
    // answers 503 whatever was sent.
    if (state_.stage != Stage::Ready) {
        reply(response, 503, {{"error", "not ready"}});
        logEvent("POST /send refused: the session is not ready");
        return;
    }
    if (knobs_.sendRefuse) {
        reply(response, 400, {{"error", "refused"}});
        logEvent("POST /send refused (BOTSIM_SEND_REFUSE)");
        return;
    }
    const json body = json::parse(request.body, nullptr, false);
    if (const auto refusal = sendRefusal(body)) {
        reply(response, 400, {{"error", *refusal}});
        logEvent("POST /send refused: " + *refusal);
        return;
    }
    // Counts before replying, so a 200 is given only for a message that has been added to the
    // total.
    const auto total = counter_.add();
    if (!total) {
        reply(response, 500, {{"error", "cannot write the message counter"}});
        return;
    }
    reply(response, 200, {{"status", "success"}});
    logEvent("message " + std::to_string(*total) + " sent to " + body["phone"].get<std::string>() +
             " (" + std::to_string(body["message"].get<std::string>().size()) + " bytes)");
}

void HttpService::answerScan(httplib::Response& response)
{
    if (state_.stage != Stage::Pairing) {
        reply(response, 409, {{"error", "no code to scan"}, {"stage", stageName(state_.stage)}});
        return;
    }
    // Only leaves a request, so the 202 means accepted and not yet paired.
    state_.scanRequested = true;
    reply(response, 202, {{"status", "scanning"}});
}

void HttpService::answerState(httplib::Response& response) const
{
    reply(response, 200,
          {{"stage", stageName(state_.stage)},
           {"codes_shown", state_.codesShown.load()},
           {"sent", counter_.total()},
           {"pid", currentProcessId()},
           {"browser_pid", state_.browserPid.load()},
           {"serving", state_.serving.load()},
           {"held", held_.count()}});
}

void HttpService::answerSilence(const httplib::Request& request, httplib::Response& response)
{
    const std::string_view asked = trimmed(request.body);
    // An empty or blank body means hang; "closed\n" is trimmed and names the closed mode.
    const auto mode = asked.empty() ? std::optional(SilentMode::Hang) : silentModeNamed(asked);
    if (!mode) {
        reply(response, 400, {{"error", "the body must be hang, closed or nothing"}});
        return;
    }
    reply(response, 202, {{"status", "falling silent"}, {"mode", silentModeName(*mode)}});
    // Hanging takes effect at once, for every request read after this one; closing the port
    // takes the main loop, which also times the silence.
    if (*mode == SilentMode::Hang) {
        // Keeps the order of fallSilent(): holding is on before requests are picked for it, since
        // take() would close them otherwise.
        held_.startHolding();
        hanging_ = true;
        state_.serving = false;
    }
    // Mode first, request flag second: the other way round, the flag could be seen with an older
    // mode still in place.
    state_.silenceMode = *mode;
    state_.silenceRequested = true;
}

void HttpService::answerAnswer(httplib::Response& response)
{
    // Looking at the hang alone is enough, because with the port closed this request could not
    // arrive.
    if (!hanging_) {
        reply(response, 409, {{"error", "not silent"}});
        return;
    }
    state_.answerRequested = true;
    reply(response, 202, {{"status", "answering again"}});
}

void HttpService::answerEndBrowser(httplib::Response& response)
{
    // 0 stands for no browser, whether none was started or it has ended.
    if (state_.browserPid == 0) {
        reply(response, 409, {{"error", "no browser"}});
        return;
    }
    state_.browserEndRequested = true;
    reply(response, 202, {{"status", "ending the browser"}});
}

void HttpService::answerEndSession(httplib::Response& response)
{
    if (state_.stage != Stage::Ready) {
        reply(response, 409, {{"error", "no session"}, {"stage", stageName(state_.stage)}});
        return;
    }
    state_.sessionEndRequested = true;
    reply(response, 202, {{"status", "ending the session"}});
}

} // namespace quillon::botsim
