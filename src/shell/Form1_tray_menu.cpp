// The tray menu's commands that drive the bot, and the end of the program.
#include "shell/Form1.h"

#include "core/interval_timer.h"

#include <QAction>
#include <QPushButton>

namespace quillon {

void Form1::mnustart_Click()
{
    cmdStart_Click();
    // A Start that could not launch the bot has left the stopped look and said why; the menu
    // must not then claim the bot is running.
    if (Timer1->Interval() == 0)
        return;
    mnustart->setEnabled(false);
    cmdStart->setEnabled(false);
}

void Form1::mnuStop_Click()
{
    Command1_Click();
    cmdStart->setEnabled(true);
    mnustart->setEnabled(true);
}

void Form1::exitapp_Click()
{
    Command1_Click();
    // The program ends here without unloading, so the bot is not stopped a second time; the
    // icon goes now so that none is left behind in the notification area.
    unloaded_ = true;
    if (SysTray)
        SysTray->Remove();
    emit programEnded();
}

} // namespace quillon
