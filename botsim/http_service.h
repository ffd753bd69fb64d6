#pragma once
// The bot's HTTP service on 127.0.0.1: GET /phone and POST /send as the panel uses them, the
// test routes under /sim/ for tests that drive the stand-in, and the ways it misbehaves on cue:
// falling silent (hanging or refusing connections) and dripping replies.

#include "bot_server.h"
#include "bot_state.h"
#include "held_connections.h"
#include "knobs.h"
#include "message_counter.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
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

    // Falls silent until answerAgain(): Hang takes connections and answers nothing but the test
    // routes, so a test can still watch and end it; Closed gives the port up. Main thread only,
    // as are the next three.
    void fallSilent(SilentMode mode);
    // Answers again: held connections are closed unanswered, a port given up is taken back.
    void answerAgain();
    bool silent() const;
    // Closes connections held too long; takes back a port that was taken in the meantime.
    void advance();

private:
    void startListening();
    void stopListening();
    void takePortBack();
    void noteServing();
    bool holds(const httplib::Request& request) const;
    // Waits unless the service stops listening meanwhile; false when it did.
    bool pause(std::chrono::milliseconds wait) const;
    void drip(httplib::Response& response) const;

    void answerPhone(httplib::Response& response) const;
    void answerSend(const httplib::Request& request, httplib::Response& response);
    void answerScan(httplib::Response& response);
    void answerState(httplib::Response& response) const;
    void answerSilence(const httplib::Request& request, httplib::Response& response);
    void answerAnswer(httplib::Response& response);
    void answerEndBrowser(httplib::Response& response);
    void answerEndSession(httplib::Response& response);

    const Knobs& knobs_;
    BotState& state_;
    MessageCounter& counter_;
    HeldConnections held_;
    BotServer server_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> hanging_{false};
    bool portGivenUp_ = false; // silent in Closed mode, or still taking the port back
    bool closedWanted_ = false;
    mutable std::mutex stopMutex_;
    mutable std::condition_variable stopping_;
    bool stopRequested_ = false;
    unsigned listeningEnded_ = 0; // counts the ends of listening, so waits notice them
};

} // namespace quillon::botsim
