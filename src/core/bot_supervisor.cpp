#include "core/bot_supervisor.h"

#include "bot/bot_contract.h"
#include "bot/file_text.h"
#include "bot/session_folders.h"
#include "core/message_box.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "platform/ini_reader.h"
#include "platform/process.h"
#include "platform/process_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <limits>

namespace quillon {
namespace {

QString describeExit(const ProcessExit& how)
{
    switch (how.kind) {
    case ProcessExit::Kind::Code:
        return QStringLiteral("(exit code %1)").arg(how.value);
    case ProcessExit::Kind::Signal:
        return QStringLiteral("(signal %1)").arg(how.value);
    case ProcessExit::Kind::Unknown:
        break;
    }
    // The bot is started detached, so on some systems its status goes to another parent.
    return QStringLiteral("(exit status unknown)");
}

// The phone number in the bot's reply ({"phone":"91..."}), or the reply itself when it holds none.
QString phoneNumberIn(const QString& reply)
{
    const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
    const QString phone = object.value(QLatin1String("phone")).toString();
    return phone.isEmpty() ? reply.trimmed() : phone;
}

} // namespace

BotSupervisor::BotSupervisor(SupervisorOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      service_(options_.botBaseUrl, options_.timeouts)
{
    if (options_.appFolder.isEmpty())
        options_.appFolder = QCoreApplication::applicationDirPath();
    connect(&tickTimer_, &IntervalTimer::ticked, this, &BotSupervisor::tick);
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
    return tickTimer_.interval();
}

void BotSupervisor::startIfConfigured()
{
    const QString value = readIniValue(path(botpath::Settings), QStringLiteral("quillon"),
                                       QStringLiteral("Autostrat"), QStringLiteral("0"));
    if (isNumericOne(value))
        start();
}

// ---- Start, Stop, Remove Session -------------------------------------------------------------

void BotSupervisor::start()
{
    stopBot();
    for (const char* marker : {botpath::QrMarker, botpath::ReadyMarker, botpath::StartMarker}) {
        const QString file = path(marker);
        if (!isPresent(file))
            continue;
        QFile stale(file);
        if (!stale.remove() && stale.exists()) {
            // A marker left from the last run would mislead the monitor; do not start on it.
            showStartFailure(QStringLiteral("The bot was not started: an old status file could "
                                            "not be deleted."),
                             file, stale.errorString());
            return;
        }
    }
    if (!launchBot())
        return;
    tickTimer_.setInterval(1000);
    emit inputsCleared();
    display_.startLineVisible = true;
    display_.removeSessionAvailable = false;
    display_.startAvailable = false;
    tickCount_ = 0;
    publish();
}

void BotSupervisor::stop()
{
    stopBot();
    showStoppedLook();
}

void BotSupervisor::removeSession()
{
    removeStoredSession(options_.appFolder);
}

void BotSupervisor::sendMessage(const QString& phone, const QString& message)
{
    service_.sendMessage(phone, message);
}

void BotSupervisor::stopOnClose()
{
    stopBot();
}

void BotSupervisor::showStoppedLook()
{
    display_.removeSessionAvailable = true;
    display_.startAvailable = true;
    display_.phoneLine.clear();
    display_.trayImage = TrayImage::Offline;
    display_.trayToolTip = QStringLiteral("Bot offline");
    tickTimer_.setInterval(0);
    publish();
}

void BotSupervisor::stopBot()
{
    // The bot ends now by the panel's own hand: that is no news to the user.
    botWatch_.reset();
    pairingCodeShown_ = false;
    // Each step goes on whatever the last one achieved; nothing here is reported.
    killByImageName(QString::fromLatin1(BotImageName));
    killByImageName(QString::fromLatin1(BrowserImageName));
    removeRunMarkers();
    setStatus(QStringLiteral("? BOT offline"), StatusColour::Red);
}

bool BotSupervisor::launchBot()
{
    // Gives the kills that stopBot started time to finish before the new bot starts. The panel
    // does not respond meanwhile, as intended: nothing else may happen in between.
    QThread::msleep(1000);
    if (!isPresent(path(botpath::StartMarker))) {
        const QString program = path(botpath::Program);
        const LaunchResult launch = startProgram(program, options_.appFolder);
        if (!launch.started) {
            showStartFailure(QStringLiteral("The bot could not be started."), program,
                             launch.error);
            return false;
        }
        botPid_ = static_cast<qint32>(launch.pid);
        watchBot(launch.pid);
    }
    display_.botPid = plainNumber(botPid_);
    publish();
    return true;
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

// ---- The tick and the poll -------------------------------------------------------------------

void BotSupervisor::tick()
{
    // The tick lets other events run in its middle, and message boxes and blocked requests run
    // the event loop as well; a tick that comes due meanwhile is skipped, never stacked.
    if (inTick_)
        return;
    inTick_ = true;
    const auto done = qScopeGuard([this] { inTick_ = false; });

    pollBotState();
    if (tickCount_ < std::numeric_limits<qint32>::max())
        ++tickCount_; // stops at the top instead of wrapping
    display_.tickCount = plainNumber(tickCount_);
    publish();
    QCoreApplication::processEvents();

    if (tickCount_ % 120 == 0) {
        const QString phone =
            service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::StayQuiet);
        setPhoneLine(phone + QStringLiteral("       (") + signedNumber(tickCount_) +
                     QStringLiteral(")"));
        publish();
    }
    if (tickCount_ % 30 == 0 || tickCount_ == 10)
        showMessageCount();
}

void BotSupervisor::showMessageCount()
{
    const QString prefix = QStringLiteral("No of Massage : ");
    const QString counter = path(botpath::Counter);
    // A counter that vanishes or cannot be read after the test counts as absent this round.
    const LastLine last = isPresent(counter) ? readLastLine(counter) : LastLine{};
    switch (last.status) {
    case LastLine::Status::Found:
        display_.messageCount = prefix + QString::fromUtf8(last.text);
        break;
    case LastLine::Status::NoLines:
        return;
    case LastLine::Status::Unreadable:
        display_.messageCount = prefix + QStringLiteral("0");
        break;
    }
    publish();
}

void BotSupervisor::pollBotState()
{
    const QString qr = path(botpath::QrMarker);
    const QString ready = path(botpath::ReadyMarker);
    const QString start = path(botpath::StartMarker);

    display_.startLine = signedNumber(tickCount_) + listedName(start);

    if (isPresent(qr)) {
        // A code that vanished or could not be read after the test is simply absent this round.
        if (const auto code = readWholeFile(qr)) {
            display_.qrCode = *code;
            display_.qrCodeVisible = true;
            pairingCodeShown_ = true;
            publish();
            emit windowShowRequested();
            display_.trayToolTip = QStringLiteral("QR Pl. Scan");
        }
    }

    if (!isPresent(ready)) {
        setStatus(QStringLiteral("? Waiting for Session..."), StatusColour::Red);
        return;
    }
    setStatus(QStringLiteral("? BOT READY (GREEN)"), StatusColour::Blue);
    display_.qrCodeVisible = false;
    publish();
    if (isPresent(qr))
        deleteMarker(qr);

    if (!isPresent(start))
        return;
    // A failed request shows its box now, over the ready look already drawn.
    const QString phone =
        service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox);
    setPhoneLine(phone);
    display_.startLineVisible = false;
    if (isPresent(start))
        deleteMarker(start);
    display_.trayImage = TrayImage::Ready;
    display_.trayToolTip = QStringLiteral("Bot Ready online");
    publish();
    if (pairingCodeShown_) {
        pairingCodeShown_ = false;
        emit readyAfterPairing(phoneNumberIn(phone));
    }
}

// ---- The bot's life --------------------------------------------------------------------------

void BotSupervisor::watchBot(qint64 pid)
{
    botWatch_ = std::make_unique<ProcessWatch>(pid);
    connect(botWatch_.get(), &ProcessWatch::exited, this, &BotSupervisor::onBotEnded);
}

void BotSupervisor::onBotEnded(const ProcessExit& how)
{
    // The watch has said all it can; it goes once its signal has returned.
    botWatch_.release()->deleteLater();
    pairingCodeShown_ = false;

    // What Stop would have done, but for the bot itself, which is gone.
    killByImageName(QString::fromLatin1(BrowserImageName));
    removeRunMarkers();
    display_.qrCodeVisible = false;
    const Restart restart = restartAfterEnd();
    if (restart == Restart::Exhausted) {
        setStatus(QStringLiteral("? BOT keeps crashing: stopped"), StatusColour::Red);
        showStoppedLook();
        emit noticeRequested(QStringLiteral("The bot keeps crashing: it was stopped after %1 "
                                            "restarts %2")
                                 .arg(options_.restartLimit)
                                 .arg(describeExit(how)),
                             NoticeLevel::Warning);
        return;
    }
    setStatus(QStringLiteral("? BOT stopped unexpectedly"), StatusColour::Red);
    showStoppedLook();
    emit noticeRequested(QStringLiteral("The bot stopped unexpectedly ") + describeExit(how) +
                             (restart == Restart::Now ? QStringLiteral("; starting it again")
                                                      : QString()),
                         NoticeLevel::Warning);
    // From the event loop: the watch that called us must be out of the way first.
    if (restart == Restart::Now)
        QTimer::singleShot(0, this, &BotSupervisor::start);
}

BotSupervisor::Restart BotSupervisor::restartAfterEnd()
{
    // Read at each end, so that a change to the file counts without restarting the panel.
    const QString value = readIniValue(path(botpath::Settings), QStringLiteral("quillon"),
                                       QStringLiteral("AutoRestart"), QStringLiteral("0"));
    if (!isNumericOne(value)) {
        restarts_.clear();
        return Restart::Off;
    }
    const auto now = std::chrono::steady_clock::now();
    while (!restarts_.empty() && now - restarts_.front() > options_.restartWindow)
        restarts_.pop_front();
    if (static_cast<int>(restarts_.size()) >= options_.restartLimit) {
        // The user's next Start begins with a fresh allowance.
        restarts_.clear();
        return Restart::Exhausted;
    }
    restarts_.push_back(now);
    return Restart::Now;
}

// ---- Helpers ---------------------------------------------------------------------------------

void BotSupervisor::removeRunMarkers()
{
    // A code and a ready mark left by a bot that is gone would mislead the next poll.
    for (const char* marker : {botpath::QrMarker, botpath::ReadyMarker}) {
        if (isPresent(path(marker)))
            deleteMarker(path(marker));
    }
}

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

QString BotSupervisor::path(const char* suffix) const
{
    return appPath(options_.appFolder, suffix);
}

} // namespace quillon
