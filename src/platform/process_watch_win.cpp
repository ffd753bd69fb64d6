#include "platform/process_watch.h"

#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

namespace quillon {

// A process handle is signalled when its process ends, and QWinEventNotifier hands that to the
// event loop. The handle also keeps the exit code readable after the end, so the watch reports
// the real code even though the bot was started detached.
struct ProcessWatch::Handle
{
    HANDLE process = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;

    ~Handle()
    {
        notifier.reset();
        if (process)
            CloseHandle(process);
    }
};

ProcessWatch::ProcessWatch(qint64 pid, QObject* parent)
    : QObject(parent), pid_(pid), handle_(std::make_unique<Handle>())
{
    handle_->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(pid));
    if (!handle_->process) {
        // Already gone (or never there): say so once, from the event loop.
        QTimer::singleShot(0, this, [this] { emit exited({}); });
        return;
    }
    handle_->notifier = std::make_unique<QWinEventNotifier>(handle_->process);
    connect(handle_->notifier.get(), &QWinEventNotifier::activated, this, [this] {
        handle_->notifier->setEnabled(false);
        DWORD code = 0;
        ProcessExit how;
        // The handle is signalled, so the process has ended and the code is its last word,
        // even one that reads like STILL_ACTIVE.
        if (GetExitCodeProcess(handle_->process, &code))
            how = {ProcessExit::Kind::Code, static_cast<int>(code)};
        emit exited(how);
    });
}

ProcessWatch::~ProcessWatch() = default;

qint64 ProcessWatch::pid() const
{
    return pid_;
}

} // namespace quillon
