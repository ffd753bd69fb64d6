#pragma once
// Descriptors the panel hands to the bot's process. POSIX only.

#include <fcntl.h>
#include <unistd.h>

namespace quillon {

// A descriptor numbered 3 or above, close-on-exec: 0, 1 and 2 are the child's to fill from it,
// and a panel started with a standard stream closed could be handed one of them.
inline int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

} // namespace quillon
