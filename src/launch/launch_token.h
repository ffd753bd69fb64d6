#pragma once
// The token a desktop gives the program it launches. One file per OS.

#include <QByteArray>

namespace quillon {

// Takes the launch's token out of the environment: XDG_ACTIVATION_TOKEN (Wayland) or else
// DESKTOP_STARTUP_ID (X11 and launchers of both), both variables cleared. Called before the
// application object, so that neither Qt nor anything the panel starts (the bot, its browser,
// the folder opener) finds it: Qt 6.4's X11 platform keeps the X11 one for the first window it
// maps, which a panel started hidden never does, and its Wayland platform spends the Wayland
// one on whichever activation comes first, hours later if need be. Windows has none: empty.
QByteArray takeLaunchToken();

} // namespace quillon
