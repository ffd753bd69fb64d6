#include "gui/tray_icon.h"

#include "core/message_box.h"

#include <QSystemTrayIcon>

namespace quillon {

TrayIcon::TrayIcon(const QIcon& image, const QString& toolTip, QObject* parent)
    : QObject(parent), icon_(std::make_unique<QSystemTrayIcon>())
{
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context)
                    emit menuRequested();
            });
    setImage(image);
    setToolTip(toolTip);
    // Shown even when no notification area exists yet: the platform embeds the icon as soon as
    // one appears.
    icon_->show();
}

TrayIcon::~TrayIcon()
{
    remove();
}

void TrayIcon::setImage(const QIcon& image)
{
    if (icon_ && icon_->icon().cacheKey() != image.cacheKey())
        icon_->setIcon(image);
}

void TrayIcon::setToolTip(const QString& toolTip)
{
    // The poll sets the same text every second; handing it on again would close a tooltip the
    // user is reading.
    const QString shown = toolTip.left(ToolTipLimit);
    if (icon_ && icon_->toolTip() != shown)
        icon_->setToolTip(shown);
}

QIcon TrayIcon::image() const
{
    return icon_ ? icon_->icon() : QIcon();
}

QString TrayIcon::toolTip() const
{
    return icon_ ? icon_->toolTip() : QString();
}

bool TrayIcon::isShown() const
{
    return icon_ && icon_->isVisible();
}

QRect TrayIcon::geometry() const
{
    return icon_ ? icon_->geometry() : QRect();
}

void TrayIcon::showMessage(const QString& text, MessageKind kind)
{
    if (!icon_)
        return;
    icon_->showMessage(QString::fromLatin1(ProgramTitle), text,
                       kind == MessageKind::Warning ? QSystemTrayIcon::Warning
                                                    : QSystemTrayIcon::Information);
    emit messageShown(text);
}

void TrayIcon::remove()
{
    if (icon_)
        icon_->hide();
    icon_.reset();
}

} // namespace quillon
