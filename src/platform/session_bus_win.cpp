/*
 * With no session bus to reach, an object here is settled and unconnected from construction on.
 * Neither settled() nor connectedChanged() is emitted, so callers must ask isSettled() or use
 * whenSettled().
 */
#include "platform/session_bus.h"

#include <QCoreApplication>

namespace quillon {
namespace {

SessionBus* sharedBus = nullptr;

} // namespace

// Windows has no session bus: the panel's notices go to the taskbar's balloon.
struct SessionBus::State
{
};

SessionBus::SessionBus(const QString& address, std::chrono::milliseconds, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>())
{
    if (!sharedBus && address.isEmpty())
        sharedBus = this;
}

SessionBus::~SessionBus()
{
    if (sharedBus == this)
        sharedBus = nullptr;
}

SessionBus& SessionBus::shared()
{
    // The constructor stores itself in sharedBus because the address is empty.
    if (!sharedBus)
        new SessionBus({}, ConnectBound, QCoreApplication::instance());
    return *sharedBus;
}

bool SessionBus::isSettled() const
{
    return true;
}

bool SessionBus::isConnected() const
{
    return false;
}

void SessionBus::whenSettled(QObject* context, std::function<void()> then)
{
    // Runs before whenSettled returns; a null context drops the callback.
    if (context)
        then();
}

} // namespace quillon
