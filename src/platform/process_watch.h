#pragma once
// Learning, through the event loop, that a process has ended. One implementation per operating
// system: a pidfd on Linux, a process handle on Windows.

#include <QObject>

#include <memory>

namespace quillon {

// How a watched process ended, as far as the platform can tell.
struct ProcessExit
{
    enum class Kind { Code, Signal, Unknown };
    Kind kind = Kind::Unknown;
    int value = 0; // the exit code or the signal number
};

// Watches the process `pid` from construction on and emits `exited` once when it ends. A process
// that is already gone when the watch begins is reported too (from the event loop, never from
// the constructor). No work is done while the process runs.
class ProcessWatch final : public QObject
{
    Q_OBJECT
public:
    explicit ProcessWatch(qint64 pid, QObject* parent = nullptr);
    ~ProcessWatch() override;

    qint64 pid() const;

signals:
    void exited(quillon::ProcessExit how);

private:
    struct Handle;
    qint64 pid_;
    std::unique_ptr<Handle> handle_;
};

} // namespace quillon
