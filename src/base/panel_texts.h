#pragma once
// The texts the panel shows that the bot's users and their scripts rely on, kept verbatim: users
// know the panel by them and scripts read the window and the boxes for them (the status line,
// the message count), so none may change, not even the typos ("Massage") or the leading "?"
// that the panel has always shown. Each is written here once; the tests keep their own copies
// of the words on purpose, so that a change here is caught rather than followed.

#include <QLatin1String>

namespace quillon::text {

// The window's captions, and the country code the phone box starts with.
inline constexpr QLatin1String StartCaption{"Start Bot"};
inline constexpr QLatin1String StopCaption{"STOP"};
inline constexpr QLatin1String SendCaption{"Send Massage"};
inline constexpr QLatin1String RemoveSessionCaption{"Remove Session"};
inline constexpr QLatin1String PhoneBoxPrefill{"91"};

// What the window shows before the first run: the status, and the tick count and the bot's pid
// as the form designer named their labels.
inline constexpr QLatin1String StatusStopped{"Status: Stopped"};
inline constexpr QLatin1String TickCountBeforeFirstTick{"Label1"};
inline constexpr QLatin1String BotPidBeforeFirstStart{"Label3"};

// The status line.
inline constexpr QLatin1String BotOffline{"? BOT offline"};
inline constexpr QLatin1String WaitingForSession{"? Waiting for Session..."};
inline constexpr QLatin1String BotReady{"? BOT READY (GREEN)"};
inline constexpr QLatin1String BotStoppedUnexpectedly{"? BOT stopped unexpectedly"};
inline constexpr QLatin1String BotKeepsCrashing{"? BOT keeps crashing: stopped"};
inline constexpr QLatin1String BotNotAnswering{"? BOT not answering"};

// The message count line: this prefix, then the last line of the bot's counter file.
inline constexpr QLatin1String MessageCountPrefix{"No of Massage : "};

// The tray icon's tooltip: before the first run, while a pairing code waits, ready, stopped.
inline constexpr QLatin1String TrayToolTipIdle{"WhatsApp Massage System"};
inline constexpr QLatin1String TrayToolTipScanCode{"QR Pl. Scan"};
inline constexpr QLatin1String TrayToolTipReady{"Bot Ready online"};
inline constexpr QLatin1String TrayToolTipOffline{"Bot offline"};
inline constexpr QLatin1String TrayToolTipNotAnswering{"The bot does not answer"};

// The box after a message was handed to the bot: sent, or this prefix and why not.
inline constexpr QLatin1String MessageSent{"? WhatsApp Message Sent!"};
inline constexpr QLatin1String ErrorPrefix{"? Error: "};

// The notice when the session comes online after a pairing, unseen: this prefix, then the phone.
inline constexpr QLatin1String BotReadyNoticePrefix{"Bot ready: "};

// The settings file's section and keys ("Autostrat" as the bot's users have always written it
// in their conf.ini).
inline constexpr QLatin1String SettingsSection{"quillon"};
inline constexpr QLatin1String AutostartKey{"Autostrat"};
inline constexpr QLatin1String AutoRestartKey{"AutoRestart"};
inline constexpr QLatin1String HealthCheckSecondsKey{"HealthCheckSeconds"};
inline constexpr QLatin1String RestartAfterSecondsKey{"RestartAfterSeconds"};

} // namespace quillon::text
