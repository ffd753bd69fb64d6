#include "core/bot_life.h"

#include "base/log_categories.h"
#include "base/log_files.h"
#include "bot/bot_contract.h"
#include "core/panel_settings.h"

#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace quillon {
namespace {

QString pidList(const QList<qint64>& pids)
{
    QStringList words;
    for (const qint64 pid : pids)
        words << QString::number(pid);
    return words.join(QLatin1Char(' '));
}

} // namespace

BotLife::BotLife(const SupervisorOptions& options, BotFilePoll& files, QObject* parent)
    : QObject(parent), options_(options), files_(files),
      restarts_({options.restartLimit, options.restartWindow, options.longestRestartWait,
                 options.clearRestartsAfterReady}),
      outputCuts_(options.botOutputLimit)
{
    connect(&bot_, &BotProcess::exited, this, &BotLife::onBotEnded);
    connect(&bot_, &BotProcess::stopped, this, &BotLife::onTreeStopped);
    connect(&bot_, &BotProcess::outputCut, this,
            [this](qint64 cutBytes, const QString& error) { outputCuts_.record(cutBytes, error); });
}

BotLife::~BotLife() = default;

BotLife::Phase BotLife::phase() const
{
    return phase_;
}

qint64 BotLife::lastPid() const
{
    return lastPid_;
}

bool BotLife::browserRuns()
{
    return bot_.hasLiveMemberNamed(QString::fromLatin1(contract::BrowserImageName));
}

bool BotLife::shuttingDown() const
{
    return shuttingDown_;
}

void BotLife::start()
{
    if (phase_ == Phase::Starting || shuttingDown_)
        return; // a launch already waits
    cancelLaunch();
    // The old bot and its browser must be gone before the new one starts: both would want the
    // port and the session. Ours is killed outright; leftovers of an earlier panel in this
    // folder (one killed before it could stop them) are swept. The launch follows their ends.
    Leftovers leftovers =
        findLeftovers(path(contract::BotImageName),
                      QString::fromLatin1(contract::BrowserImageName), options_.appFolder);
    if (!leftovers.processes.isEmpty())
        qCInfo(lcProcess).noquote()
            << "leftovers of an earlier panel cleaned:" << pidList(leftovers.processes);
    if (!leftovers.userScopes.isEmpty())
        qCInfo(lcProcess).noquote() << "leftover scopes of an earlier panel ended:"
                                    << leftovers.userScopes.join(QStringLiteral(", "));
    setPhase(Phase::Starting);
    pauseWaits_ = 1;
    sweep_ = std::make_unique<LeftoverSweep>(std::move(leftovers), options_.startPause);
    connect(sweep_.get(), &LeftoverSweep::finished, this, &BotLife::launchAfterPause);
    if (bot_.isRunning()) {
        // A bot restarted because it went silent may still hear: it is asked to end, and given
        // Stop's grace to save its session, before it is killed.
        ++pauseWaits_;
        qCInfo(lcProcess) << "stopping the bot for a new start, pid" << bot_.pid();
        bot_.stop(options_.stopGrace);
    }

    files_.clearRunMarkers();
    if (const auto reason = files_.remove(BotMarker::Start)) {
        // A marker left from the last run would mislead the monitor; do not start on it.
        cancelLaunch();
        setPhase(Phase::Stopped);
        emit startFailed(QStringLiteral("The bot was not started: an old status file could not "
                                        "be deleted."),
                         files_.path(BotMarker::Start), *reason);
    }
}

void BotLife::launchAfterPause()
{
    if (phase_ != Phase::Starting || --pauseWaits_ > 0)
        return;
    sweep_.reset();
    // A start marker back after the pause means a bot has started meanwhile: none is launched
    // over it, and the run goes on with what there is.
    if (!files_.isPresent(BotMarker::Start)) {
        const QString program = path(contract::BotImageName);
        makeLogFolderPrivate(options_.logFolder);
        const QString output = botOutputFile(options_.logFolder);
        keepPreviousFile(output);
        const LaunchResult launch =
            bot_.launch(program, options_.appFolder, output, options_.botOutputLimit);
        if (!launch.started) {
            qCWarning(lcProcess).noquote()
                << "the bot could not be started:" << program << launch.error;
            setPhase(Phase::Stopped);
            QString reason = launch.error;
            if (!QFileInfo::exists(program)) // the likeliest first mistake: the wrong folder
                reason += QStringLiteral("\nPut the panel beside %1, or start it with --folder "
                                         "and the folder that holds %1.")
                              .arg(QLatin1String(contract::BotImageName));
            emit startFailed(QStringLiteral("The bot could not be started."), program, reason);
            return;
        }
        qCInfo(lcProcess).noquote() << "started the bot, pid" << launch.pid << program;
        lastPid_ = launch.pid;
    } else {
        qCInfo(lcProcess) << "a start marker came back during the pause: no bot launched";
    }
    setPhase(Phase::Running);
    emit runStarted(lastPid_);
}

void BotLife::stop()
{
    cancelLaunch();
    files_.clearRunMarkers();
    if (!bot_.isRunning()) {
        setPhase(Phase::Stopped);
        emit stopped();
        return;
    }
    qCInfo(lcSupervisor) << "stopped by the user";
    setPhase(Phase::Stopping);
    bot_.stop(options_.stopGrace);
}

void BotLife::shutDown()
{
    if (shuttingDown_)
        return;
    shuttingDown_ = true;
    if (phase_ != Phase::Stopping)
        stop();
    if (phase_ == Phase::Stopped)
        QTimer::singleShot(0, this, &BotLife::shutDownComplete);
}

void BotLife::stopOnClose()
{
    cancelLaunch();
    if (bot_.isRunning())
        qCInfo(lcProcess) << "the program is closing: killing the bot, pid" << bot_.pid();
    bot_.kill();
    files_.clearRunMarkers();
    setPhase(Phase::Stopped);
}

BotLife::Restart BotLife::takeRestart()
{
    // Read at each end, so that a change to the file counts without restarting the panel.
    if (!restartsOn()) {
        restarts_.clear();
        return {};
    }
    const RestartRecord::Decision decision = restarts_.take();
    switch (decision.kind) {
    case RestartRecord::Decision::Kind::Now:
        return {Restart::Kind::Now};
    case RestartRecord::Decision::Kind::Later:
        qCWarning(lcSupervisor) << "restarts:" << restarts_.taken() - 1
                                << "since the bot last stayed ready; the next waits"
                                << std::chrono::duration_cast<std::chrono::seconds>(decision.wait)
                                       .count()
                                << "s";
        return {Restart::Kind::Later, decision.wait};
    case RestartRecord::Decision::Kind::Stopped:
        qCWarning(lcSupervisor) << "the bot kept failing after the longest wait: no more restarts "
                                   "until Start";
        return {Restart::Kind::Stopped};
    }
    return {};
}

bool BotLife::restartsOn() const
{
    return PanelSettings(path(contract::SettingsFile)).restartsBotAfterUnexpectedEnd();
}

void BotLife::forgetRestarts()
{
    restarts_.clear();
}

void BotLife::setReady(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    if (ready) {
        restarts_.readyBegins();
        return;
    }
    const bool hadRestarts = !restarts_.clean();
    restarts_.readyEnds();
    if (hadRestarts && restarts_.clean())
        qCInfo(lcSupervisor) << "the bot stayed ready long enough: its restarts are forgotten";
}

void BotLife::onTreeStopped()
{
    if (phase_ == Phase::Starting) {
        launchAfterPause();
        return;
    }
    if (phase_ != Phase::Stopping)
        return;
    qCInfo(lcProcess) << "the bot's processes have ended";
    files_.clearRunMarkers();
    setPhase(Phase::Stopped);
    emit stopped();
    if (shuttingDown_)
        emit shutDownComplete();
}

void BotLife::onBotEnded(const ProcessExit& how)
{
    // Its browser has been ended with it; what Stop would do besides is left.
    cancelLaunch();
    qCWarning(lcProcess).noquote() << "the bot ended on its own:" << describeExit(how);
    files_.clearRunMarkers();
    setPhase(Phase::Stopped);
    setReady(false);
    emit endedUnexpectedly(how, shuttingDown_ ? Restart{} : takeRestart());
    if (shuttingDown_)
        emit shutDownComplete();
}

void BotLife::cancelLaunch()
{
    sweep_.reset();
    pauseWaits_ = 0;
}

void BotLife::setPhase(Phase phase)
{
    phase_ = phase;
    emit phaseChanged(phase);
}

QString BotLife::path(const char* name) const
{
    return appPath(options_.appFolder, name);
}

} // namespace quillon
