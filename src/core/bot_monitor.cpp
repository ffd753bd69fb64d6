#include "core/bot_monitor.h"

#include "base/log_categories.h"
#include "base/panel_texts.h"
#include "base/text_format.h"

#include <QJsonDocument>
#include <QJsonObject>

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

} // namespace

BotMonitor::BotMonitor(BotService& service, BotFilePoll& files, BotLife& life,
                       PanelDisplay& display, QObject* parent)
    : QObject(parent), service_(service), files_(files), life_(life), display_(display),
      watch_(service, life)
{
    tickTimer_.setTimerType(Qt::CoarseTimer);
    connect(&tickTimer_, &QTimer::timeout, this, &BotMonitor::tick);
    connect(&watch_, &ServiceWatch::answered, this, &BotMonitor::showReadyLook);
    connect(&watch_, &ServiceWatch::stoppedAnswering, this, &BotMonitor::showNotAnsweringLook);
    connect(&watch_, &ServiceWatch::browserEnded, this, [this] {
        // The bot lives on: whether it still serves, the checks tell.
        emit noticeRequested(QStringLiteral("The bot's browser has ended"),
                             NoticeLevel::Information, NoticeTopic::Problem);
    });
    connect(&watch_, &ServiceWatch::restartDue, this, &BotMonitor::restartDue);
}

void BotMonitor::beginRun(std::chrono::seconds checkInterval, std::chrono::seconds restartAfter)
{
    watch_.setLimits(checkInterval, restartAfter);
    tickCount_ = 0;
    tickTimer_.start(1000);
}

void BotMonitor::endRun()
{
    // What belonged to the run that ends: its request for the phone, its pairing state and what
    // it watched. A message on its way still gets its answer.
    service_.abandonFetch();
    pairingCodeShown_ = false;
    files_.forgetPairingCode();
    tickTimer_.stop();
    watch_.end();
    readyLookShown_ = false;
    display_.serviceNotAnswering = false;
    setReady(false);
}

void BotMonitor::tick()
{
    showMarkers(files_.readMarkers());
    if (tickCount_ < std::numeric_limits<qint32>::max())
        ++tickCount_; // stops at the top instead of wrapping
    display_.tickCount = plainNumber(tickCount_);
    emit changed();

    if (tickCount_ % 120 == 0)
        refreshPhone();
    if (tickCount_ % 30 == 0 || tickCount_ == 10)
        showMessageCount(files_.readMessageCount());
    watch_.onTick(tickCount_);
    emit ticked();
}

void BotMonitor::refreshPhone()
{
    // Counts as a health check. Skipped, never stacked, while a request for the phone is still
    // on its way.
    const qint32 asked = tickCount_;
    if (!service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::StayQuiet,
                        [this, asked](const FetchOutcome& outcome) {
                            // A failed refresh leaves the last phone read where it is.
                            if (outcome.replied() && outcome.status < 500) {
                                setPhoneLine(outcome.text + QStringLiteral("       (") +
                                             signedNumber(asked) + QStringLiteral(")"));
                                emit changed();
                            }
                            watch_.record(outcome);
                        }))
        return;
    watch_.checkStarted();
}

void BotMonitor::showMessageCount(const LastLine& count)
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
    emit changed();
}

void BotMonitor::showMarkers(const BotMarkers& markers)
{
    display_.startLine = signedNumber(tickCount_) + markers.startMarkerName;

    if (markers.pairingCode) {
        display_.qrCode = *markers.pairingCode;
        display_.qrCodeVisible = true;
        pairingCodeShown_ = true;
        if (markers.pairingCodeIsNew)
            qCInfo(lcSupervisor) << "pairing code shown," << markers.pairingCode->size() << "bytes";
        emit changed();
        emit windowShowRequested();
        display_.trayToolTip = text::TrayToolTipScanCode;
    }

    if (!markers.ready) {
        if (watch_.watching())
            endSession();
        display_.showStatus(text::WaitingForSession, StatusColour::Red);
        emit changed();
        return;
    }
    if (display_.serviceNotAnswering)
        display_.showStatus(text::BotNotAnswering, StatusColour::Red);
    else
        display_.showStatus(text::BotReady, StatusColour::Blue);
    display_.qrCodeVisible = false;
    emit changed();
    files_.remove(BotMarker::PairingCode);

    // The online step: once per appearance of the start marker, finished when the phone comes.
    // While the request is on its way the marker stays, and later polls leave it alone.
    if (!markers.started() || service_.fetchInFlight())
        return;
    watch_.checkStarted();
    service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox,
                   [this](const FetchOutcome& outcome) { completeOnlineStep(outcome); });
}

void BotMonitor::endSession()
{
    // The bot deleted its ready marker after ready: the session ended (logged out on the phone,
    // or the bot lost it). The pairing code, when the bot writes one, brings the window up.
    qCWarning(lcSupervisor) << "the session ended";
    emit noticeRequested(QStringLiteral("The session ended; scan the new code to pair again"),
                         NoticeLevel::Warning, NoticeTopic::Problem);
    watch_.end();
    setReady(false);
    readyLookShown_ = false;
    display_.serviceNotAnswering = false;
    display_.trayImage = TrayImage::Offline;
    emit changed();
}

void BotMonitor::completeOnlineStep(const FetchOutcome& outcome)
{
    // A failed request has shown its box already, over the ready look drawn by the poll.
    setPhoneLine(outcome.text);
    display_.startLineVisible = false;
    files_.remove(BotMarker::Start);
    emit changed();
    watch_.begin();
    watch_.record(outcome);
}

void BotMonitor::showReadyLook(const QString& reply, bool again)
{
    display_.serviceNotAnswering = false;
    display_.showStatus(text::BotReady, StatusColour::Blue);
    display_.trayImage = TrayImage::Ready;
    display_.trayToolTip = text::TrayToolTipReady;
    emit changed();
    setReady(true);
    if (again)
        emit noticeRequested(QStringLiteral("The bot answers again"), NoticeLevel::Information,
                             NoticeTopic::Recovery);
    if (readyLookShown_)
        return;
    // The first answer of this session: the phone it names is the one the session runs on.
    readyLookShown_ = true;
    if (display_.phoneLine.isEmpty()) {
        setPhoneLine(reply);
        emit changed();
    }
    qCInfo(lcSupervisor).noquote() << "ready, phone" << phoneNumberIn(reply);
    if (pairingCodeShown_) {
        pairingCodeShown_ = false;
        emit readyAfterPairing(phoneNumberIn(reply));
    }
}

void BotMonitor::showNotAnsweringLook(const QString& reason)
{
    display_.serviceNotAnswering = true;
    display_.showStatus(text::BotNotAnswering, StatusColour::Red);
    display_.trayImage = TrayImage::Offline;
    display_.trayToolTip = text::TrayToolTipNotAnswering;
    emit changed();
    setReady(false);
    // Urgent only when nothing will be done about it: with AutoRestart the panel acts itself.
    emit noticeRequested(QStringLiteral("The bot does not answer: ") + reason,
                         life_.restartsOn() ? NoticeLevel::Information : NoticeLevel::Warning,
                         NoticeTopic::Problem);
}

void BotMonitor::setReady(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    emit readinessChanged(ready);
}

void BotMonitor::setPhoneLine(const QString& text)
{
    // The bot answers with a little JSON; the panel shows it without its punctuation.
    QString line = text;
    for (const QChar c : {QLatin1Char('{'), QLatin1Char('}'), QLatin1Char('"')})
        line.remove(c);
    display_.phoneLine = line;
}

} // namespace quillon
