#pragma once
// The bot's stored messaging session.

#include <QString>

namespace quillon {

// Deletes both session folders of the bot with everything in them, read-only files included, so
// that the next start asks for a new pairing. A missing folder or a failure is passed over and the
// next folder is still tried; nothing is reported.
void removeStoredSession(const QString& appFolder);

} // namespace quillon
