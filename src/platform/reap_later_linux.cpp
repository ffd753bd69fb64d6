#include "platform/reap_later_linux.h"

#include "platform/proc_table.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>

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

} // namespace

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
