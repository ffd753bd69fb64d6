/*
 * Answers questions about processes from the comm and stat entries under /proc, reading them
 * afresh on every call, so a result holds only for the moment it was read.
 */
#include "bot_processes.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <sys/types.h>

namespace quillon::test {
namespace {

// The fields of /proc/<pid>/stat after the name, which may itself hold blanks and parentheses.
QString statAfterName(qint64 pid)
{
    // For "7 (a) b) S 42 7" the part after the last ")" trims to "S 42 7": the state first, the
    // parent pid second.
    return procText(pid, "stat").section(QLatin1Char(')'), -1).trimmed();
}

} // namespace

QString procText(qint64 pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

bool isRunning(qint64 pid)
{
    const QString fields = statAfterName(pid);
    return !fields.isEmpty() && fields.at(0) != QLatin1Char('Z');
}

QList<qint64> childrenNamed(qint64 parent, const QString& name)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || procText(pid, "comm") != name)
            continue;
        if (statAfterName(pid).section(QLatin1Char(' '), 1, 1).toLongLong() == parent)
            found << pid;
    }
    return found;
}

void killIfNamed(qint64 pid, const QString& name)
{
    // Zero and negative pids address process groups in kill(), so they must not get through.
    if (pid > 0 && isRunning(pid) && procText(pid, "comm") == name)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace quillon::test
