// The main window's requests to the bot's HTTP service: the web request and sending a message.
#include "shell/Form1.h"

#include "client/message_body.h"
#include "shell/message_box.h"

#include <QLineEdit>

namespace quillon {

QString Form1::WebRequest(const QString& URL, const QString& NOERROR)
{
    const TransferResult result = HttpGet(URL, options_.timeouts);
    if (const auto* body = std::get_if<QString>(&result))
        return *body;
    if (NOERROR == QLatin1String("N"))
        ShowMessageBox(FailureText(std::get<TransferFailure>(result)), BoxIcon::None);
    return {};
}

void Form1::Command2_Click()
{
    SendBotMessage();
}

void Form1::SendBotMessage()
{
    const QByteArray body = SendMessageBody(txtPhone->text(), txtMessage->text());
    const TransferResult result =
        HttpPostJson(options_.botBaseUrl + QStringLiteral("/send"), body, options_.timeouts);
    const QString errorPrefix = QStringLiteral("? Error: ");
    if (const auto* failure = std::get_if<TransferFailure>(&result)) {
        // The bot never answered: say so the way a refused message is said, with the reason.
        ShowMessageBox(errorPrefix + FailureText(*failure), BoxIcon::Error);
        return;
    }
    const QString& reply = std::get<QString>(result);
    if (reply.contains(QLatin1String("success"), Qt::CaseSensitive))
        ShowMessageBox(QStringLiteral("? WhatsApp Message Sent!"), BoxIcon::Information);
    else
        ShowMessageBox(errorPrefix + reply, BoxIcon::Error);
}

} // namespace quillon
