#pragma once
// The panel's two conversations with the bot's HTTP service: asking for a page (the phone) and
// sending one message. Each exchange runs on a thread of its own and its outcome comes back
// through the event loop, so a bot that hangs or drips its reply never holds up the caller.

#include "client/http_transfer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <thread>

namespace quillon {

class BotService final : public QObject
{
    Q_OBJECT
public:
    // Whether a failed request is told to the user in a box or passed over quietly.
    enum class OnFailure { ShowBox, StayQuiet };

    explicit BotService(QString baseUrl = defaultBotBaseUrl(),
                        TransferTimeouts timeouts = {}, QObject* parent = nullptr);
    // Abandons every exchange in flight; their threads end within moments.
    ~BotService() override;

    // GET of the service's `path` ("/phone") in the background. `done` gets the reply's text
    // whatever its status, or an empty text when the exchange failed (after the box giving the
    // code and reason, when asked). One fetch at a time: false, and nothing done, while one is
    // in flight.
    bool fetch(const QString& path, OnFailure onFailure, std::function<void(QString)> done);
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
    TransferTimeouts timeouts_;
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
