#pragma once
// Starting the bot as the panel's own child (so that the panel can read how it ended): fork and
// exec with only async-signal-safe calls between them, as the child of a program with threads
// must. Linux only.

#include <QByteArray>
#include <QString>

namespace quillon {

struct SpawnRequest
{
    QString program; // run with no arguments and no shell
    QString workingDirectory;
    QString outputFile;          // standard output and error, created or emptied, appended to
    QByteArray extraEnvironment; // "NAME=value" added to the panel's environment
};

struct Spawned
{
    qint64 pid = 0; // 0 when it did not start
    QString error;  // why, in words for the user
};

// The child runs in a process group of its own, gets SIGTERM when the thread that started it
// ends (PR_SET_PDEATHSIG: call it from the GUI thread, which lives as long as the panel),
// reads the null device and inherits no other descriptor of the panel. Returns once the
// program runs or has failed to start; a failure is reported in words and leaves no child.
Spawned spawnChild(const SpawnRequest& request);

} // namespace quillon
