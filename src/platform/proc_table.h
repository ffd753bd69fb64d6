#pragma once
// What /proc says about the processes of the system: who is whose parent, who has ended but is
// not yet reaped, whose user, which program, which folder. Linux only; the bot's process tree
// and the search for leftovers are built on it. Every read is of the kernel's own files, which
// never block on the process they describe.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quillon::proc {

struct Entry
{
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?';      // 'Z': ended, waiting for its parent to reap it
    quint64 startTime = 0; // clock ticks after boot: a pid and this name one process for good
    QByteArray name;       // the short name ("comm"), at most 15 bytes
    bool ended() const { return state == 'Z' || state == 'X'; }
};

using Table = QHash<qint64, Entry>;

// Every process visible now. A process that ends while the table is read is simply missing.
Table readTable();

// One process, or nothing when it is gone.
std::optional<Entry> readEntry(qint64 pid);

// The real user the process runs as; nothing when it is gone.
std::optional<uint> realUser(qint64 pid);

// The program it runs and the folder it works in, resolved; empty when unreadable or gone.
QString programPath(qint64 pid);
QString workingFolder(qint64 pid);

// Whether `entry` ("NAME=value") is one of the process's environment entries as it started.
bool hasEnvironmentEntry(qint64 pid, const QByteArray& entry);

// The value of the process's environment variable `name` (given with its '=') as it started;
// nothing when it has none or its environment cannot be read.
std::optional<QByteArray> environmentValue(qint64 pid, QByteArrayView name);

// `roots` and every process that descends from one of them in `table`.
QSet<qint64> withDescendants(const Table& table, const QSet<qint64>& roots);

} // namespace quillon::proc
