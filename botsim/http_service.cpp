#include "http_service.h"

#include "event_log.h"
#include "system.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quillon::botsim {
namespace {

using nlohmann::json;

constexpr char Json[] = "application/json";

void reply(httplib::Response& response, int status, const json& body)
{
    response.status = status;
    response.set_content(body.dump(), Json);
}

bool isPhoneNumber(const std::string& phone)
{
    return phone.size() >= 8 && phone.size() <= 15 &&
           std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why the body of a send is refused, or nothing when it is acceptable. None of these texts
// holds the word the panel looks for in a reply to decide that a send went through.
std::optional<std::string> sendRefusal(const json& body)
{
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
    if (!isPhoneNumber(phone->get<std::string>()))
        return "invalid phone";
    return std::nullopt;
}

} // namespace

HttpService::HttpService(const Knobs& knobs, BotState& state, MessageCounter& counter)
    : knobs_(knobs), state_(state), counter_(counter)
{
    server_.set_socket_options(
        [](socket_t socket) { prepareListeningSocket(static_cast<std::uintptr_t>(socket)); });
    server_.Get("/phone", [this](const httplib::Request&, httplib::Response& response) {
        answerPhone(response);
    });
    server_.Post("/send", [this](const httplib::Request& request, httplib::Response& response) {
        answerSend(request, response);
    });
    server_.Post("/sim/scan", [this](const httplib::Request&, httplib::Response& response) {
        answerScan(response);
    });
    server_.Get("/sim/state", [this](const httplib::Request&, httplib::Response& response) {
        answerState(response);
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
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        finished_ = true;
    });
}

void HttpService::stop()
{
    if (!thread_.joinable())
        return;
    // stop() does nothing before the server loop has begun; a stop right after start waits.
    while (!server_.is_running() && !finished_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        const std::lock_guard lock(stopMutex_);
        stopRequested_ = true;
    }
    stopping_.notify_all();
    server_.stop();
    thread_.join();
}

void HttpService::answerPhone(httplib::Response& response) const
{
    if (knobs_.phoneDelayMs > 0) {
        std::unique_lock lock(stopMutex_);
        stopping_.wait_for(lock, std::chrono::milliseconds(knobs_.phoneDelayMs),
                           [this] { return stopRequested_; });
    }
    response.status = knobs_.phoneStatus;
    response.set_content(knobs_.phoneBody, Json);
    logEvent("GET /phone -> " + std::to_string(knobs_.phoneStatus) + " " + knobs_.phoneBody);
}

void HttpService::answerSend(const httplib::Request& request, httplib::Response& response)
{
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
           {"browser_pid", state_.browserPid.load()}});
}

} // namespace quillon::botsim
