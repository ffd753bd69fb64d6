#include "gui/tray_icon.h"

#include "base/message_box.h"
#include "gui/tray_host.h"
#include "platform/session_bus.h"

#include <QMenu>

namespace quillon {

TrayIcon::TrayIcon(SessionBus& bus, const QIcon& image, const QString& toolTip, QMenu* menu,
                   QObject* parent)
    : QObject(parent), image_(image), toolTip_(toolTip.left(ToolTipLimit)), menu_(menu),
      host_(new TrayHost(bus, this))
{
    auto placeIfThere = [this] {
        if (host_->present() && !removed_)
            place();
        emit settled();
    };
    if (host_->isSettled())
        placeIfThere();
    else
        connect(host_, &TrayHost::settled, this, placeIfThere);
    connect(host_, &TrayHost::arrived, this, [this] {
        if (removed_)
            return;
        place();
        emit placedLate();
    });
}

TrayIcon::TrayIcon(const QIcon& image, const QString& toolTip, QMenu* menu, QObject* parent)
    : TrayIcon(SessionBus::shared(), image, toolTip, menu, parent)
{
}

TrayIcon::~TrayIcon()
{
    remove();
}

void TrayIcon::place()
{
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setIcon(image_);
    icon_->setToolTip(toolTip_);
    // Handed to Qt rather than opened on a right click: StatusNotifierItem hosts never report
    // one, they ask for the menu over D-Bus, where only this menu exists.
    if (menu_)
        icon_->setContextMenu(menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::activate);
    icon_->show();
    host_->handOver();
}

void TrayIcon::setMenu(QMenu* menu)
{
    menu_ = menu;
    if (icon_)
        icon_->setContextMenu(menu_);
}

void TrayIcon::setImage(const QIcon& image)
{
    if (removed_ || image_.cacheKey() == image.cacheKey())
        return;
    image_ = image;
    if (icon_)
        icon_->setIcon(image_);
}

void TrayIcon::setToolTip(const QString& toolTip)
{
    // The poll sets the same text every second; handing it on again would close a tooltip the
    // user is reading.
    const QString shown = toolTip.left(ToolTipLimit);
    if (removed_ || toolTip_ == shown)
        return;
    toolTip_ = shown;
    if (icon_)
        icon_->setToolTip(toolTip_);
}

QIcon TrayIcon::image() const
{
    return removed_ ? QIcon() : image_;
}

QString TrayIcon::toolTip() const
{
    return removed_ ? QString() : toolTip_;
}

QMenu* TrayIcon::menu() const
{
    return menu_;
}

bool TrayIcon::isSettled() const
{
    return host_->isSettled();
}

bool TrayIcon::isShown() const
{
    return !removed_;
}

bool TrayIcon::inNotificationArea() const
{
    // Not Qt's answer: over D-Bus it opens a connection to the bus each time, and waits on it.
    return icon_ && host_->holdsIcon();
}

QRect TrayIcon::geometry() const
{
    return icon_ ? icon_->geometry() : QRect();
}

bool TrayIcon::showMessage(const QString& text)
{
    if (!inNotificationArea())
        return false;
    // The icon's own image goes with the notice: over D-Bus, Qt shows the notice's icon in the
    // tray (the item's attention state) for as long as the notice lasts, and a warning triangle
    // there would read as a new state of the bot.
    icon_->showMessage(QString::fromLatin1(ProgramTitle), text, image_, NoticeMs);
    emit messageShown(text);
    return true;
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        emit openRequested();
}

void TrayIcon::remove()
{
    removed_ = true;
    if (icon_)
        icon_->hide();
    icon_.reset();
}

} // namespace quillon
