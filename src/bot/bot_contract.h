#pragma once
// What the panel and the bot share: the files and folders the bot keeps in the application
// folder, its program and process names, and the test for a marker file.

#include <QString>

namespace quillon {

// Every path is the application folder followed directly by one of these.
namespace botpath {
inline constexpr char Settings[] = "/conf.ini";
inline constexpr char QrMarker[] = "/qr.txt";       // a pairing code waits; its text is the code
inline constexpr char ReadyMarker[] = "/ws.txt";    // the messaging session is ready
inline constexpr char StartMarker[] = "/start.txt"; // the bot has started (a one-shot signal)
inline constexpr char Counter[] = "/log/message-counter.txt";
inline constexpr char SessionAuth[] = "/.wwebjs_auth";
inline constexpr char SessionCache[] = "/.wwebjs_cache";
#ifdef _WIN32
inline constexpr char Program[] = "/Bot.exe";
#else
inline constexpr char Program[] = "/Bot";
#endif
} // namespace botpath

// Process names: every process of the user with one of these names belongs to the bot.
#ifdef _WIN32
inline constexpr char BotImageName[] = "Bot.exe";
inline constexpr char BrowserImageName[] = "chromium.exe";
#else
inline constexpr char BotImageName[] = "Bot";
inline constexpr char BrowserImageName[] = "chromium";
#endif

// The application folder followed by `suffix`, built anew at each use.
QString appPath(const QString& appFolder, const char* suffix);

// The marker test: the name of the ordinary file at `path` ("start.txt"), or an empty text when
// there is none. A folder of that name counts as absent.
QString listedName(const QString& path);
inline bool isPresent(const QString& path)
{
    return !listedName(path).isEmpty();
}

// Deletes the file at `path`; false when it could not be deleted (including when it is gone).
bool deleteMarker(const QString& path);

} // namespace quillon
