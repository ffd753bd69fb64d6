// The user's Run key: HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, one value
// named after the application id whose data is the command line to start.
#include "platform/autostart.h"

#include "base/program_info.h"

#include <QDir>
#include <QSettings>

namespace quillon {
namespace {

const char RunKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

QString valueName()
{
    return QLatin1String(ApplicationId);
}

// One argument as CommandLineToArgvW reads it back: in double quotes, with the backslashes that
// come before a quote, or before the closing quote ("C:\"), doubled.
QString commandLineArgument(const QString& argument)
{
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"')
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    return quoted + QLatin1Char('"');
}

} // namespace

bool isStartAtLoginEnabled()
{
    const QSettings run(QLatin1String(RunKey), QSettings::NativeFormat);
    return !run.value(valueName()).toString().isEmpty();
}

std::optional<QString> setStartAtLogin(bool enabled, const QString& program,
                                       const QString& folderArgument)
{
    QSettings run(QLatin1String(RunKey), QSettings::NativeFormat);
    if (enabled) {
        QString command = commandLineArgument(QDir::toNativeSeparators(program));
        if (!folderArgument.isEmpty())
            command += QStringLiteral(" --folder ") +
                       commandLineArgument(QDir::toNativeSeparators(folderArgument));
        run.setValue(valueName(), command);
    } else {
        run.remove(valueName());
    }
    run.sync();
    if (run.status() != QSettings::NoError)
        return QStringLiteral("The entry %1 in %2 could not be changed.")
            .arg(valueName(), QLatin1String(RunKey));
    return std::nullopt;
}

} // namespace quillon
