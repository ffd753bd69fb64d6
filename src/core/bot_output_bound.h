#pragma once
// The bot's output file kept within its limit while the bot runs: the bot writes the file itself,
// so the panel looks at its size on the tick (one stat) and, once it is past the limit, cuts it
// down on a worker thread: under a bot that floods its output the cut takes a good part of a
// second, which the GUI thread never waits for. One cut at a time; the log says each.

#include "base/log_files.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <thread>

namespace quillon {

class BotOutputBound final : public QObject
{
    Q_OBJECT
public:
    BotOutputBound(QString outputFile, qint64 limitBytes = BotOutputLimitBytes,
                   QObject* parent = nullptr);
    // Waits for a cut under way (a moment at most).
    ~BotOutputBound() override;

    // From the tick: cuts the file in the background when it has passed the limit.
    void check();
    bool cutting() const { return cutting_; }

signals:
    // A cut ended: `cutBytes` were dropped (0 after a failure, told in the log).
    void cut(qint64 cutBytes);

private:
    void logCut(qint64 cutBytes);

    QString file_;
    qint64 limit_;
    bool cutting_ = false;
    QElapsedTimer sinceLine_;
    int cutsSinceLine_ = 0;
    // Last: joined before anything the cut reports to goes.
    std::jthread worker_;
};

} // namespace quillon
