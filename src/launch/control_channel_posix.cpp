#include "launch/control_channel.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace quillon {

QString controlChannelName()
{
    // The runtime folder is the user's own (mode 0700): nobody else can even reach the socket.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/quillon-control.socket");
    // The shared temporary folder only as a last resort, named for the user.
    return QDir::tempPath() + QStringLiteral("/quillon-control-%1.socket").arg(::getuid());
}

QByteArray letRunningPanelComeForward(const QByteArray& launchToken)
{
    return launchToken;
}

} // namespace quillon
