#include "platform/startup_notification.h"

namespace quillon {

QByteArray startupRemoveMessage(const QByteArray& startupId)
{
    // A value with a blank goes in double quotes; inside a value a double quote and a backslash
    // are escaped with a backslash.
    QByteArray value;
    bool quoted = false;
    for (const char c : startupId) {
        if (c == '"' || c == '\\')
            value += '\\';
        else if (c == ' ')
            quoted = true;
        value += c;
    }
    if (quoted)
        value = '"' + value + '"';
    QByteArray message = "remove: ID=" + value;
    message += '\0';
    return message;
}

} // namespace quillon
