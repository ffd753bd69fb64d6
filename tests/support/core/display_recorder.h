#pragma once
// What the window would be drawing: the last display the supervisor published, and how many
// times it published one. Tests read this rather than the supervisor's own state, so that a
// change the window is never told about counts as not shown.

#include "core/bot_supervisor.h"
#include "core/panel_display.h"

#include <QObject>

namespace quillon::test {

class DisplayRecorder final
{
public:
    explicit DisplayRecorder(const BotSupervisor& supervisor) : last(supervisor.display())
    {
        QObject::connect(&supervisor, &BotSupervisor::displayChanged, &context_,
                         [this](const PanelDisplay& display) {
                             last = display;
                             ++published;
                         });
    }

    PanelDisplay last;
    int published = 0;

private:
    QObject context_; // ends the connection with the recorder
};

} // namespace quillon::test
