#pragma once
// The program's one icon in the notification area.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace quillon {

class SessionBus;
class TrayHost;

// Shows an image, a tooltip and the program's menu (handed to the platform, which shows it
// itself: natively on Windows, as a popup on an XEmbed tray, over D-Bus to a StatusNotifierItem
// host), and turns a click on the icon into a request to open the window. The icon is put in the
// notification area as soon as there is one, and taken out on destruction or by remove().
class TrayIcon final : public QObject
{
    Q_OBJECT
public:
    // Longest tooltip the notification area is handed; longer texts are cut.
    static constexpr int ToolTipLimit = 127;

    // The icon is made once `bus` has settled and a notification area is there.
    TrayIcon(SessionBus& bus, const QIcon& image, const QString& toolTip, QMenu* menu = nullptr,
             QObject* parent = nullptr);
    // The same on the program's session bus (SessionBus::shared()).
    TrayIcon(const QIcon& image, const QString& toolTip, QMenu* menu = nullptr,
             QObject* parent = nullptr);
    ~TrayIcon() override;

    // The menu can come after the icon: the icon shows first.
    void setMenu(QMenu* menu);
    void setImage(const QIcon& image);
    void setToolTip(const QString& toolTip);
    // What the icon shows (nothing once removed), whether or not a notification area holds it.
    QIcon image() const;
    QString toolTip() const;
    QMenu* menu() const;
    // Whether the first look for a notification area is over (see settled()).
    bool isSettled() const;
    // Until remove(): in the notification area, or to be put there when one appears.
    bool isShown() const;
    // Whether a notification area holds the icon now.
    bool inNotificationArea() const;
    // Where the icon sits on the screen; empty when the platform cannot tell.
    QRect geometry() const;

    // How long a notice shows.
    static constexpr int NoticeMs = 10000;
    // A balloon or desktop notification from the icon, titled with the program's name and
    // carrying the icon's image. False when no notification area holds the icon to show it.
    bool showMessage(const QString& text);

    // What the platform reports when the user clicks the icon (public for tests).
    void activate(QSystemTrayIcon::ActivationReason reason);

    // Takes the icon out of the notification area now, before the program ends.
    void remove();

signals:
    // The first look for a notification area is over: the icon is in one, or waits for one.
    void settled();
    // The user clicked or double-clicked the icon: the window is to come up.
    void openRequested();
    // A notification was handed to the desktop (whether it shows one is the desktop's affair).
    void messageShown(const QString& text);
    // The icon went into a notification area that appeared after the start.
    void placedLate();

private:
    void place();

    QIcon image_;
    QString toolTip_;
    QMenu* menu_;
    bool removed_ = false;
    TrayHost* host_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace quillon
