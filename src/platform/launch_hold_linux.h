#pragma once
// A forked child held before it execs until the panel lets it go: one byte over a socket pair.
// Meanwhile the panel acts on the child's pid (puts it into a scope of the user manager), so
// that the program starts already where it belongs and nothing it starts escapes. Linux only;
// the child's side is async-signal-safe.

namespace quillon {

struct LaunchHold
{
    int panelEnd = -1;
    int childEnd = -1;

    // Before the fork; both ends close-on-exec. False with errno set when it cannot be made.
    bool open();
    // In the child: waits for the panel's word. False (errno ECANCELED) when the panel closed its
    // end without one; the child must then not go on.
    bool waitInChild() const;
    // In the panel, after the fork: the child's end is the child's alone.
    void forked();
    // In the panel: the child goes on (or, if it has already failed, nothing happens).
    void letGo();
    // Closes what is still open.
    void close();
};

} // namespace quillon
