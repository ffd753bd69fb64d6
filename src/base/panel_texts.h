#pragma once
// The texts the panel shows that the bot's users and their scripts rely on, kept verbatim: users
// know the panel by them and scripts read the window and the boxes for them (the status line,
// the message count), so none may change, not even the typos ("Massage") or the leading "?"
// that the panel has always shown. Each is written here once; the tests keep their own copies
// of the words on purpose, so that a change here is caught rather than followed.

#include <QLatin1String>

namespace quillon::text {

// The status line.
inline constexpr QLatin1String BotOffline{"? BOT offline"};
inline constexpr QLatin1String WaitingForSession{"? Waiting for Session..."};
inline constexpr QLatin1String BotReady{"? BOT READY (GREEN)"};
inline constexpr QLatin1String BotStoppedUnexpectedly{"? BOT stopped unexpectedly"};
inline constexpr QLatin1String BotKeepsCrashing{"? BOT keeps crashing: stopped"};

// The message count line: this prefix, then the last line of the bot's counter file.
inline constexpr QLatin1String MessageCountPrefix{"No of Massage : "};

// The tray icon's tooltip: before the first run, while a pairing code waits, ready, stopped.
inline constexpr QLatin1String TrayToolTipIdle{"WhatsApp Massage System"};
inline constexpr QLatin1String TrayToolTipScanCode{"QR Pl. Scan"};
inline constexpr QLatin1String TrayToolTipReady{"Bot Ready online"};
inline constexpr QLatin1String TrayToolTipOffline{"Bot offline"};

// The box after a message was handed to the bot: sent, or this prefix and why not.
inline constexpr QLatin1String MessageSent{"? WhatsApp Message Sent!"};
inline constexpr QLatin1String ErrorPrefix{"? Error: "};

} // namespace quillon::text
