#pragma once
// The bot's output file, written by the panel from the bot's output pipe on a thread of its own,
// and held within its limit at every moment: once a read takes it past the limit, it is cut down
// to its last part (trimBotOutput; the part kept is to the limit as BotOutputKeptBytes is to
// BotOutputLimitBytes) before the next read. So the file is never larger than the
// limit and one read (64 KiB). A bot that writes faster than the disk takes it waits on its full
// pipe; the panel never does. The drain ends when every writer of the pipe has gone (the bot's
// whole tree), or when it is destroyed.

#include "base/bot_output_trim.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace quillon {

class OutputPipe;

class BotOutputDrain final
{
public:
    // Told of each cut, on the drain's own thread.
    using CutReport = std::function<void(const BotOutputTrim& cut)>;

    // Starts draining `pipe` into `outputFile` (which exists: the launch made it), appending.
    BotOutputDrain(std::unique_ptr<OutputPipe> pipe, QString outputFile, qint64 limitBytes,
                   CutReport report);
    // Stops the drain and waits for its thread: a moment, whatever the bot does.
    ~BotOutputDrain();
    BotOutputDrain(const BotOutputDrain&) = delete;
    BotOutputDrain& operator=(const BotOutputDrain&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::jthread thread_; // last: joined before the rest goes
};

} // namespace quillon
