#pragma once
// What the panel and the bot agree on, written once for both sides and for the tests: the files
// and folders the bot keeps in its working folder (the panel's application folder), the names
// its processes run under, and where its HTTP service listens. No Qt here: the stand-in bot
// (botsim/) includes this header too.

namespace quillon::contract {

// Files and folders, relative to the application folder.
inline constexpr char SettingsFile[] = "conf.ini";
inline constexpr char QrMarker[] = "qr.txt";       // a pairing code waits; its text is the code
inline constexpr char ReadyMarker[] = "ws.txt";    // the messaging session is ready
inline constexpr char StartMarker[] = "start.txt"; // the bot has started (a one-shot signal)
inline constexpr char CounterFile[] = "log/message-counter.txt";
inline constexpr char SessionAuthFolder[] = ".wwebjs_auth";
inline constexpr char SessionCacheFolder[] = ".wwebjs_cache";

// Names: the bot's program is the file of the first name in the application folder; its browser
// runs under the second. A name alone never makes a process the bot's: the panel owns the tree
// it launched (and, after a panel was killed, what carries that launch's marker); the browser's
// name only tells it apart within that tree.
#ifdef _WIN32
inline constexpr char BotImageName[] = "Bot.exe";
inline constexpr char BrowserImageName[] = "chromium.exe";
#else
inline constexpr char BotImageName[] = "Bot";
inline constexpr char BrowserImageName[] = "chromium";
#endif

// The bot's HTTP service: loopback only.
inline constexpr char BotHost[] = "127.0.0.1";
inline constexpr int BotPort = 3033;

} // namespace quillon::contract
