#pragma once
// Writing the files and folders the bot keeps in its working folder (the panel's application
// folder). Their names are the panel's too: bot/contract.h.

#include "bot/contract.h"

#include <filesystem>
#include <string_view>

namespace quillon::botsim {

// Writes the whole content under a temporary name in the same folder and renames it into place,
// so a reader sees the old file, no file, or the new file, never half of one. Parent folders
// are created. False (and a line on stderr) when it could not be written.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content);

// Deletes a marker; a missing file is fine.
void removeMarker(const std::filesystem::path& path);

// Whether an earlier pairing left a session behind, so no QR code is needed.
bool hasStoredSession();

// What a scanned code leaves behind: the session and cache folders with a few files.
void storeSession();

// Deletes the session and cache folders, as a phone that logs the session out leaves nothing
// a restart could load.
void forgetSession();

} // namespace quillon::botsim
