#pragma once
// The panel's place on the desktop, apart from its window: the tray icon and its menu, the
// notices, and "Start at login". The window is only the window.

#include "core/panel_display.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <array>

class QAction;
class QMenu;
class QWidget;

namespace quillon {

class BotSupervisor;
class Notices;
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
    // Makes the tray menu; `window` is the panel's window, which the menu belongs to and whose
    // being seen decides whether some notices are worth giving.
    DesktopIntegration(BotSupervisor& supervisor, LaunchCommand launch, QWidget& window);
    ~DesktopIntegration() override;

    // Puts the icon in the notification area (now, or when one appears) and lets the
    // supervisor's notices out.
    void load(const PanelDisplay& display);
    // Follows what the panel shows: the icon's image and tooltip, the menu's Start and Stop.
    void render(const PanelDisplay& display);
    // Whether a notification area holds the icon now.
    bool trayAvailable() const;
    // Takes the icon out of the notification area, as the program ends.
    void removeIcon();

signals:
    // Open, or a click on the icon.
    void openRequested();
    // Exit.
    void exitRequested();

private:
    void createTrayMenu();
    void onStartAtLoginChosen(bool wanted);
    void openLogFolder();

    BotSupervisor& supervisor_;
    LaunchCommand launch_;
    QWidget& window_;
    std::array<QIcon, 2> trayImages_;
    QMenu* trayMenu_ = nullptr;
    QAction* startAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* startAtLoginAction_ = nullptr;
    TrayIcon* trayIcon_ = nullptr;
    Notices* notices_ = nullptr;
};

} // namespace quillon
