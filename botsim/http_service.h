#pragma once
// The bot's HTTP service on 127.0.0.1: GET /phone and POST /send as the panel uses them, and
// POST /sim/scan and GET /sim/state for tests that drive the stand-in.

#include "bot_state.h"
#include "knobs.h"
#include "message_counter.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillon::botsim {

class HttpService final
{
public:
    HttpService(const Knobs& knobs, BotState& state, MessageCounter& counter);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Takes the port; false when another program holds it. Starts no thread.
    bool bind();
    // Serves on threads of its own from here on.
    void start();
    // Stops serving and waits for the threads to end; a reply held back by a delay knob is
    // given up, so a bot told to stop stops at once whatever its knobs say.
    void stop();

private:
    void answerPhone(httplib::Response& response) const;
    void answerSend(const httplib::Request& request, httplib::Response& response);
    void answerScan(httplib::Response& response);
    void answerState(httplib::Response& response) const;

    const Knobs& knobs_;
    BotState& state_;
    MessageCounter& counter_;
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    mutable std::mutex stopMutex_;
    mutable std::condition_variable stopping_;
    bool stopRequested_ = false;
};

} // namespace quillon::botsim
