// How a process ended, in words: the same sentence on every system, so the notice and the log
// read alike on Linux and Windows.
#include "platform/bot_process.h"

#include <cstring>

namespace quillon {
namespace {

// Windows reports a crash as an NTSTATUS error code (0xC0000005: access violation); in decimal
// it would read as a meaningless negative number.
constexpr quint32 FirstStatusErrorCode = 0xC0000000u;

QString signalName(int signal)
{
#if defined(__GLIBC__)
    if (const char* abbreviation = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QString::fromLatin1(abbreviation);
#else
    Q_UNUSED(signal);
#endif
    return {};
}

} // namespace

QString describeExit(const ProcessExit& how)
{
    switch (how.kind) {
    case ProcessExit::Kind::Code: {
        const auto code = static_cast<quint32>(how.value);
        if (code >= FirstStatusErrorCode)
            return QStringLiteral("exit code 0x") + QString::number(code, 16).toUpper();
        return QStringLiteral("exit code %1").arg(how.value);
    }
    case ProcessExit::Kind::Signal: {
        const QString name = signalName(how.value);
        if (name.isEmpty())
            return QStringLiteral("killed by signal %1").arg(how.value);
        return QStringLiteral("killed by signal %1 (%2)").arg(how.value).arg(name);
    }
    case ProcessExit::Kind::Unknown:
        break;
    }
    return QStringLiteral("exit status unknown");
}

} // namespace quillon
