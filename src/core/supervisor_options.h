#pragma once
// Where the supervisor finds the bot, and the limits it keeps to. The program uses the defaults;
// tests point it at a temporary folder and a loopback server of their own, with shorter limits.

#include "base/log_files.h"
#include "client/bot_service.h"

#include <QString>

#include <chrono>

namespace quillon {

struct SupervisorOptions
{
    QString appFolder; // empty: the folder of the program's own file
    // Where the bot's output goes (bot-output.txt, the last run's as .1); empty: the log folder
    // of the application folder (see log_files.h).
    QString logFolder;
    // The bot's output of one run is cut down once past this size.
    qint64 botOutputLimit = BotOutputLimitBytes;
    QString botBaseUrl = defaultBotBaseUrl();
    ServiceTimeouts timeouts;
    // With AutoRestart on, the bot is restarted after an unexpected end (or after it stopped
    // answering) this many times at once; then each restart waits, the first twice the window,
    // each next twice the last, up to the longest wait; a failure after that one stops them. A
    // bot ready for `clearRestartsAfterReady` has its restarts forgotten.
    int restartLimit = 3;
    std::chrono::milliseconds restartWindow = std::chrono::minutes(5);
    std::chrono::milliseconds longestRestartWait = std::chrono::hours(1);
    std::chrono::milliseconds clearRestartsAfterReady = std::chrono::minutes(10);
    // How long Stop and Exit let the bot close its browser and save its session after asking it
    // to end, before its tree is killed.
    std::chrono::milliseconds stopGrace = std::chrono::seconds(3);
    // The shortest HealthCheckSeconds and RestartAfterSeconds taken from conf.ini: a shorter one
    // counts as these, and the log says so.
    std::chrono::seconds shortestCheckInterval = std::chrono::seconds(5);
    std::chrono::seconds shortestRestartAfter = std::chrono::seconds(10);
    // How long Start waits for an old bot's processes to end before launching anyway.
    std::chrono::milliseconds startPause = std::chrono::seconds(1);
};

} // namespace quillon
