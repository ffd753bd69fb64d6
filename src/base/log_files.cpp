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

// A folded run of lines is summed up at least this often, so a line that repeats for hours
// still shows it does.
constexpr qint64 FoldSummaryEveryMs = 60 * 1000;

constexpr QFileDevice::Permissions OwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerFolder = OwnerFile | QFileDevice::ExeOwner;

// The lines of one kind that came after the first of them, not written yet.
struct FoldedRun
{
    QByteArray kind;
    QByteArray category;
    QtMsgType type = QtInfoMsg;
    qint64 repeats = 0;
    qint64 startedMs = 0;
};

struct LogSink
{
    std::mutex mutex;
    QString path;
    qint64 rotateAt = 0;
    QFile file;
    QtMessageHandler previous = nullptr;
    FoldedRun run;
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

// What tells one kind of line from another: its category, level and text.
QByteArray kindOf(const char* category, QtMsgType type, const QByteArray& text)
{
    return QByteArray(category) + ' ' + levelWord(type) + ' ' + text;
}

// Called with the sink's lock held.
void appendLine(LogSink& log, const QDateTime& now, const char* category, QtMsgType type,
                const QByteArray& text)
{
    if (log.file.isOpen() && log.file.size() >= log.rotateAt) {
        log.file.close();
        keepPreviousFile(log.path);
    }
    if (!log.file.isOpen()) {
        if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        log.file.setPermissions(OwnerFile); // a new file after a rotation is made with the umask
    }
    const QByteArray line = now.toString(Qt::ISODateWithMs).toUtf8() + ' ' + category + ' ' +
                            levelWord(type) + ": " + text + '\n';
    log.file.write(line);
    log.file.flush();
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    LogSink& log = sink();
    const char* category = context.category ? context.category : "default";
    const QByteArray utf8 = text.toUtf8();
    const QByteArray kind = kindOf(category, type, utf8);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Messages come from any thread (a request's own thread, Qt's internals).
    const std::lock_guard lock(log.mutex);
    FoldedRun& run = log.run;
    const bool sameKind = kind == run.kind;
    if (sameKind && nowMs - run.startedMs < FoldSummaryEveryMs) {
        ++run.repeats;
        return;
    }
    if (run.repeats > 0) {
        appendLine(log, now, run.category.constData(), run.type,
                   QByteArrayLiteral("\xE2\x80\xA6 repeated ") + QByteArray::number(run.repeats) +
                       (run.repeats == 1 ? " time" : " times"));
    }
    run = FoldedRun{kind, category, type, 0, nowMs};
    appendLine(log, now, category, type, utf8);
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

void makeLogFolderPrivate(const QString& logFolder)
{
    QDir().mkpath(logFolder);
    QFile::setPermissions(logFolder, OwnerFolder);
    // The files an older panel made under the umask, rotations included.
    const QFileInfoList files = QDir(logFolder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        if (!file.isSymLink())
            QFile::setPermissions(file.filePath(), OwnerFile);
    }
}

void writeLogTo(const QString& file, qint64 rotateAt)
{
    LogSink& log = sink();
    {
        const std::lock_guard lock(log.mutex);
        makeLogFolderPrivate(QFileInfo(file).absolutePath());
        log.path = file;
        log.run = {};
        log.rotateAt = rotateAt;
        log.file.close();
        log.file.setFileName(file);
    }
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    if (previous != handleMessage)
        log.previous = previous;
}

} // namespace quillon
