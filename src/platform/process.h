#pragma once
// Starting and killing the bot's processes. One implementation per operating system.

#include <QString>

namespace quillon {

struct LaunchResult
{
    bool started = false;
    qint64 pid = 0;
    QString error; // why it did not start, in words for the user
};

// Starts `program` with no arguments and no shell, the path handed over whole, in
// `workingDirectory`, without waiting for it and without a window.
LaunchResult startProgram(const QString& program, const QString& workingDirectory);

// Asks for every process of this user named `imageName` to be killed, at once and without
// waiting for them to end. Other users' processes are never touched.
void killByImageName(const QString& imageName);

} // namespace quillon
