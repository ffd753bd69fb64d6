#pragma once
// GNOME's way for a Wayland program to end its launch's feedback without a window: the
// gtk_shell1 protocol's set_startup_id, which Mutter takes as the launch's end (GTK sends it for
// a program that starts without a window). Linux only.

#include <QByteArray>

namespace quillon {

// Tells the compositor named by WAYLAND_DISPLAY that the launch `startupId` is done, over a
// connection of its own. False where no compositor answers or it does not offer gtk_shell1
// (KWin, sway: they end a launch with no window on their own time-out).
bool completeStartupOnGtkShell(const QByteArray& startupId);

} // namespace quillon
