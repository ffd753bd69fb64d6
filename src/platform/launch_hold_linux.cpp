#include "platform/launch_hold_linux.h"

#include <cerrno>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon {

bool LaunchHold::open()
{
    // A socket rather than a pipe: writing to a child that has already died (it failed before
    // waiting) is an error to ignore, never a SIGPIPE.
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    panelEnd = ends[0];
    childEnd = ends[1];
    return true;
}

bool LaunchHold::waitInChild() const
{
    ::close(panelEnd); // else a panel that died would never close it for us
    char go = 0;
    ssize_t got = 0;
    do
        got = ::read(childEnd, &go, 1);
    while (got < 0 && errno == EINTR);
    if (got == 1)
        return true;
    errno = ECANCELED;
    return false;
}

void LaunchHold::forked()
{
    if (childEnd >= 0)
        ::close(childEnd);
    childEnd = -1;
}

void LaunchHold::letGo()
{
    if (panelEnd >= 0) {
        const char go = 1;
        [[maybe_unused]] const ssize_t sent = ::send(panelEnd, &go, 1, MSG_NOSIGNAL);
    }
    close();
}

void LaunchHold::close()
{
    for (int* fd : {&panelEnd, &childEnd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace quillon
