#pragma once
// Starting the bot: one program, no arguments, no shell, in its folder, without a window and
// without waiting for it; its standard input the null device, its standard output and error
// into the write end of the output pipe, which the panel drains into the output file
// (bot_output_drain.h); nothing else of the panel's handed down. Returns once the program
// runs or has failed to start; a failure is reported in words and leaves nothing running.
//
// What differs per system, each in its own file:
//   bot_spawn_linux.cpp  fork and exec as the panel's own child (so that the panel can read how it
//                        ended), with only async-signal-safe calls between them, as the child of a
//                        program with threads must. The child runs in a process group of its own,
//                        gets SIGTERM when the thread that started it ends (PR_SET_PDEATHSIG: call
//                        it from the GUI thread, which lives as long as the panel) and carries
//                        `extraEnvironment` (the tree's marker).
//   bot_spawn_win.cpp    CreateProcessW, started suspended, put in a job object of its own that
//   ends
//                        with the panel's last handle, then resumed: it cannot start anything that
//                        escapes the job first. The job tells the tree's members, so Windows needs
//                        no marker and passes no `extraEnvironment`.

#include <QByteArray>
#include <QString>

#include <functional>

#ifdef Q_OS_WIN
#include "platform/handle_win.h"
#endif

namespace quillon {

class OutputPipe;

struct SpawnRequest
{
    QString program; // run with no arguments and no shell
    QString workingDirectory;
    QString outputFile;          // created or emptied, for the panel to write what the pipe brings
    const OutputPipe* output;    // standard output and error go into its write end
    QByteArray extraEnvironment; // "NAME=value" added to the panel's environment (Linux)
    // Called in the panel with the child's pid before its program runs (Linux: between fork and
    // exec; Windows: in its job, still suspended). Linux: the child goes on when `letGo` is
    // called, then or later from the event loop (it is put into a scope of the user manager
    // meanwhile, user_scope_linux.h), and ends without running its program when `letGo` is
    // dropped uncalled; a failure to run the program after a later `letGo` is logged, and the
    // bot ends with exit code 127. Windows: the child is resumed when it returns.
    std::function<void(qint64 pid, std::function<void()> letGo)> whileHeld;
};

struct Spawned
{
    qint64 pid = 0; // 0 when it did not start
    QString error;  // why, in words for the user
#ifdef Q_OS_WIN
    Handle process; // signalled when the bot ends; holds its exit code
    Handle job;     // the bot and everything it starts; the last handle ends them all
#endif
};

Spawned spawnBot(const SpawnRequest& request);

} // namespace quillon
