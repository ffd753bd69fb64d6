#pragma once
// HTTP exchanges with the bot's loopback service, for the Qt side of the program: the
// exchange itself (http_exchange.h) with Qt's strings and the reply decoded to text.

#include "http/http_exchange.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace quillon {

// The address of the bot's HTTP service ("http://127.0.0.1:3033"); every request address is this
// plus a path.
QString defaultBotBaseUrl();

// The User-Agent that every GET carries; a POST carries none.
inline constexpr char BotUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

// A failed exchange: the library's numeric code and its description of it (the codes that
// occur are listed at HttpFailure).
struct TransferFailure
{
    long code = 0;
    QString description;
};

// A reply, whatever its status: the status and the body as text, decoded by the charset its
// Content-Type names (UTF-8 when none; invalid bytes become U+FFFD).
struct TransferReply
{
    int status = 0;
    QString text;
};

// The reply, or why the exchange failed.
using TransferResult = std::variant<TransferReply, TransferFailure>;

// GET of url with the bot's User-Agent. Blocks the calling thread (see exchangeHttp).
TransferResult httpGet(const QString& url, const TransferTimeouts& timeouts = {},
                       std::stop_token stop = {});

// POST of body, byte for byte, to url as "Content-Type: application/json".
TransferResult httpPostJson(const QString& url, const QByteArray& body,
                            const TransferTimeouts& timeouts = {}, std::stop_token stop = {});

// The code with its sign position, a CR LF, and the description: " 111\r\nConnection refused".
QString failureText(const TransferFailure& failure);

} // namespace quillon
