#pragma once
// Start and Stop finish through the event loop (the old bot's end, the tree's grace): these
// run it until they have.

#include "wait_until.h"

#include "core/bot_supervisor.h"

namespace quillon::test {

// Presses Start and waits until the launch has happened or failed.
inline bool startAndWait(BotSupervisor& supervisor)
{
    supervisor.start();
    return waitUntil([&] { return !supervisor.display().launchPending; });
}

// Presses Stop and waits until the bot's tree has ended.
inline bool stopAndWait(BotSupervisor& supervisor)
{
    supervisor.stop();
    return waitUntil([&] { return !supervisor.botRunning(); });
}

} // namespace quillon::test
