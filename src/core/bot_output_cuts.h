#pragma once
// The log's account of the cuts that keep the bot's output file within its limit (the panel's
// drain makes them, bot_output_drain.h): a bot that floods its output is cut every moment, so
// one line a minute says so, not hundreds.

#include <QElapsedTimer>
#include <QString>

namespace quillon {

class BotOutputCuts final
{
public:
    explicit BotOutputCuts(qint64 limitBytes) : limit_(limitBytes) {}

    // A cut of `cutBytes`, or why the file could not be cut (`error`).
    void record(qint64 cutBytes, const QString& error);

private:
    qint64 limit_;
    QElapsedTimer sinceLine_;
    int cutsSinceLine_ = 0;
};

} // namespace quillon
