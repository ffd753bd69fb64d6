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
    // From the event loop: the tick that found the bot silent must be out of the way first.
    connect(&monitor_, &BotMonitor::restartDue, this, &BotSupervisor::start, Qt::QueuedConnection);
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
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.start();
}

void BotSupervisor::stop()
{
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.stop();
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
    monitor_.endRun();
    showStatus(text::BotOffline, StatusColour::Red);
    life_.shutDown();
}

void BotSupervisor::stopOnClose()
{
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

void BotSupervisor::onEndedUnexpectedly(const ProcessExit& how, BotLife::Restart restart)
{
    monitor_.endRun();
    display_.qrCodeVisible = false;
    if (restart == BotLife::Restart::Exhausted) {
        showStatus(text::BotKeepsCrashing, StatusColour::Red);
        showStoppedLook();
        emit noticeRequested(QStringLiteral("The bot keeps crashing: it was stopped after %1 "
                                            "restarts (%2)")
                                 .arg(options_.restartLimit)
                                 .arg(describeExit(how)),
                             NoticeLevel::Warning);
        return;
    }
    showStatus(text::BotStoppedUnexpectedly, StatusColour::Red);
    showStoppedLook();
    emit noticeRequested(QStringLiteral("The bot stopped unexpectedly (") + describeExit(how) +
                             (restart == BotLife::Restart::Now
                                  ? QStringLiteral("); starting it again")
                                  : QStringLiteral(")")),
                         NoticeLevel::Warning);
    // From the event loop: the process watch that told us must be out of the way first.
    if (restart == BotLife::Restart::Now) {
        qCInfo(lcSupervisor) << "restarting the bot";
        QTimer::singleShot(0, this, &BotSupervisor::start);
    }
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
    emit displayChanged(display_);
}

} // namespace quillon
