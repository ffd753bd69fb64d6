#pragma once
// The program's three pictures, drawn from vector sources so they are sharp at any size.

#include <QIcon>

namespace quillon {

QIcon windowIconPicture(); // black outline: the window's icon
QIcon offlinePicture();    // red: the tray image while the bot is not ready
QIcon readyPicture();      // green: the tray image once the session is online

} // namespace quillon
