#pragma once
// A notice straight to the desktop's notification server, for when no tray icon can show it.
// One file per OS: on Linux org.freedesktop.Notifications over the session bus; Windows always
// has the taskbar's notification area, so it has nothing of this kind.

#include <QString>

namespace quillon {

// Hands `text` to the desktop's notification server, titled with the program's name and naming
// the program's launcher. False when there is none to hand it to. Never waits for the answer.
bool sendDesktopNotification(const QString& text);

} // namespace quillon
