/*
 * Puts the bot's files on disk by filling a temporary file and renaming it over the target, and
 * treats the stored session as a handful of such files. SessionFile alone decides whether a
 * session exists: storeSession writes it along with its companions, hasStoredSession tests for it,
 * and forgetSession removes both folders whole. The filesystem calls that touch the disk take an
 * error_code, so a failure comes back as a result or a log line, not as an exception.
 */
#include "bot_files.h"

#include "event_log.h"
#include "system.h"

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

namespace quillon::botsim {
namespace {

const std::filesystem::path SessionFile =
    std::filesystem::path(contract::SessionAuthFolder) / "session" / "session.json";

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    std::error_code error;
    // A bare file name has no parent folder to create. A failure here is not tested on the spot:
    // the stream below then cannot open, and that is what gets reported.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // A dot name the panel never looks for, unique to this process.
    const std::filesystem::path temporary =
        path.parent_path() /
        ("." + path.filename().string() + "." + std::to_string(currentProcessId()) + ".tmp");
    {
        // Binary mode keeps "\n" a single byte on Windows too.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes what is still buffered, so a full disk shows in the state tested next. A
        // failed open shows there as well. Windows also needs the file closed before the rename.
        out.close();
        if (!out) {
            logEvent("cannot write " + temporary.string());
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // Windows refuses to replace a file that a reader has open at that moment (the panel reads
    // the markers every second): try again a few times before giving up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Each attempt overwrites error, so after the loop it tells how the last one went. Twenty
        // attempts with 10 ms pauses give up after about 200 ms.
        std::filesystem::rename(temporary, path, error);
        if (!error)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (error) {
        logEvent("cannot rename " + temporary.string() + " to " + path.string() + ": " +
                 error.message());
        // This call reuses error, so the rename's message has to be logged before it.
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

void removeMarker(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

bool hasStoredSession()
{
    std::error_code error;
    // An unreadable path counts as no session, just like a missing one.
    return std::filesystem::is_regular_file(SessionFile, error);
}

void storeSession()
{
    const std::filesystem::path auth(contract::SessionAuthFolder);
    const std::filesystem::path cache(contract::SessionCacheFolder);
    writeFileAtomically(
        SessionFile,
        R"({"WABrowserId":"\"botsim\"","WASecretBundle":"{}","WAToken1":"\"stand-in\""})"
        "\n");
    writeFileAtomically(auth / "session" / "Default" / "Preferences", "{}\n");
    writeFileAtomically(auth / "session" / "Default" / "Local Storage" / "leveldb" / "CURRENT",
                        "MANIFEST-000001\n");
    writeFileAtomically(cache / "2.2412.54.html", "<!-- cached WhatsApp Web page -->\n");
}

void forgetSession()
{
    std::error_code error;
    for (const char* folder : {contract::SessionAuthFolder, contract::SessionCacheFolder}) {
        // A folder that does not exist is no error, so forgetting twice stays quiet. A failure on
        // the first folder does not keep the second from being deleted.
        std::filesystem::remove_all(folder, error);
        if (error)
            logEvent(std::string("cannot delete ") + folder + ": " + error.message());
    }
}

} // namespace quillon::botsim
