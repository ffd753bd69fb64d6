#include "platform/reap_later_linux.h"

#include "platform/proc_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon {
namespace {

constexpr int PollMs = 100;
constexpr int GiveUpAfterPolls = 600;

struct Pending
{
    pid_t pid;
    quint64 startTime; // so that a newcomer under a reused pid is never reaped in its place
    int pollsLeft;
};

QList<Pending>& pending()
{
    static QList<Pending> list;
    return list;
}

// True once there is nothing more to do for `pending`: reaped, or gone without us. A process
// that is not yet our child may become one (a kill re-parents the victim's children to the
// panel), so "not our child" alone does not end the wait.
bool settled(const Pending& pending)
{
    const std::optional<proc::Entry> entry = proc::readEntry(pending.pid);
    if (!entry || entry->startTime != pending.startTime)
        return true;
    if (!entry->ended())
        return false;
    // Another parent's zombie: that parent reaps it, or, when the parent ends first, it passes to
    // the panel (the subreaper). Looked at again until one of those happens.
    if (entry->parent != ::getpid())
        return false;
    // A zombie leader may still wait for its other threads to end; it is reapable only then.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pending.pid), &info, WEXITED | WNOHANG) != 0)
        return true; // not ours after all
    return info.si_pid == pending.pid;
}

void poll(QTimer* timer)
{
    QList<Pending>& list = pending();
    for (auto it = list.begin(); it != list.end();) {
        if (settled(*it) || --it->pollsLeft <= 0)
            it = list.erase(it);
        else
            ++it;
    }
    if (list.isEmpty())
        timer->stop();
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.read(64 * 1024)
                                                                  : QByteArray();
}

// The panel's children, whichever of its threads started them: from each thread's list where
// the kernel keeps one, else from the whole table.
QList<qint64> ownChildren()
{
    QList<qint64> children;
    const QStringList threads =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        const QString list = QStringLiteral("/proc/self/task/%1/children").arg(thread);
        if (!QFile::exists(list)) {
            const qint64 self = ::getpid();
            children.clear();
            for (const proc::Entry& entry : proc::readTable()) {
                if (entry.parent == self)
                    children << entry.pid;
            }
            return children;
        }
        for (const QByteArray& pid : readSmallFile(list).split(' ')) {
            if (const qint64 number = pid.trimmed().toLongLong(); number > 0)
                children << number;
        }
    }
    return children;
}

// The processes the panel holds a pidfd of: someone here waits for each of them.
QSet<qint64> watchedByPidfd()
{
    QSet<qint64> watched;
    const QFileInfoList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo& descriptor : descriptors) {
        if (!descriptor.symLinkTarget().endsWith(QLatin1String("[pidfd]")))
            continue;
        const QByteArray info =
            readSmallFile(QStringLiteral("/proc/self/fdinfo/") + descriptor.fileName());
        const qsizetype at = info.indexOf("\nPid:");
        if (at < 0)
            continue;
        const qsizetype end = info.indexOf('\n', at + 5);
        watched.insert(info.mid(at + 5, end < 0 ? -1 : end - at - 5).trimmed().toLongLong());
    }
    return watched;
}

bool kernelHasPidfds()
{
    static const bool has = [] {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }();
    return has;
}

} // namespace

int reapUnwatchedChildren()
{
    if (!kernelHasPidfds())
        return 0;
    QList<qint64> ended;
    for (const qint64 pid : ownChildren()) {
        const std::optional<proc::Entry> entry = proc::readEntry(pid);
        if (entry && entry->ended())
            ended << pid;
    }
    if (ended.isEmpty())
        return 0; // the usual case: the descriptors are not even looked at
    const QSet<qint64> watched = watchedByPidfd();
    int reaped = 0;
    for (const qint64 pid : std::as_const(ended)) {
        if (watched.contains(pid))
            continue;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid == pid)
            ++reaped;
    }
    return reaped;
}

void reapWhenEnded(qint64 pid)
{
    const std::optional<proc::Entry> entry = proc::readEntry(pid);
    if (!entry)
        return;
    const Pending item{static_cast<pid_t>(pid), entry->startTime, GiveUpAfterPolls};
    QCoreApplication* app = QCoreApplication::instance();
    if (settled(item) || !app)
        return;
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setInterval(PollMs);
        QTimer* t = timer;
        QObject::connect(t, &QTimer::timeout, t, [t] { poll(t); });
    }
    pending().append(item);
    timer->start();
}

} // namespace quillon
