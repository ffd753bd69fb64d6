#pragma once
// Opening a file the bot controls without ever waiting on it. The bot (or anyone who can write
// its folder) may put a FIFO, a device or a huge file where a marker belongs: such a file must
// count as absent, not hang or swamp the panel. One implementation per operating system.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace quillon {

// The file at `path`, opened for reading, when what was opened is a regular file (the type is
// checked on the opened file, not on the path, so a swap between the test and the open cannot
// slip a FIFO in). POSIX opens with O_NONBLOCK, so a FIFO never blocks the open; Windows
// accepts only a disk file. Nothing when it is absent, unreadable or of another kind.
std::unique_ptr<QFile> openRegularFile(const QString& path);

// The whole content of the regular file at `path`, when it holds at most `maxBytes` bytes.
// Nothing when it cannot be opened as above, cannot be read whole, or is larger.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

} // namespace quillon
