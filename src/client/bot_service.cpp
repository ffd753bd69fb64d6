#include "client/bot_service.h"

#include "client/message_body.h"
#include "core/message_box.h"

namespace quillon {

BotService::BotService(QString baseUrl, TransferTimeouts timeouts)
    : baseUrl_(std::move(baseUrl)), timeouts_(timeouts)
{
}

QString BotService::fetch(const QString& path, OnFailure onFailure) const
{
    const TransferResult result = httpGet(baseUrl_ + path, timeouts_);
    if (const auto* body = std::get_if<QString>(&result))
        return *body;
    if (onFailure == OnFailure::ShowBox)
        showMessageBox(failureText(std::get<TransferFailure>(result)), BoxIcon::None);
    return {};
}

void BotService::sendMessage(const QString& phone, const QString& message) const
{
    const QByteArray body = sendMessageBody(phone, message);
    const TransferResult result = httpPostJson(baseUrl_ + QStringLiteral("/send"), body, timeouts_);
    const QString errorPrefix = QStringLiteral("? Error: ");
    if (const auto* failure = std::get_if<TransferFailure>(&result)) {
        // The bot never answered: say so the way a refused message is said, with the reason.
        showMessageBox(errorPrefix + failureText(*failure), BoxIcon::Error);
        return;
    }
    const QString& reply = std::get<QString>(result);
    if (reply.contains(QLatin1String("success"), Qt::CaseSensitive))
        showMessageBox(QStringLiteral("? WhatsApp Message Sent!"), BoxIcon::Information);
    else
        showMessageBox(errorPrefix + reply, BoxIcon::Error);
}

} // namespace quillon
