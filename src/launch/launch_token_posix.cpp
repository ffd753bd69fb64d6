#include "launch/launch_token.h"

#include <QtGlobal>

namespace quillon {

QByteArray takeLaunchToken()
{
    QByteArray token;
    for (const char* given : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray value = qgetenv(given);
        if (token.isEmpty())
            token = value;
        qunsetenv(given);
    }
    return token;
}

} // namespace quillon
