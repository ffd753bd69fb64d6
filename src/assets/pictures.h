#pragma once
// The program's three pictures, drawn from vector sources so they are sharp at any size.

#include <QIcon>

namespace quillon {

QIcon WindowIconPicture(); // black outline: the window's icon
QIcon OfflinePicture();    // red: the tray image while the bot is not ready
QIcon ReadyPicture();      // green: the tray image once the session is online

} // namespace quillon
