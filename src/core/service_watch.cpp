#include "core/service_watch.h"

#include "base/log_categories.h"
#include "client/bot_service.h"

#include <utility>

namespace quillon {
namespace {

// How often the tree is looked through for the bot's browser: a read of the process list, so
// not at every tick.
constexpr int BrowserWatchTicks = 5;

} // namespace

ServiceWatch::ServiceWatch(BotService& service, BotLife& life, ServiceHealth::Clock clock,
                           QObject* parent)
    : QObject(parent), service_(service), life_(life), health_(std::move(clock))
{
}

void ServiceWatch::setLimits(std::chrono::seconds checkInterval, std::chrono::seconds restartAfter)
{
    checkInterval_ = checkInterval;
    restartAfter_ = restartAfter;
}

void ServiceWatch::begin()
{
    watching_ = true;
}

void ServiceWatch::end()
{
    watching_ = false;
    browser_ = Browser::NotSeenYet;
    restartTried_ = false;
    health_.reset();
}

bool ServiceWatch::watching() const
{
    return watching_;
}

bool ServiceWatch::notAnswering() const
{
    return health_.state() == ServiceHealth::State::NotAnswering;
}

void ServiceWatch::checkStarted()
{
    health_.checkStarted();
}

void ServiceWatch::record(const FetchOutcome& outcome)
{
    // A reply can arrive after end; recording it would put a finished session's outcome into the
    // cleared record.
    if (!watching_)
        return;
    switch (health_.record(outcome)) {
    case ServiceHealth::Change::None:
        return;
    case ServiceHealth::Change::Answers:
        emit answered(outcome.text, false);
        return;
    case ServiceHealth::Change::StoppedAnswering:
        qCWarning(lcSupervisor).noquote() << "the bot does not answer:" << health_.lastFailure();
        emit stoppedAnswering(health_.lastFailure());
        return;
    case ServiceHealth::Change::AnswersAgain:
        qCInfo(lcSupervisor) << "the bot answers again";
        restartTried_ = false;
        emit answered(outcome.text, true);
        return;
    }
}

void ServiceWatch::onTick(qint32 tickCount)
{
    if (!watching_)
        return;
    restartIfSilentTooLong();
    if (tickCount % BrowserWatchTicks == 0)
        watchBrowser();
    // A check that is due while another request is in flight stays due and is tried again at the
    // next tick.
    if (!service_.fetchInFlight() && health_.checkDue(checkInterval_))
        checkNow();
}

void ServiceWatch::checkNow()
{
    health_.checkStarted();
    service_.fetch(QStringLiteral("/phone"), BotService::OnFailure::StayQuiet,
                   [this](const FetchOutcome& outcome) { record(outcome); });
}

void ServiceWatch::watchBrowser()
{
    if (life_.browserRuns()) {
        browser_ = Browser::Runs;
        return;
    }
    // Seen at tick 5 and missed at 10 and 15, the browser is told as ended at 15. Seen again at
    // 15, it counts as running. One never seen is never reported.
    if (browser_ == Browser::Runs) {
        browser_ = Browser::MissedOnce;
        return;
    }
    if (browser_ != Browser::MissedOnce)
        return;
    // The bot has lived on without its browser since the last look: it cannot serve for long,
    // if at all.
    browser_ = Browser::EndTold;
    qCWarning(lcSupervisor) << "the bot's browser has ended; the bot still runs";
    emit browserEnded();
    // onTick tests for a due check after this look, so the check can go out in the same tick,
    // unless checks are off or a request is in flight.
    health_.checkSoon();
}

void ServiceWatch::restartIfSilentTooLong()
{
    if (restartTried_ || !health_.silentFor(restartAfter_))
        return;
    restartTried_ = true;
    const BotLife::Restart restart = life_.takeRestart();
    switch (restart.kind) {
    case BotLife::Restart::Kind::Off:
        return;
    case BotLife::Restart::Kind::Now:
        qCWarning(lcSupervisor) << "the bot has not answered for" << restartAfter_.count()
                                << "s: restarting it";
        break;
    case BotLife::Restart::Kind::Later:
    case BotLife::Restart::Kind::Stopped:
        break; // the record has said why
    }
    emit restartDue(restart, restartAfter_);
}

} // namespace quillon
