#pragma once
// The panel as the program brings it up, for tests of the main window: the desktop integration
// (tray icon, menu, notices), a supervisor working in a temporary folder, and its window.
// Controls are found by their object names: the window's members stay its own.

#include "bot_processes.h"
#include "temp_app_folder.h"

#include "core/bot_supervisor.h"
#include "gui/desktop_integration.h"
#include "gui/main_window.h"

#include <QMenu>
#include <QString>

#include <stdexcept>
#include <string>

namespace quillon::test {

// The child of `parent` of that type and object name; throws (the test fails) when there is none.
template <typename Control> Control* findControl(const QObject& parent, const char* name)
{
    auto* found = parent.findChild<Control*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

class LoadedWindow final
{
public:
    // Talks to `baseUrl` (the bot's own address when empty). Comes up as the program does: the
    // icon, the supervisor and its window, then the autostart the settings may ask for.
    explicit LoadedWindow(const TempAppFolder& folder, const QString& baseUrl = {},
                          LaunchCommand launch = {})
        : desktop(std::move(launch)), supervisor(supervisorOptions(folder, baseUrl)),
          window(supervisor)
    {
        desktop.follow(supervisor, window);
        // Made now rather than at the first show, so that tests can look at a hidden window.
        window.buildControls();
        supervisor.startIfConfigured();
    }
    // A test that fails half-way leaves no bot, nor its browser, behind.
    ~LoadedWindow()
    {
        const qint64 bot = supervisor.botPid();
        if (bot <= 0)
            return;
        for (qint64 browser : childrenNamed(bot, BrowserName))
            killIfNamed(browser, BrowserName);
        killIfNamed(bot, BotName);
    }
    LoadedWindow(const LoadedWindow&) = delete;
    LoadedWindow& operator=(const LoadedWindow&) = delete;

    // A control of the window, the tray icon or the tray menu.
    template <typename Control> Control* control(const char* name) const
    {
        if (auto* found = window.findChild<Control*>(QLatin1String(name)))
            return found;
        if (auto* found = desktop.findChild<Control*>(QLatin1String(name)))
            return found;
        QMenu* menu = desktop.trayMenu();
        if (menu && menu->objectName() == QLatin1String(name))
            if (auto* found = qobject_cast<Control*>(menu))
                return found;
        return findControl<Control>(window, name);
    }

    DesktopIntegration desktop;
    BotSupervisor supervisor;
    MainWindow window;
};

} // namespace quillon::test
