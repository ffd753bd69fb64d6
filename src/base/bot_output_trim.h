#pragma once
// Keeping the bot's output file small while the bot writes it: past its limit, the file is cut
// down to its last part in place. The bot writes the file itself (opened for appending, so its
// next write lands at the new end); the panel calls this from its one-second tick, and it costs
// one stat while the file is under the limit. Past it, the cut reads at most the kept part, but
// the file system frees everything cut: under a bot that writes hundreds of MiB a second, that
// takes a good part of a second. It touches no shared state, so it may run on a worker thread.

#include "base/log_files.h"

#include <QString>

namespace quillon {

struct BotOutputTrim
{
    qint64 cutBytes = 0; // 0: nothing was cut
    QString error;       // why it could not be cut, for the log; empty otherwise
};

// When `path` is larger than `limitBytes`, keeps its last `keptBytes` at most (from the first
// line that begins in them; all of them when none does) behind one line saying how much was cut,
// and drops the rest. Reads only that last part. A file that is missing or not a regular file
// is left alone and is no error.
BotOutputTrim trimBotOutput(const QString& path, qint64 limitBytes = BotOutputLimitBytes,
                            qint64 keptBytes = BotOutputKeptBytes);

} // namespace quillon
