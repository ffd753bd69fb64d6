#include "client/http_transfer.h"

#include "bot/contract.h"
#include "client/reply_text.h"
#include "base/text_format.h"

#include <string>
#include <utility>

namespace quillon {

namespace {

// Every request says it takes any kind of reply, as the bot's clients always have.
const std::pair<std::string, std::string> AcceptAnything{"Accept", "*/*"};

TransferResult resultOf(const HttpOutcome& outcome)
{
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        // The operating system words its errors in the user's language and local encoding.
        return TransferFailure{failure->code, QString::fromLocal8Bit(failure->description)};
    }
    const HttpReply& reply = std::get<HttpReply>(outcome);
    // Decoded while the reply still holds the bytes: no copy of a large body.
    const QByteArray body =
        QByteArray::fromRawData(reply.body.data(), static_cast<qsizetype>(reply.body.size()));
    return TransferReply{reply.status, decodeReplyBody(body, reply.contentType.empty()
                                                                 ? nullptr
                                                                 : reply.contentType.c_str())};
}

} // namespace

QString defaultBotBaseUrl()
{
    return QStringLiteral("http://%1:%2")
        .arg(QLatin1String(contract::BotHost))
        .arg(contract::BotPort);
}

TransferResult httpGet(const QString& url, const TransferTimeouts& timeouts, std::stop_token stop)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url.toStdString();
    request.headers = {{"User-Agent", BotUserAgent}, AcceptAnything};
    return resultOf(exchangeHttp(request, timeouts, std::move(stop)));
}

TransferResult httpPostJson(const QString& url, const QByteArray& body,
                            const TransferTimeouts& timeouts, std::stop_token stop)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url.toStdString();
    request.headers = {AcceptAnything, {"Content-Type", "application/json"}};
    request.body = body.toStdString();
    return resultOf(exchangeHttp(request, timeouts, std::move(stop)));
}

QString failureText(const TransferFailure& failure)
{
    return signedNumber(failure.code) + QStringLiteral("\r\n") + failure.description;
}

} // namespace quillon
