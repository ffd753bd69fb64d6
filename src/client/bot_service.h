#pragma once
// The panel's two conversations with the bot's HTTP service: asking for a page (the phone) and
// sending one message. Each exchange runs on a thread of its own and its outcome comes back
// through the event loop, so a bot that hangs or drips its reply never holds up the caller.

#include "client/http_transfer.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace quillon {

// How long an exchange with the bot may take: each phase, and the whole of each kind of
// request. Every limit on time the panel puts on the bot's service is here.
struct ServiceTimeouts
{
    TransferTimeouts phases; // 20 s each
    // The whole of a GET (the phone, a health check) and of a POST of a message.
    std::chrono::milliseconds fetchDeadline{10000};
    std::chrono::milliseconds sendDeadline{30000};
};

// How a fetch went, for the caller's display and for the service's health.
struct FetchOutcome
{
    // The bot's reply as text, whatever its status; empty when the exchange failed.
    QString text;
    // The reply's HTTP status; 0 when the exchange failed.
    int status = 0;
    // Why the exchange failed, in words for the log and a notice; empty when it did not.
    QString failure;

    bool replied() const { return status != 0; }
};

class BotService final : public QObject
{
    Q_OBJECT
public:
    // Whether a failed request is told to the user in a box or passed over quietly.
    enum class OnFailure { ShowBox, StayQuiet };

    explicit BotService(QString baseUrl = defaultBotBaseUrl(), ServiceTimeouts timeouts = {},
                        QObject* parent = nullptr);
    // Abandons every exchange in flight; their threads end within moments.
    ~BotService() override;

    // GET of the service's `path` ("/phone") in the background. `done` gets the reply whatever
    // its status, or the failure (after the box giving the code and reason, when asked). One
    // fetch at a time: false, and nothing done, while one is in flight.
    bool fetch(const QString& path, OnFailure onFailure,
               std::function<void(const FetchOutcome&)> done);
    bool fetchInFlight() const;
    // The reply of the fetch in flight no longer matters: it is dropped when it comes, with no
    // box and no `done`.
    void abandonFetch();

    // POSTs the message in the background and tells the user in a box how it went, when it has
    // gone: sent when the reply says "success", else the reply or the failure as an error. One
    // message at a time: false, and nothing sent, while one is in flight.
    bool sendMessage(const QString& phone, const QString& message);
    bool sendInFlight() const;

signals:
    void sendInFlightChanged(bool inFlight);

private:
    using Exchange = std::function<TransferResult(std::stop_token)>;
    using Outcome = std::function<void(const TransferResult&)>;
    quint64 run(Exchange exchange, Outcome outcome);
    void finish(quint64 id, const TransferResult& result);
    void finishSend(const TransferResult& result);

    QString baseUrl_;
    ServiceTimeouts timeouts_;
    struct Running
    {
        std::jthread thread;
        Outcome outcome; // empty once abandoned
    };
    std::map<quint64, Running> running_;
    quint64 nextId_ = 1;
    quint64 fetchId_ = 0; // 0: none in flight
    quint64 sendId_ = 0;
};

} // namespace quillon
