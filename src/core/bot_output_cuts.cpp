/*
 * Logs failed cuts one by one, while successful cuts are counted and held back by a timer.
 */
#include "core/bot_output_cuts.h"

#include "base/log_categories.h"

namespace quillon {

void BotOutputCuts::record(qint64 cutBytes, const QString& error)
{
    if (!error.isEmpty()) {
        qCWarning(lcProcess).noquote() << "the bot's output:" << error;
        return;
    }
    ++cutsSinceLine_;
    // Invalid until a first line is written, so the first cut is logged at once.
    if (sinceLine_.isValid() && !sinceLine_.hasExpired(60000))
        return;
    QString line = QStringLiteral("the bot's output passed %1 MiB: %2 bytes of it cut")
                       .arg(limit_ / (1024 * 1024))
                       .arg(cutBytes);
    // The count includes this cut, but the bytes given are this cut's alone.
    if (cutsSinceLine_ > 1)
        line += QStringLiteral(" (cut %1 times since the last such line)").arg(cutsSinceLine_);
    qCInfo(lcProcess).noquote() << line;
    cutsSinceLine_ = 0;
    sinceLine_.start();
}

} // namespace quillon
