// The bot's output pipe on Linux (output_pipe.h).
#include "platform/output_pipe.h"

#include "platform/descriptors_posix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillon {

struct OutputPipe::Ends
{
    int read = -1;
    int write = -1;
    int wake = -1; // eventfd: interrupt() makes it readable
    int error = 0;
};

OutputPipe::OutputPipe() : ends_(std::make_unique<Ends>())
{
    int both[2] = {-1, -1};
    if (::pipe2(both, O_CLOEXEC) != 0) {
        // The descriptors all stay -1 here, so the destructor closes nothing and interrupt() does
        // nothing.
        ends_->error = errno;
        return;
    }
    ends_->read = aboveStandardStreams(both[0]);
    ends_->write = aboveStandardStreams(both[1]);
    ends_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ends_->read < 0 || ends_->write < 0 || ends_->wake < 0)
        ends_->error = errno;
}

OutputPipe::~OutputPipe()
{
    // After a partial failure some of the three may be open, so each is checked by itself.
    for (const int fd : {ends_->read, ends_->write, ends_->wake})
        if (fd >= 0)
            ::close(fd);
}

bool OutputPipe::valid() const
{
    return ends_->error == 0;
}

int OutputPipe::error() const
{
    return ends_->error;
}

int OutputPipe::writeEnd() const
{
    return ends_->write;
}

void OutputPipe::closeWriteEnd()
{
    if (ends_->write >= 0)
        ::close(ends_->write);
    // Forgetting the number keeps a second call, or the destructor, from closing a descriptor that
    // has since been given the same number.
    ends_->write = -1;
}

qint64 OutputPipe::readSome(char* into, qint64 most)
{
    if (!valid())
        return 0;
    pollfd waits[2] = {{ends_->read, POLLIN, 0}, {ends_->wake, POLLIN, 0}};
    for (;;) {
        // No time-out: bytes, the last writer's end or an interrupt wakes it. A hang-up is
        // reported without being asked for, and the read below then returns 0.
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // Looked at before the pipe, so an interrupt wins over waiting bytes. Nothing drains the
        // eventfd, so later calls return 0 as well.
        if (waits[1].revents != 0)
            return 0; // interrupted
        const ssize_t got = ::read(ends_->read, into, static_cast<size_t>(most));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got > 0 ? got : 0; // 0: every writer has gone
    }
}

void OutputPipe::interrupt()
{
    if (ends_->wake < 0)
        return;
    const std::uint64_t one = 1;
    // The result can be ignored: a full counter refuses the write, but is then readable already.
    [[maybe_unused]] const ssize_t written = ::write(ends_->wake, &one, sizeof one);
}

} // namespace quillon
