#pragma once
// The panel's two conversations with the bot's HTTP service: asking for a page (the phone) and
// sending one message. Both block the caller until the exchange ends, as the panel intends.

#include "client/http_transfer.h"

#include <QString>

namespace quillon {

class BotService final
{
public:
    // Whether a failed request is told to the user in a box or passed over quietly.
    enum class OnFailure { ShowBox, StayQuiet };

    explicit BotService(QString baseUrl = QString::fromLatin1(BotBaseUrl),
                        TransferTimeouts timeouts = {});

    // GET of the service's `path` ("/phone"): the reply's text whatever its status, or an empty
    // text when the exchange failed (with a box giving the code and reason when asked).
    QString fetch(const QString& path, OnFailure onFailure) const;

    // POSTs the message and tells the user in a box how it went: sent when the reply says
    // "success", else the reply or the failure as an error.
    void sendMessage(const QString& phone, const QString& message) const;

private:
    QString baseUrl_;
    TransferTimeouts timeouts_;
};

} // namespace quillon
