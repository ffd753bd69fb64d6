#pragma once
// A throwaway application folder for one test, and the supervisor options that point into it.

#include "bot/contract.h"
#include "core/bot_supervisor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace quillon::test {

// Its path holds a blank and a quote, as users' folders do.
class TempAppFolder final
{
public:
    TempAppFolder() : root_(QDir::tempPath() + QStringLiteral("/quillon app 'x'.XXXXXX")) {}

    QString path() const { return root_.path(); }
    // Where the panel's log and the bot's output go for this folder: apart from it, as in use.
    QString logPath() const { return logs_.path(); }
    QString file(const QString& relative) const { return path() + QLatin1Char('/') + relative; }

    void write(const QString& relative, const QByteArray& content) const
    {
        const QString target = file(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile out(target);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(content);
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(file(relative)); }

    // Puts the stand-in bot into the folder where the panel looks for the bot ("Bot").
    void installBot() const
    {
        QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH),
                    file(QString::fromLatin1(contract::BotImageName)));
    }

private:
    QTemporaryDir root_;
    QTemporaryDir logs_;
};

// A supervisor working in `folder`, talking to `baseUrl` (the bot's own address when empty),
// with time-outs short enough for tests.
inline SupervisorOptions supervisorOptions(const TempAppFolder& folder, const QString& baseUrl = {})
{
    SupervisorOptions options;
    options.appFolder = folder.path();
    options.logFolder = folder.logPath();
    if (!baseUrl.isEmpty())
        options.botBaseUrl = baseUrl;
    options.timeouts.connect = std::chrono::milliseconds(2000);
    options.timeouts.send = std::chrono::milliseconds(1000);
    options.timeouts.read = std::chrono::milliseconds(1000);
    return options;
}

} // namespace quillon::test
