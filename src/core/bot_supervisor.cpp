#include "core/bot_supervisor.h"

#include "bot/bot_contract.h"
#include "bot/session_folders.h"
#include "base/log_categories.h"
#include "base/log_files.h"
#include "base/message_box.h"
#include "core/panel_settings.h"
#include "base/panel_texts.h"
#include "base/text_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <limits>

namespace quillon {
namespace {

// The phone number in the bot's reply ({"phone":"91..."}), or the reply itself when it holds none.
QString phoneNumberIn(const QString& reply)
{
    const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
    const QString phone = object.value(QLatin1String("phone")).toString();
    return phone.isEmpty() ? reply.trimmed() : phone;
}

QString pidList(const QList<qint64>& pids)
{
    QStringList words;
    for (const qint64 pid : pids)
        words << QString::number(pid);
    return words.join(QLatin1Char(' '));
}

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
      restarts_(options_.restartLimit, options_.restartWindow)
{
    tickTimer_.setTimerType(Qt::CoarseTimer);
    connect(&tickTimer_, &QTimer::timeout, this, &BotSupervisor::tick);
    connect(&bot_, &BotProcess::exited, this, &BotSupervisor::onBotEnded);
    connect(&bot_, &BotProcess::stopped, this, &BotSupervisor::onTreeStopped);
    connect(&service_, &BotService::sendInFlightChanged, this, [this](bool inFlight) {
        display_.sendAvailable = !inFlight;
        publish();
    });
}

BotSupervisor::~BotSupervisor() = default;

const PanelDisplay& BotSupervisor::display() const
{
    return display_;
}

const QString& BotSupervisor::appFolder() const
{
    return options_.appFolder;
}

const QString& BotSupervisor::logFolder() const
{
    return options_.logFolder;
}

qint32 BotSupervisor::tickCount() const
{
    return tickCount_;
}

qint32 BotSupervisor::botPid() const
{
    return botPid_;
}

int BotSupervisor::tickInterval() const
{
    return tickTimer_.isActive() ? tickTimer_.interval() : 0;
}

bool BotSupervisor::botRunning() const
{
    return phase_ != Phase::Stopped;
}

bool BotSupervisor::phoneRequestInFlight() const
{
    return service_.fetchInFlight();
}

void BotSupervisor::startIfConfigured()
{
    if (PanelSettings(path(contract::SettingsFile)).startsBotAtLaunch())
        start();
}

// ---- Start, Stop, Remove Session -------------------------------------------------------------

void BotSupervisor::start()
{
    if (phase_ == Phase::Starting || shuttingDown_)
        return; // a launch already waits
    leaveRun();
    setStatus(text::BotOffline, StatusColour::Red);

    // The old bot and its browser must be gone before the new one starts: both would want the
    // port and the session. Ours is killed outright; leftovers of an earlier panel in this
    // folder (one killed before it could stop them) are swept. The launch follows their ends.
    const QList<qint64> leftovers =
        findLeftovers(path(contract::BotImageName),
                      QString::fromLatin1(contract::BrowserImageName), options_.appFolder);
    if (!leftovers.isEmpty())
        qCInfo(lcProcess).noquote() << "leftovers of an earlier panel cleaned:" << pidList(leftovers);
    setPhase(Phase::Starting);
    pauseWaits_ = 1;
    sweep_ = std::make_unique<LeftoverSweep>(leftovers, options_.startPause);
    connect(sweep_.get(), &LeftoverSweep::finished, this, &BotSupervisor::launchAfterPause);
    if (bot_.isRunning()) {
        ++pauseWaits_;
        qCInfo(lcProcess) << "killing the bot for a new start, pid" << bot_.pid();
        bot_.stop(std::chrono::milliseconds(0));
    }

    files_.clearRunMarkers();
    if (const auto reason = files_.remove(BotMarker::Start)) {
        // A marker left from the last run would mislead the monitor; do not start on it.
        leaveRun();
        setPhase(Phase::Stopped);
        showStartFailure(QStringLiteral("The bot was not started: an old status file could "
                                        "not be deleted."),
                         files_.path(BotMarker::Start), *reason);
    }
}

void BotSupervisor::launchAfterPause()
{
    if (phase_ != Phase::Starting || --pauseWaits_ > 0)
        return;
    sweep_.reset();
    // A start marker back after the pause means a bot has started meanwhile: none is launched
    // over it, and the run goes on with what there is.
    if (!files_.isPresent(BotMarker::Start)) {
        const QString program = path(contract::BotImageName);
        QDir().mkpath(options_.logFolder);
        const QString output = botOutputFile(options_.logFolder);
        keepPreviousFile(output);
        const LaunchResult launch = bot_.launch(program, options_.appFolder, output);
        if (!launch.started) {
            qCWarning(lcProcess).noquote()
                << "the bot could not be started:" << program << launch.error;
            setPhase(Phase::Stopped);
            showStartFailure(QStringLiteral("The bot could not be started."), program,
                             launch.error);
            return;
        }
        qCInfo(lcProcess).noquote() << "started the bot, pid" << launch.pid << program;
        botPid_ = static_cast<qint32>(launch.pid);
    } else {
        qCInfo(lcProcess) << "a start marker came back during the pause: no bot launched";
    }
    display_.botPid = plainNumber(botPid_);
    setPhase(Phase::Running);
    tickTimer_.start(1000);
    emit inputsCleared();
    display_.startLineVisible = true;
    display_.removeSessionAvailable = false;
    tickCount_ = 0;
    publish();
}

void BotSupervisor::stop()
{
    const bool treeRuns = bot_.isRunning();
    leaveRun();
    files_.clearRunMarkers();
    setStatus(text::BotOffline, StatusColour::Red);
    if (!treeRuns) {
        setPhase(Phase::Stopped);
        showStoppedLook();
        return;
    }
    qCInfo(lcSupervisor) << "stopped by the user";
    setPhase(Phase::Stopping);
    bot_.stop(options_.stopGrace);
}

void BotSupervisor::removeSession()
{
    removeStoredSession(options_.appFolder);
}

void BotSupervisor::sendMessage(const QString& phone, const QString& message)
{
    // A second press while the first message is on its way sends nothing.
    service_.sendMessage(phone, message);
}

void BotSupervisor::shutDown()
{
    if (shuttingDown_)
        return;
    shuttingDown_ = true;
    // As Stop, whatever runs: the stopped look and the markers cleared even with no bot.
    if (phase_ != Phase::Stopping)
        stop();
    if (phase_ == Phase::Stopped)
        QTimer::singleShot(0, this, &BotSupervisor::shutDownComplete);
}

void BotSupervisor::stopOnClose()
{
    leaveRun();
    if (bot_.isRunning())
        qCInfo(lcProcess) << "the program is closing: killing the bot, pid" << bot_.pid();
    bot_.kill();
    files_.clearRunMarkers();
    setPhase(Phase::Stopped);
}

void BotSupervisor::leaveRun()
{
    // What belonged to the run that ends: its pending launch, its request for the phone and
    // its pairing state. A message on its way still gets its answer.
    sweep_.reset();
    pauseWaits_ = 0;
    service_.abandonFetch();
    pairingCodeShown_ = false;
    files_.forgetPairingCode();
    tickTimer_.stop();
}

void BotSupervisor::onTreeStopped()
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
    showStoppedLook();
    if (shuttingDown_)
        emit shutDownComplete();
}

void BotSupervisor::setPhase(Phase phase)
{
    phase_ = phase;
    display_.launchPending = phase == Phase::Starting;
    display_.startAvailable = phase == Phase::Stopped;
    display_.stopAvailable = phase == Phase::Stopped || phase == Phase::Running;
    publish();
}

void BotSupervisor::showStoppedLook()
{
    display_.removeSessionAvailable = true;
    display_.startAvailable = true;
    display_.phoneLine.clear();
    display_.trayImage = TrayImage::Offline;
    display_.trayToolTip = text::TrayToolTipOffline;
    tickTimer_.stop();
    publish();
}

void BotSupervisor::showStartFailure(const QString& what, const QString& file,
                                     const QString& reason)
{
    // Leave a look the user can act on (Start available again) before telling them why.
    showStoppedLook();
    showMessageBox(what + QStringLiteral("\n\n") + QDir::toNativeSeparators(file) +
                       QStringLiteral("\n") + reason,
                   BoxIcon::Error);
}

// ---- The tick and what the bot's files mean ---------------------------------------------------

void BotSupervisor::tick()
{
    showMarkers(files_.readMarkers());
    if (tickCount_ < std::numeric_limits<qint32>::max())
        ++tickCount_; // stops at the top instead of wrapping
    display_.tickCount = plainNumber(tickCount_);
    publish();

    if (tickCount_ % 120 == 0) {
        // Skipped, never stacked, while a request for the phone is still on its way.
        const qint32 asked = tickCount_;
        service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::StayQuiet,
                       [this, asked](const QString& phone) {
                           setPhoneLine(phone + QStringLiteral("       (") +
                                        signedNumber(asked) + QStringLiteral(")"));
                           publish();
                       });
    }
    if (tickCount_ % 30 == 0 || tickCount_ == 10)
        showMessageCount(files_.readMessageCount());
}

void BotSupervisor::showMessageCount(const LastLine& count)
{
    const QString prefix = text::MessageCountPrefix;
    switch (count.status) {
    case LastLine::Status::Found:
        display_.messageCount = prefix + QString::fromUtf8(count.text);
        break;
    case LastLine::Status::NoLines:
        return;
    case LastLine::Status::Unreadable:
        display_.messageCount = prefix + QStringLiteral("0");
        break;
    }
    publish();
}

void BotSupervisor::showMarkers(const BotMarkers& markers)
{
    display_.startLine = signedNumber(tickCount_) + markers.startMarkerName;

    if (markers.pairingCode) {
        display_.qrCode = *markers.pairingCode;
        display_.qrCodeVisible = true;
        pairingCodeShown_ = true;
        if (markers.pairingCodeIsNew)
            qCInfo(lcSupervisor) << "pairing code shown," << markers.pairingCode->size() << "bytes";
        publish();
        emit windowShowRequested();
        display_.trayToolTip = text::TrayToolTipScanCode;
    }

    if (!markers.ready) {
        setStatus(text::WaitingForSession, StatusColour::Red);
        return;
    }
    setStatus(text::BotReady, StatusColour::Blue);
    display_.qrCodeVisible = false;
    publish();
    files_.remove(BotMarker::PairingCode);

    // The online step: once per appearance of the start marker, finished when the phone comes.
    // While the request is on its way the marker stays, and later polls leave it alone.
    if (!markers.started() || service_.fetchInFlight())
        return;
    service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox,
                   [this](const QString& phone) { completeOnlineStep(phone); });
}

void BotSupervisor::completeOnlineStep(const QString& phone)
{
    // A failed request has shown its box already, over the ready look drawn by the poll.
    setPhoneLine(phone);
    display_.startLineVisible = false;
    files_.remove(BotMarker::Start);
    display_.trayImage = TrayImage::Ready;
    display_.trayToolTip = text::TrayToolTipReady;
    publish();
    qCInfo(lcSupervisor).noquote() << "ready, phone" << phoneNumberIn(phone);
    if (pairingCodeShown_) {
        pairingCodeShown_ = false;
        emit readyAfterPairing(phoneNumberIn(phone));
    }
}

// ---- The bot's life --------------------------------------------------------------------------

void BotSupervisor::onBotEnded(const ProcessExit& how)
{
    // Its browser has been ended with it; what Stop would do besides is left.
    leaveRun();
    qCWarning(lcProcess).noquote() << "the bot ended on its own:" << describeExit(how);
    files_.clearRunMarkers();
    display_.qrCodeVisible = false;
    setPhase(Phase::Stopped);
    const Restart restart = shuttingDown_ ? Restart::Off : restartAfterEnd();
    if (restart == Restart::Exhausted) {
        setStatus(text::BotKeepsCrashing, StatusColour::Red);
        showStoppedLook();
        emit noticeRequested(QStringLiteral("The bot keeps crashing: it was stopped after %1 "
                                            "restarts (%2)")
                                 .arg(options_.restartLimit)
                                 .arg(describeExit(how)),
                             NoticeLevel::Warning);
        if (shuttingDown_)
            emit shutDownComplete();
        return;
    }
    setStatus(text::BotStoppedUnexpectedly, StatusColour::Red);
    showStoppedLook();
    emit noticeRequested(QStringLiteral("The bot stopped unexpectedly (") + describeExit(how) +
                             (restart == Restart::Now ? QStringLiteral("); starting it again")
                                                      : QStringLiteral(")")),
                         NoticeLevel::Warning);
    if (shuttingDown_) {
        emit shutDownComplete();
        return;
    }
    // From the event loop: the process watch that called us must be out of the way first.
    if (restart == Restart::Now) {
        qCInfo(lcSupervisor) << "restarting the bot";
        QTimer::singleShot(0, this, &BotSupervisor::start);
    }
}

BotSupervisor::Restart BotSupervisor::restartAfterEnd()
{
    // Read at each end, so that a change to the file counts without restarting the panel.
    if (!PanelSettings(path(contract::SettingsFile)).restartsBotAfterUnexpectedEnd()) {
        restarts_.reset();
        return Restart::Off;
    }
    return restarts_.take() ? Restart::Now : Restart::Exhausted;
}

// ---- Helpers ---------------------------------------------------------------------------------

void BotSupervisor::setStatus(const QString& text, StatusColour colour)
{
    display_.status = text;
    display_.statusColour = colour;
    publish();
}

void BotSupervisor::setPhoneLine(const QString& text)
{
    // The bot answers with a little JSON; the panel shows it without its punctuation.
    QString line = text;
    for (const QChar c : {QLatin1Char('{'), QLatin1Char('}'), QLatin1Char('"')})
        line.remove(c);
    display_.phoneLine = line;
}

void BotSupervisor::publish()
{
    emit displayChanged(display_);
}

QString BotSupervisor::path(const char* name) const
{
    return appPath(options_.appFolder, name);
}

} // namespace quillon
