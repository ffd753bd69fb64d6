#pragma once
// Starting the panel when the user logs in: an entry in the desktop's list of programs to start
// (an XDG autostart file on Linux, the user's Run key on Windows). One implementation per
// operating system.

#include <QString>

#include <optional>

namespace quillon {

// True when an entry exists that the desktop will start at login. Read afresh at each call:
// the user may have removed or disabled the entry meanwhile.
bool isStartAtLoginEnabled();

// Writes (`enabled`) or removes the entry. It starts `program` (an absolute path), with
// `--folder folderArgument` when that is not empty. Returns why it failed, in words for the
// user; nothing on success. A failed write leaves things as they were.
std::optional<QString> setStartAtLogin(bool enabled, const QString& program,
                                       const QString& folderArgument);

} // namespace quillon
