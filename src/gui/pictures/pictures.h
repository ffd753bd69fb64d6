#pragma once
// The program's three pictures, drawn in code so they are sharp at any size and pixel ratio.

#include <QIcon>

namespace quillon {

QIcon windowIconPicture(); // filled blue: the window's icon (window-icon.svg is its twin)
QIcon offlinePicture();    // red: the tray image while the bot is not ready
QIcon readyPicture();      // green: the tray image once the session is online

} // namespace quillon
