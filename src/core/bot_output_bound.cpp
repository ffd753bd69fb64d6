#include "core/bot_output_bound.h"

#include "base/bot_output_trim.h"
#include "base/log_categories.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace quillon {

BotOutputBound::BotOutputBound(QString outputFile, qint64 limitBytes, QObject* parent)
    : QObject(parent), file_(std::move(outputFile)), limit_(limitBytes)
{
}

BotOutputBound::~BotOutputBound() = default;

void BotOutputBound::check()
{
    if (cutting_ || QFileInfo(file_).size() <= limit_)
        return;
    cutting_ = true;
    worker_ = std::jthread([this, file = file_, limit = limit_] {
        BotOutputTrim trim;
        try { // what escapes a thread ends the whole program
            trim = trimBotOutput(file, limit);
        } catch (const std::exception& failure) {
            trim.error = QString::fromLocal8Bit(failure.what());
        }
        // Dropped with the other posted events if this object goes first.
        QMetaObject::invokeMethod(this, [this, trim] {
            cutting_ = false;
            if (!trim.error.isEmpty())
                qCWarning(lcProcess).noquote() << "the bot's output:" << trim.error;
            else if (trim.cutBytes > 0)
                logCut(trim.cutBytes);
            emit cut(trim.cutBytes);
        });
    });
}

void BotOutputBound::logCut(qint64 cutBytes)
{
    // A bot that floods its output is cut every second: one line a minute says so, not sixty.
    ++cutsSinceLine_;
    if (sinceLine_.isValid() && !sinceLine_.hasExpired(60000))
        return;
    QString line = QStringLiteral("the bot's output passed %1 MiB: %2 bytes of it cut")
                       .arg(limit_ / (1024 * 1024))
                       .arg(cutBytes);
    if (cutsSinceLine_ > 1)
        line += QStringLiteral(" (cut %1 times since the last such line)").arg(cutsSinceLine_);
    qCInfo(lcProcess).noquote() << line;
    cutsSinceLine_ = 0;
    sinceLine_.start();
}

} // namespace quillon
