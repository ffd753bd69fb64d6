#pragma once
// The program's one icon in the notification area.

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

namespace quillon {

// Shows an image and a tooltip, and turns the user's request for the menu into a signal. The
// icon is added on construction and removed on destruction or by remove().
class TrayIcon final : public QObject
{
    Q_OBJECT
public:
    // Longest tooltip the notification area is handed; longer texts are cut.
    static constexpr int ToolTipLimit = 127;

    TrayIcon(const QIcon& image, const QString& toolTip, QObject* parent = nullptr);
    ~TrayIcon() override;

    void setImage(const QIcon& image);
    void setToolTip(const QString& toolTip);
    // What the notification area shows now (nothing once removed).
    QIcon image() const;
    QString toolTip() const;
    bool isShown() const;
    // Where the icon sits on the screen; empty when the platform cannot tell.
    QRect geometry() const;

    // A balloon or desktop notification from the icon, titled with the program's name.
    enum class MessageKind { Information, Warning };
    void showMessage(const QString& text, MessageKind kind);

    // Takes the icon out of the notification area now, before the program ends.
    void remove();

signals:
    // The user asked for the icon's menu (on most desktops: a right-click).
    void menuRequested();
    // A notification was handed to the desktop (whether it shows one is the desktop's affair).
    void messageShown(const QString& text);

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace quillon
