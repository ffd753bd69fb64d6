#include "client/bot_service.h"

#include "client/message_body.h"
#include "base/log_categories.h"
#include "base/message_box.h"
#include "base/panel_texts.h"

#include <cerrno>
#include <exception>

namespace quillon {

namespace {

TransferTimeouts withDeadline(TransferTimeouts phases, std::chrono::milliseconds deadline)
{
    phases.total = deadline;
    return phases;
}

// What escapes a thread ends the whole program: the exchange's own failure instead.
TransferResult exchangeOrFailure(const std::function<TransferResult(std::stop_token)>& exchange,
                                 std::stop_token stop)
{
    try {
        return exchange(std::move(stop));
    } catch (const std::exception& failure) {
        return TransferFailure{EFAULT, QString::fromLocal8Bit(failure.what())};
    } catch (...) {
        return TransferFailure{EFAULT, QStringLiteral("the exchange failed")};
    }
}

} // namespace

BotService::BotService(QString baseUrl, ServiceTimeouts timeouts, QObject* parent)
    : QObject(parent), baseUrl_(std::move(baseUrl)), timeouts_(timeouts)
{
}

BotService::~BotService()
{
    // A stop closes each exchange's socket, so the joins below take moments, not a time-out.
    for (auto& [id, running] : running_)
        running.thread.request_stop();
}

bool BotService::fetch(const QString& path, OnFailure onFailure,
                       std::function<void(const FetchOutcome&)> done)
{
    if (fetchId_ != 0)
        return false;
    const QString url = baseUrl_ + path;
    fetchId_ = run(
        [url, timeouts = withDeadline(timeouts_.phases, timeouts_.fetchDeadline)](
            std::stop_token stop) { return httpGet(url, timeouts, std::move(stop)); },
        [this, path, onFailure, done = std::move(done)](const TransferResult& result) {
            fetchId_ = 0;
            if (const auto* reply = std::get_if<TransferReply>(&result)) {
                done({reply->text, reply->status, {}});
                return;
            }
            const auto& failure = std::get<TransferFailure>(result);
            qCWarning(lcHttp).noquote() << "GET" << path << "failed:" << failure.code
                                        << failure.description;
            if (onFailure == OnFailure::ShowBox)
                showMessageBox(failureText(failure), BoxIcon::None, BoxKind::FetchFailed);
            done({{}, 0, failure.description});
        });
    return true;
}

bool BotService::fetchInFlight() const
{
    return fetchId_ != 0;
}

void BotService::abandonFetch()
{
    if (fetchId_ == 0)
        return;
    Running& running = running_.at(fetchId_);
    running.outcome = nullptr;
    running.thread.request_stop();
    fetchId_ = 0;
}

bool BotService::sendMessage(const QString& phone, const QString& message)
{
    if (sendId_ != 0)
        return false;
    const QString url = baseUrl_ + QStringLiteral("/send");
    const QByteArray body = sendMessageBody(phone, message);
    sendId_ = run(
        [url, body, timeouts = withDeadline(timeouts_.phases, timeouts_.sendDeadline)](
            std::stop_token stop) { return httpPostJson(url, body, timeouts, std::move(stop)); },
        [this](const TransferResult& result) { finishSend(result); });
    emit sendInFlightChanged(true);
    return true;
}

bool BotService::sendInFlight() const
{
    return sendId_ != 0;
}

void BotService::finishSend(const TransferResult& result)
{
    sendId_ = 0;
    emit sendInFlightChanged(false);
    const QString errorPrefix = text::ErrorPrefix;
    if (const auto* failure = std::get_if<TransferFailure>(&result)) {
        qCWarning(lcHttp).noquote() << "POST /send failed:" << failure->code
                                    << failure->description;
        // The bot never answered: say so the way a refused message is said, with the reason.
        showMessageBox(errorPrefix + failureText(*failure), BoxIcon::Error, BoxKind::SendResult);
        return;
    }
    const QString& reply = std::get<TransferReply>(result).text;
    if (reply.contains(QLatin1String("success"), Qt::CaseSensitive))
        showMessageBox(text::MessageSent, BoxIcon::Information, BoxKind::SendResult);
    else
        showMessageBox(errorPrefix + reply, BoxIcon::Error, BoxKind::SendResult);
}

quint64 BotService::run(Exchange exchange, Outcome outcome)
{
    const quint64 id = nextId_++;
    Running& running = running_[id];
    running.outcome = std::move(outcome);
    // The thread hands its result to this object's thread and ends, abandoned or not, so that
    // its entry goes. The members' destruction joins every thread before QObject's destructor
    // runs, so `this` outlives every call a thread makes (and drops what it posted late).
    running.thread = std::jthread([this, id, exchange = std::move(exchange)](std::stop_token stop) {
        TransferResult result = exchangeOrFailure(exchange, std::move(stop));
        QMetaObject::invokeMethod(
            this, [this, id, result = std::move(result)] { finish(id, result); },
            Qt::QueuedConnection);
    });
    return id;
}

void BotService::finish(quint64 id, const TransferResult& result)
{
    const auto found = running_.find(id);
    if (found == running_.end())
        return;
    // The thread has handed over its last result: joining it is immediate.
    const Outcome outcome = std::move(found->second.outcome);
    running_.erase(found);
    if (outcome)
        outcome(result);
}

} // namespace quillon
