// Start, STOP and Remove Session: the main window's control of the bot's processes.
#include "shell/Form1.h"

#include "bot/bot_contract.h"
#include "platform/process.h"
#include "bot/session_folders.h"
#include "core/interval_timer.h"
#include "core/message_box.h"
#include "core/text_format.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

namespace quillon {

void Form1::cmdStart_Click()
{
    StopBot();
    for (const char* marker : {botpath::QrMarker, botpath::ReadyMarker, botpath::StartMarker}) {
        const QString file = path(marker);
        if (!isPresent(file))
            continue;
        QFile stale(file);
        if (!stale.remove() && stale.exists()) {
            // A marker left from the last run would mislead the monitor; do not start on it.
            showStartFailure(QStringLiteral("The bot was not started: an old status file could "
                                            "not be deleted."),
                             file, stale.errorString());
            return;
        }
    }
    if (!LaunchBot())
        return;
    Timer1->SetInterval(1000);
    txtPhone->setText(QString());
    txtMessage->setText(QString());
    Label2->setVisible(true);
    Command3->setVisible(false);
    cmdStart->setEnabled(false);
    mnustart->setEnabled(false);
    TickCount = 0;
}

void Form1::Command1_Click()
{
    StopBot();
    showStoppedLook();
}

void Form1::Command3_Click()
{
    removeStoredSession(options_.appFolder);
}

void Form1::showStoppedLook()
{
    Command3->setVisible(true);
    cmdStart->setEnabled(true);
    mnustart->setEnabled(true);
    Label4->setText(QString());
    SysTray->SetIcon(*this, 0);
    SysTray->TooltipText(QStringLiteral("Bot offline"));
    Timer1->SetInterval(0);
}

void Form1::StopBot()
{
    // Each step goes on whatever the last one achieved; nothing here is reported.
    killByImageName(QString::fromLatin1(BotImageName));
    killByImageName(QString::fromLatin1(BrowserImageName));
    for (const char* marker : {botpath::QrMarker, botpath::ReadyMarker}) {
        if (isPresent(path(marker)))
            deleteMarker(path(marker));
    }
    setStatus(QStringLiteral("? BOT offline"), StatusRed);
}

bool Form1::LaunchBot()
{
    // Gives the kills that StopBot started time to finish before the new bot starts. The window
    // does not respond meanwhile, as intended: nothing else may happen in between.
    QThread::msleep(1000);
    if (!isPresent(path(botpath::StartMarker))) {
        const QString program = path(botpath::Program);
        const LaunchResult launch = startProgram(program, options_.appFolder);
        if (!launch.started) {
            showStartFailure(QStringLiteral("The bot could not be started."), program,
                             launch.error);
            return false;
        }
        BotPid = static_cast<qint32>(launch.pid);
    }
    Label3->setText(plainNumber(BotPid));
    return true;
}

void Form1::showStartFailure(const QString& what, const QString& file, const QString& reason)
{
    // Leave a look the user can act on (Start available again) before telling them why.
    showStoppedLook();
    showMessageBox(what + QStringLiteral("\n\n") + QDir::toNativeSeparators(file) +
                       QStringLiteral("\n") + reason,
                   BoxIcon::Error);
}

} // namespace quillon
