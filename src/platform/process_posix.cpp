#include "platform/process.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace quillon {

LaunchResult startProgram(const QString& program, const QString& workingDirectory)
{
    // Name the common reasons ourselves: the process layer only says "failed to start".
    const QFileInfo info(program);
    if (!info.exists())
        return {false, 0, QStringLiteral("The file does not exist.")};
    if (info.isDir())
        return {false, 0, QStringLiteral("It is a folder, not a program.")};
    if (!info.isExecutable())
        return {false, 0, QStringLiteral("The file is not executable.")};

    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return {false, 0, process.errorString()};
    return {true, pid, {}};
}

void killByImageName(const QString& imageName)
{
    // -x: the whole name must match; -U: only this user's processes, never anyone else's.
    const QStringList arguments{QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("-U"),
                                QString::number(getuid()), imageName};
    QProcess::startDetached(QStringLiteral("pkill"), arguments);
}

} // namespace quillon
