#pragma once
// The panel's place on the desktop, apart from its window: the tray icon and its menu, the
// notices, and "Start at login". The window is only the window.

#include "core/panel_display.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace quillon {

class BotSupervisor;
class DesktopNotification;
class MainWindow;
class Notices;
class SessionBus;
class TrayIcon;

// How the panel was started, so that "Start at login" starts it the same way.
struct LaunchCommand
{
    QString program;        // absolute path of the program's file
    QString folderArgument; // the --folder given, or empty
};

class DesktopIntegration final : public QObject
{
    Q_OBJECT
public:
    // Puts the icon in the notification area now (or as soon as there is one) with the look of
    // a panel whose bot has not started, then makes its menu. It needs nothing else of the
    // panel: the application makes it first, so that the icon shows as early as it can.
    // The tray's watch and the notices go over `bus`; the icon waits for it to settle.
    DesktopIntegration(SessionBus& bus, LaunchCommand launch, QObject* parent = nullptr);
    // The same over the program's session bus (SessionBus::shared()).
    explicit DesktopIntegration(LaunchCommand launch = {}, QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Follows the supervisor and serves the window: the icon and menu show what the panel
    // shows, the menu's commands and the notices go where they belong, the icon goes as the
    // program ends.
    void follow(BotSupervisor& supervisor, MainWindow& window);

    // The icon's image and tooltip and the menu's Start and Stop, as the panel shows them.
    void render(const PanelDisplay& display);
    // Whether a notification area holds the icon now.
    bool trayAvailable() const;
    // Calls `then` once the first look for a notification area is over (at once when it is):
    // before, trayAvailable() says no for a desktop that has one.
    void whenTrayKnown(std::function<void()> then);
    // Takes the icon out of the notification area, as the program ends.
    void removeIcon();
    QMenu* trayMenu() const;

signals:
    // Open, or a click on the icon.
    void openRequested();
    // Exit.
    void exitRequested();
    void startRequested();
    void stopRequested();

private:
    void createTrayMenu();
    void onStartAtLoginChosen(bool wanted);
    void openLogFolder();

    LaunchCommand launch_;
    // Each of the tray's pictures, made once.
    std::array<QIcon, 2> trayImages_;
    TrayIcon* trayIcon_;
    DesktopNotification* desktopNotification_;
    Notices* notices_;
    std::unique_ptr<QMenu> trayMenu_;
    QAction* startAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* startAtLoginAction_ = nullptr;
    // Where "Open log" goes: the supervisor's log folder, once it is followed.
    QString logFolder_;
};

} // namespace quillon
