#pragma once
// The pipe that carries the bot's standard output and error to the panel: made at each launch,
// its write end handed to the bot (and to everything the bot starts, which inherits it), its read
// end kept by the panel and read on a thread of the panel's own (bot_output_drain.h).
//
//   output_pipe_posix.cpp  a pipe (close-on-exec at both ends until the child dups the write end
//                          onto its standard streams); a read waits in poll() beside an eventfd
//                          that interrupt() signals.
//   output_pipe_win.cpp    a named pipe of one instance, its server end overlapped and the
//                          panel's, its client end inheritable and the bot's; a read waits on
//                          the read's event beside an event that interrupt() sets.

#include <QtGlobal>

#include <memory>

#ifdef Q_OS_WIN
#include "platform/handle_win.h"
#endif

namespace quillon {

class OutputPipe final
{
public:
    // A new pipe; `valid()` false (and `error()` says why) when the system would not make one.
    OutputPipe();
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    bool valid() const;
    int error() const; // the system's error code when not valid

    // The write end for the bot: a descriptor (Linux) or an inheritable handle (Windows). It
    // stays the pipe's until closeWriteEnd(), which the panel calls once the bot has its copy,
    // so that the pipe ends when the bot's tree has ended.
#ifdef Q_OS_WIN
    HANDLE writeEnd() const;
#else
    int writeEnd() const;
#endif
    void closeWriteEnd();

    // Waits for bytes and reads up to `most` of them into `into`: the count, or 0 once every
    // writer has gone, after interrupt(), or on an error.
    qint64 readSome(char* into, qint64 most);
    // From any thread: the read waiting now, or the next one, returns 0 at once.
    void interrupt();

private:
    struct Ends; // the system's own, in its file
    std::unique_ptr<Ends> ends_;
};

} // namespace quillon
