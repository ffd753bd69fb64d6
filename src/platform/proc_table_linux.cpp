#include "platform/proc_table.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace quillon::proc {
namespace {

// The whole of a small /proc file (their size reads as 0, so read until the end).
QByteArray readProcFile(qint64 pid, const char* entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/%s", static_cast<long long>(pid), entry);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        content.append(buffer, got);
    }
    ::close(fd);
    return content;
}

QString readLink(qint64 pid, const char* entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/%s", static_cast<long long>(pid), entry);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path, target, sizeof target);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target))
        return {};
    return QFile::decodeName(QByteArray(target, static_cast<int>(length)));
}

// "pid (name) state ppid pgrp ... starttime ...": the name may hold blanks and parentheses,
// so the fields are counted from the last ')'.
std::optional<Entry> parseStat(qint64 pid, const QByteArray& stat)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, ppid 4, starttime 22.
    constexpr int StateField = 0, ParentField = 1, StartField = 19;
    if (fields.size() <= StartField || fields[StateField].isEmpty())
        return std::nullopt;
    Entry entry;
    entry.pid = pid;
    entry.name = stat.mid(open + 1, close - open - 1);
    entry.state = fields[StateField].at(0);
    entry.parent = fields[ParentField].toLongLong();
    entry.startTime = fields[StartField].toULongLong();
    return entry;
}

} // namespace

Table readTable()
{
    Table table;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return table;
    while (const dirent* item = ::readdir(folder)) {
        char* end = nullptr;
        const long long pid = std::strtoll(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (const std::optional<Entry> entry = readEntry(pid))
            table.insert(pid, *entry);
    }
    ::closedir(folder);
    return table;
}

std::optional<Entry> readEntry(qint64 pid)
{
    return parseStat(pid, readProcFile(pid, "stat"));
}

std::optional<uint> realUser(qint64 pid)
{
    // "Uid:\treal\teffective\tsaved\tfs". The owner of /proc/<pid> would not do: a process that
    // made itself undumpable (browsers do) shows as root's there.
    const QByteArray status = readProcFile(pid, "status");
    const qsizetype at = status.indexOf("\nUid:");
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const uint user = status.mid(at + 5, status.indexOf('\n', at + 5) - at - 5)
                          .simplified()
                          .split(' ')
                          .value(0)
                          .toUInt(&ok);
    return ok ? std::optional<uint>(user) : std::nullopt;
}

QString programPath(qint64 pid)
{
    // A program replaced on disk while it runs (an update of the bot) still is that program.
    QString path = readLink(pid, "exe");
    const QLatin1String replaced(" (deleted)");
    if (path.endsWith(replaced))
        path.chop(replaced.size());
    return path;
}

QString workingFolder(qint64 pid)
{
    return readLink(pid, "cwd");
}

bool hasEnvironmentEntry(qint64 pid, const QByteArray& entry)
{
    const QByteArray environment = readProcFile(pid, "environ");
    for (const QByteArray& item : environment.split('\0')) {
        if (item == entry)
            return true;
    }
    return false;
}

std::optional<QByteArray> environmentValue(qint64 pid, QByteArrayView name)
{
    const QByteArray environment = readProcFile(pid, "environ");
    for (const QByteArray& item : environment.split('\0')) {
        if (item.startsWith(name))
            return item.mid(name.size());
    }
    return std::nullopt;
}

QSet<qint64> withDescendants(const Table& table, const QSet<qint64>& roots)
{
    QHash<qint64, QList<qint64>> children;
    for (const Entry& entry : table)
        children[entry.parent].append(entry.pid);
    QSet<qint64> found;
    QList<qint64> pending(roots.cbegin(), roots.cend());
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        if (!table.contains(pid) || found.contains(pid))
            continue;
        found.insert(pid);
        pending.append(children.value(pid));
    }
    return found;
}

} // namespace quillon::proc
