// What the panel does for the children of its bot on Linux, at its start: it becomes their
// subreaper, so the bot's tree stays in its reach, and it reaps those that nobody waits for.
#include "platform/bot_process.h"

#include "platform/reap_later_linux.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <sys/prctl.h>

namespace quillon {
namespace {

// A zombie the panel holds for longer than this is one too many.
constexpr auto UnwatchedReapInterval = std::chrono::seconds(1);

} // namespace

void adoptOrphanedDescendants()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void reapAdoptedChildren()
{
    QCoreApplication* app = QCoreApplication::instance();
    static QPointer<QTimer> timer;
    if (!app || timer)
        return;
    timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, timer, [] { reapUnwatchedChildren(); });
    timer->start(UnwatchedReapInterval);
}

} // namespace quillon
