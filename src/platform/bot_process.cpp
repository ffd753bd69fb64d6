// The bot's process, the same on every system: the class that wires the spawn (bot_spawn.h) to
// the running tree (process_tree.h) and turns the tree's end into signals. What differs per
// system lies in those two jobs' own files.
#include "platform/bot_process.h"

#include "platform/bot_output_drain.h"
#include "platform/bot_spawn.h"
#include "platform/output_pipe.h"
#include "platform/process_tree.h"

#include <QTimer>

namespace quillon {

struct BotProcess::Tree final : ProcessTree
{
    using ProcessTree::ProcessTree;
};

BotProcess::BotProcess(QObject* parent)
    : QObject(parent), tree_(std::make_unique<Tree>(this, [this](bool wasStopped, ProcessExit how) {
          if (wasStopped)
              emit stopped();
          else
              emit exited(how);
      }))
{
}

BotProcess::~BotProcess()
{
    kill();
}

LaunchResult BotProcess::launch(const QString& program, const QString& workingDirectory,
                                const QString& outputFile, qint64 outputLimit)
{
    Q_ASSERT_X(!isRunning(), "BotProcess::launch", "a tree still runs");
    if (isRunning())
        return {false, 0, QStringLiteral("The bot is already running.")};
    // The last run's drain has met the end of its pipe, or is stopped here.
    drain_.reset();
    auto pipe = std::make_unique<OutputPipe>();
    const QByteArray marker = tree_->prepareLaunch(workingDirectory);
    Spawned spawned = spawnBot({program, workingDirectory, outputFile, pipe.get(), marker,
                                [this](qint64 pid, std::function<void()> letGo) {
                                    tree_->enclose(pid, std::move(letGo));
                                }});
    // The bot has its own copy of the write end, or none was made: the pipe ends with its tree.
    pipe->closeWriteEnd();
    if (spawned.pid == 0)
        return {false, 0, spawned.error};
    drain_ = std::make_unique<BotOutputDrain>(
        std::move(pipe), outputFile, outputLimit, [this](const BotOutputTrim& cut) {
            // Dropped with the other posted events if this object goes first.
            QMetaObject::invokeMethod(
                this, [this, cut] { emit outputCut(cut.cutBytes, cut.error); },
                Qt::QueuedConnection);
        });
    const qint64 pid = spawned.pid;
    tree_->watch(std::move(spawned));
    return {true, pid, {}};
}

bool BotProcess::isRunning() const
{
    return tree_->isRunning();
}

qint64 BotProcess::pid() const
{
    return tree_->pid();
}

bool BotProcess::hasLiveMemberNamed(const QString& imageName)
{
    return tree_->hasLiveMemberNamed(imageName);
}

void BotProcess::stop(std::chrono::milliseconds grace)
{
    if (!isRunning()) {
        QTimer::singleShot(0, this, [this] { emit stopped(); });
        return;
    }
    tree_->stop(grace);
}

void BotProcess::kill()
{
    tree_->kill();
}

} // namespace quillon
