#include "core/bot_supervisor.h"

#include "base/log_categories.h"
#include "base/log_files.h"
#include "base/message_box.h"
#include "base/panel_texts.h"
#include "base/text_format.h"
#include "bot/bot_contract.h"
#include "bot/session_folders.h"
#include "core/panel_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <exception>

namespace quillon {
namespace {

// The options with their empty folders filled in: the program's own folder, and its log folder.
SupervisorOptions withDefaultFolders(SupervisorOptions options)
{
    if (options.appFolder.isEmpty())
        options.appFolder = QCoreApplication::applicationDirPath();
    if (options.logFolder.isEmpty())
        options.logFolder = logFolderFor(options.appFolder);
    return options;
}

} // namespace

BotSupervisor::BotSupervisor(SupervisorOptions options, QObject* parent)
    : QObject(parent), options_(withDefaultFolders(std::move(options))),
      service_(options_.botBaseUrl, options_.timeouts), files_(options_.appFolder),
      life_(options_, files_), monitor_(service_, files_, life_, display_)
{
    connect(&life_, &BotLife::phaseChanged, this, &BotSupervisor::onPhaseChanged);
    connect(&life_, &BotLife::runStarted, this, &BotSupervisor::onRunStarted);
    connect(&life_, &BotLife::stopped, this, &BotSupervisor::showStoppedLook);
    connect(&life_, &BotLife::startFailed, this, &BotSupervisor::showStartFailure);
    connect(&life_, &BotLife::endedUnexpectedly, this, &BotSupervisor::onEndedUnexpectedly);
    connect(&life_, &BotLife::shutDownComplete, this, &BotSupervisor::shutDownComplete);
    connect(&monitor_, &BotMonitor::changed, this, &BotSupervisor::publish);
    connect(&monitor_, &BotMonitor::windowShowRequested, this,
            &BotSupervisor::windowShowRequested);
    connect(&monitor_, &BotMonitor::noticeRequested, this, &BotSupervisor::noticeRequested);
    connect(&monitor_, &BotMonitor::readyAfterPairing, this, &BotSupervisor::readyAfterPairing);
    connect(&monitor_, &BotMonitor::readinessChanged, this, &BotSupervisor::onReadinessChanged);
    // From the event loop: the tick that found the bot silent must be out of the way first.
    connect(&monitor_, &BotMonitor::restartDue, this, &BotSupervisor::onSilentTooLong,
            Qt::QueuedConnection);
    restartTimer_.setSingleShot(true);
    connect(&restartTimer_, &QTimer::timeout, this, &BotSupervisor::startAgain);
    display_.since = QDateTime::currentDateTime();
    connect(&service_, &BotService::sendInFlightChanged, this, [this](bool inFlight) {
        display_.sendAvailable = !inFlight;
        publish();
    });
}

BotSupervisor::~BotSupervisor() = default;

void BotSupervisor::startIfConfigured()
{
    if (PanelSettings(appPath(options_.appFolder, contract::SettingsFile)).startsBotAtLaunch())
        start();
}

void BotSupervisor::tick()
{
    monitor_.tick();
}

// ---- Start, Stop, Remove Session, the end of the program ---------------------------------------

void BotSupervisor::start()
{
    if (life_.phase() == BotLife::Phase::Starting || life_.shuttingDown() || removingSession_)
        return;
    // The user's own Start: the failures before it no longer count.
    cancelRestart();
    life_.forgetRestarts();
    restartedRun_ = false;
    emit stateNoticeDone();
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.start();
}

void BotSupervisor::stop()
{
    cancelRestart();
    life_.forgetRestarts();
    restartedRun_ = false;
    emit stateNoticeDone();
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.stop();
}

void BotSupervisor::startAgain()
{
    if (life_.phase() == BotLife::Phase::Starting || life_.shuttingDown() || removingSession_)
        return;
    cancelRestart();
    restartedRun_ = true;
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.start();
}

void BotSupervisor::startAgainAfter(std::chrono::milliseconds wait)
{
    restartTimer_.start(wait);
    display_.nextRestart = QDateTime::currentDateTime().addMSecs(wait.count());
    qCInfo(lcSupervisor).noquote() << "next start at"
                                   << display_.nextRestart.toString(Qt::ISODate);
    publish();
}

void BotSupervisor::cancelRestart()
{
    restartTimer_.stop();
    display_.restartsStopped = false;
    if (!display_.nextRestart.isValid())
        return;
    display_.nextRestart = QDateTime();
    publish();
}

void BotSupervisor::tellProblem(const QString& text, NoticeLevel level)
{
    emit noticeRequested(text, level, NoticeTopic::Problem);
}

void BotSupervisor::removeSession()
{
    if (removingSession_ || life_.phase() != BotLife::Phase::Stopped)
        return;
    removingSession_ = true;
    display_.startAvailable = false;
    publish();
    // Off the GUI thread: a session of tens of thousands of files takes seconds to delete. Its
    // end comes back through the event loop.
    removal_ = std::jthread([this, folder = options_.appFolder] {
        QString failure;
        try { // what escapes a thread ends the whole program
            removeStoredSession(folder);
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        // Dropped with the other posted events if the supervisor goes first.
        QMetaObject::invokeMethod(this, [this, failure] {
            removingSession_ = false;
            if (failure.isEmpty())
                qCInfo(lcSupervisor) << "the stored session was removed";
            else
                qCWarning(lcSupervisor).noquote()
                    << "the stored session was not removed:" << failure;
            onPhaseChanged(life_.phase());
        });
    });
}

void BotSupervisor::sendMessage(const QString& phone, const QString& message)
{
    // A second press while the first message is on its way sends nothing.
    service_.sendMessage(phone, message);
}

void BotSupervisor::shutDown()
{
    if (life_.shuttingDown())
        return;
    cancelRestart();
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.shutDown();
}

void BotSupervisor::stopOnClose()
{
    restartTimer_.stop();
    monitor_.endRun();
    life_.stopOnClose();
}

// ---- What the bot's life looks like -------------------------------------------------------------

void BotSupervisor::onPhaseChanged(BotLife::Phase phase)
{
    display_.launchPending = phase == BotLife::Phase::Starting;
    display_.startAvailable = phase == BotLife::Phase::Stopped && !removingSession_;
    display_.stopAvailable = phase == BotLife::Phase::Stopped || phase == BotLife::Phase::Running;
    publish();
}

void BotSupervisor::onRunStarted(qint64 pid)
{
    display_.botPid = plainNumber(static_cast<qint32>(pid));
    // Read once a run: the tick must not read the settings file every second.
    const PanelSettings settings(appPath(options_.appFolder, contract::SettingsFile));
    monitor_.beginRun(settings.healthCheckInterval(options_.shortestCheckInterval),
                      settings.restartAfterSilence(options_.shortestRestartAfter));
    emit inputsCleared();
    display_.startLineVisible = true;
    display_.removeSessionAvailable = false;
    publish();
}

void BotSupervisor::onEndedUnexpectedly(const ProcessExit& how, const BotLife::Restart& restart)
{
    monitor_.endRun();
    display_.qrCodeVisible = false;
    const QString ending = describeExit(how);
    switch (restart.kind) {
    case BotLife::Restart::Kind::Off:
        showStatus(text::BotStoppedUnexpectedly, StatusColour::Red);
        showStoppedLook();
        tellProblem(QStringLiteral("The bot stopped unexpectedly (%1)").arg(ending),
                    NoticeLevel::Warning);
        return;
    case BotLife::Restart::Kind::Now:
        showStatus(text::BotStoppedUnexpectedly, StatusColour::Red);
        showStoppedLook();
        tellProblem(QStringLiteral("The bot stopped unexpectedly (%1); starting it again")
                        .arg(ending),
                    NoticeLevel::Information);
        qCInfo(lcSupervisor) << "restarting the bot";
        // From the event loop: the process watch that told us must be out of the way first.
        QTimer::singleShot(0, this, &BotSupervisor::startAgain);
        return;
    case BotLife::Restart::Kind::Later:
        showStatus(text::BotStoppedUnexpectedly, StatusColour::Red);
        showStoppedLook();
        startAgainAfter(restart.wait);
        tellProblem(QStringLiteral("The bot keeps failing (%1); next start at %2")
                        .arg(ending, clockTime(display_.nextRestart)),
                    NoticeLevel::Information);
        return;
    case BotLife::Restart::Kind::Stopped:
        showStatus(text::BotKeepsCrashing, StatusColour::Red);
        display_.restartsStopped = true;
        showStoppedLook();
        tellProblem(QStringLiteral("The bot keeps failing (%1); restarts stopped: press Start")
                        .arg(ending),
                    NoticeLevel::Warning);
        return;
    }
}

void BotSupervisor::onSilentTooLong(const BotLife::Restart& restart, std::chrono::seconds silence)
{
    if (life_.phase() != BotLife::Phase::Running)
        return; // it ended meanwhile, and that end is what is told
    switch (restart.kind) {
    case BotLife::Restart::Kind::Off:
        return;
    case BotLife::Restart::Kind::Now:
        tellProblem(QStringLiteral("The bot has not answered for %1 s; restarting it")
                        .arg(silence.count()),
                    NoticeLevel::Information);
        startAgain();
        return;
    case BotLife::Restart::Kind::Later:
        // Left running meanwhile: a bot that answers again before then is not restarted.
        startAgainAfter(restart.wait);
        tellProblem(QStringLiteral("The bot keeps failing (it does not answer); next start at %1")
                        .arg(clockTime(display_.nextRestart)),
                    NoticeLevel::Information);
        return;
    case BotLife::Restart::Kind::Stopped:
        display_.restartsStopped = true;
        publish();
        tellProblem(QStringLiteral("The bot keeps failing (it does not answer); restarts stopped: "
                                   "press Start"),
                    NoticeLevel::Warning);
        return;
    }
}

void BotSupervisor::onReadinessChanged(bool ready)
{
    life_.setReady(ready);
    if (!ready)
        return;
    // A bot that answers again needs no restart; one that had stopped restarting may have them
    // again at its next failure.
    cancelRestart();
    if (!restartedRun_)
        return;
    restartedRun_ = false;
    emit noticeRequested(QStringLiteral("The bot was started again and is ready"),
                         NoticeLevel::Information, NoticeTopic::Recovery);
}

void BotSupervisor::showStoppedLook()
{
    monitor_.endRun();
    display_.removeSessionAvailable = true;
    display_.startAvailable = !removingSession_;
    display_.phoneLine.clear();
    display_.trayImage = TrayImage::Offline;
    display_.trayToolTip = text::TrayToolTipOffline;
    publish();
}

void BotSupervisor::showStartFailure(const QString& what, const QString& file,
                                     const QString& reason)
{
    // Leave a look the user can act on (Start available again) before telling them why.
    showStoppedLook();
    showMessageBox(what + QStringLiteral("\n\n") + QDir::toNativeSeparators(file) +
                       QStringLiteral("\n") + reason,
                   BoxIcon::Error, BoxKind::StartFailed);
}

void BotSupervisor::showStatus(const QString& text, StatusColour colour)
{
    display_.showStatus(text, colour);
    publish();
}

void BotSupervisor::publish()
{
    const BotState state = display_.state();
    if (state != shownState_) {
        shownState_ = state;
        display_.since = QDateTime::currentDateTime();
    }
    emit displayChanged(display_);
}

} // namespace quillon
