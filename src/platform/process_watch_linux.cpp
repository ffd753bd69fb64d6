#include "platform/process_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

namespace quillon {

// A pidfd turns readable when its process ends, so the event loop wakes exactly once for it.
// The bot is started detached and is not our child: its exit status belongs to whoever reaps
// it, and is reported as unknown.
struct ProcessWatch::Handle
{
    int pidfd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Handle()
    {
        notifier.reset();
        if (pidfd >= 0)
            ::close(pidfd);
    }
};

ProcessWatch::ProcessWatch(qint64 pid, QObject* parent)
    : QObject(parent), pid_(pid), handle_(std::make_unique<Handle>())
{
    handle_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (handle_->pidfd < 0) {
        // Already gone (or never there): say so once, from the event loop.
        QTimer::singleShot(0, this, [this] { emit exited({}); });
        return;
    }
    handle_->notifier =
        std::make_unique<QSocketNotifier>(handle_->pidfd, QSocketNotifier::Read);
    connect(handle_->notifier.get(), &QSocketNotifier::activated, this, [this] {
        handle_->notifier->setEnabled(false);
        emit exited({});
    });
}

ProcessWatch::~ProcessWatch() = default;

qint64 ProcessWatch::pid() const
{
    return pid_;
}

} // namespace quillon
