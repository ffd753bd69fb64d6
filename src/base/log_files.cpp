#include "base/log_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace quillon {
namespace {

struct LogSink
{
    std::mutex mutex;
    QString path;
    qint64 rotateAt = 0;
    QFile file;
    QtMessageHandler previous = nullptr;
};

LogSink& sink()
{
    static LogSink instance;
    return instance;
}

const char* levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    LogSink& log = sink();
    // Messages come from any thread (a request's own thread, Qt's internals).
    const std::lock_guard lock(log.mutex);
    if (log.file.isOpen() && log.file.size() >= log.rotateAt) {
        log.file.close();
        keepPreviousFile(log.path);
    }
    if (!log.file.isOpen() && !log.file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray line = QDateTime::currentDateTime()
                                .toString(Qt::ISODateWithMs)
                                .toUtf8() +
                            ' ' + (context.category ? context.category : "default") + ' ' +
                            levelWord(type) + ": " + text.toUtf8() + '\n';
    log.file.write(line);
    log.file.flush();
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    writeLine(type, context, text);
    if (const QtMessageHandler previous = sink().previous)
        previous(type, context, text);
}

} // namespace

QString logFolderFor(const QString& appFolder)
{
    const QString canonical = QDir::cleanPath(QFileInfo(appFolder).absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    QString name = QFileInfo(canonical).fileName();
    if (name.isEmpty())
        name = QStringLiteral("root");
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/logs/") + name + QLatin1Char('-') + QString::fromLatin1(hash);
}

QString panelLogFile(const QString& logFolder)
{
    return logFolder + QStringLiteral("/panel.log");
}

QString botOutputFile(const QString& logFolder)
{
    return logFolder + QStringLiteral("/bot-output.txt");
}

void keepPreviousFile(const QString& file)
{
    const QString previous = file + QStringLiteral(".1");
    if (!QFile::exists(file))
        return;
    QFile::remove(previous);
    if (!QFile::rename(file, previous))
        QFile::remove(file); // a file that cannot be kept must not grow for ever either
}

void writeLogTo(const QString& file, qint64 rotateAt)
{
    LogSink& log = sink();
    {
        const std::lock_guard lock(log.mutex);
        QDir().mkpath(QFileInfo(file).absolutePath());
        log.path = file;
        log.rotateAt = rotateAt;
        log.file.close();
        log.file.setFileName(file);
    }
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    if (previous != handleMessage)
        log.previous = previous;
}

} // namespace quillon
