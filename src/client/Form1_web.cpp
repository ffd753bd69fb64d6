// The main window's requests to the bot's HTTP service: the web request and sending a message.
#include "shell/Form1.h"

#include "client/message_body.h"
#include "core/message_box.h"

#include <QLineEdit>

namespace quillon {

QString Form1::WebRequest(const QString& URL, const QString& NOERROR)
{
    const TransferResult result = httpGet(URL, options_.timeouts);
    if (const auto* body = std::get_if<QString>(&result))
        return *body;
    if (NOERROR == QLatin1String("N"))
        showMessageBox(failureText(std::get<TransferFailure>(result)), BoxIcon::None);
    return {};
}

void Form1::Command2_Click()
{
    SendBotMessage();
}

void Form1::SendBotMessage()
{
    const QByteArray body = sendMessageBody(txtPhone->text(), txtMessage->text());
    const TransferResult result =
        httpPostJson(options_.botBaseUrl + QStringLiteral("/send"), body, options_.timeouts);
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
