#include "launch/control_channel.h"

#include <windows.h>

namespace quillon {

QString controlChannelName()
{
    // Pipe names are global to the machine: the user and the session keep them apart.
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        session = 0;
    return QStringLiteral("quillon-control-%1-%2")
        .arg(qEnvironmentVariable("USERNAME"))
        .arg(static_cast<qulonglong>(session));
}

QByteArray letRunningPanelComeForward(const QByteArray&)
{
    AllowSetForegroundWindow(ASFW_ANY);
    return {};
}

} // namespace quillon
