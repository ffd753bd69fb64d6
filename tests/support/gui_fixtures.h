#pragma once
// Helpers for tests of the main window: a temporary application folder, the message boxes the
// window would have shown, and waiting on a condition with a deadline.

#include "core/message_box.h"
#include "shell/Form1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace quillon::test {

// A throwaway application folder whose path holds a blank and a quote, as users' folders do.
class TempAppFolder final
{
public:
    TempAppFolder() : root_(QDir::tempPath() + QStringLiteral("/quillon app 'x'.XXXXXX")) {}

    QString path() const { return root_.path(); }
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

    // Puts the stand-in bot into the folder as "Bot".
    void installBot() const
    {
        QFile::copy(QStringLiteral(QUILLON_BOTSIM_PATH), file(QStringLiteral("Bot")));
    }

private:
    QTemporaryDir root_;
};

// A loaded main window working in `folder`, talking to `baseUrl` (the bot's own address when
// empty), with time-outs short enough for tests.
inline std::unique_ptr<Form1> LoadedForm(const TempAppFolder& folder, const QString& baseUrl = {})
{
    Form1Options options;
    options.appFolder = folder.path();
    if (!baseUrl.isEmpty())
        options.botBaseUrl = baseUrl;
    options.timeouts.connect = std::chrono::milliseconds(2000);
    options.timeouts.send = std::chrono::milliseconds(1000);
    options.timeouts.read = std::chrono::milliseconds(1000);
    auto form = std::make_unique<Form1>(options);
    form->Form_Load();
    return form;
}

// Records every message box instead of showing it, for as long as it lives.
class BoxRecorder final
{
public:
    struct Box
    {
        QString text;
        BoxIcon icon;
    };

    BoxRecorder()
    {
        setMessageBoxHook([this](const QString& text, BoxIcon icon) {
            boxes.push_back({text, icon});
            if (whileShown)
                whileShown();
        });
    }
    ~BoxRecorder() { setMessageBoxHook({}); }

    std::vector<Box> boxes;
    // Runs while a box "is on screen": lets a test keep the event loop going as a modal box does.
    std::function<void()> whileShown;
};

// Runs the event loop until `condition` holds or `milliseconds` pass; returns the condition.
template <typename Condition> bool waitUntil(Condition condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace quillon::test
