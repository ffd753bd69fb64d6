#pragma once
// Keeping the bot's output file small while the bot writes to it: past its limit, the file is
// cut down to its last part in place. The panel's drain of the bot's output pipe calls this on
// its own thread, between two writes (bot_output_drain.h). The cut reads at most the kept part;
// it touches no shared state.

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
