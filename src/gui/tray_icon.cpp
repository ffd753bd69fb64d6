#include "gui/tray_icon.h"

#include <QSystemTrayIcon>

namespace quillon {

clsSysTray::clsSysTray(QObject* parent) : QObject(parent) {}

clsSysTray::~clsSysTray()
{
    Remove();
}

bool clsSysTray::Init(const TrayImageOwner& pfrm, const QString& pstrTooltip)
{
    icon_ = std::make_unique<QSystemTrayIcon>();
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only the right button's press matters; the platform reports it as the context
                // request. Its value is fixed in twips at 15 per pixel, whatever the screen's
                // scale, so the menu opens on every display.
                if (reason == QSystemTrayIcon::Context)
                    emit mouseActivity(RightButtonDownTwips);
            });
    SetIcon(pfrm, 0);
    TooltipText(pstrTooltip);
    // The icon is shown even when no notification area exists yet: the platform embeds it as
    // soon as one appears.
    icon_->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void clsSysTray::MouseMove(qint16 /*Button*/, qint32 X, const TrayImageOwner& /*pfrm*/)
{
    if (X == RightButtonDownTwips)
        emit RightClick();
}

void clsSysTray::SetIcon(const TrayImageOwner& pfrm, quint8 I)
{
    image_ = pfrm.Image1(I);
    RefreshIcon();
}

void clsSysTray::TooltipText(const QString& pstrTooltip)
{
    tooltip_ = pstrTooltip;
    // The poll sets the same text every second; handing it on again would close a tooltip the
    // user is reading.
    const QString shown = pstrTooltip.left(TooltipLimit);
    if (icon_ && icon_->toolTip() != shown)
        icon_->setToolTip(shown);
}

QString clsSysTray::TooltipText() const
{
    return tooltip_;
}

void clsSysTray::Remove()
{
    if (icon_)
        icon_->hide();
    icon_.reset();
}

const QSystemTrayIcon* clsSysTray::icon() const
{
    return icon_.get();
}

void clsSysTray::RefreshIcon()
{
    if (icon_)
        icon_->setIcon(image_);
}

} // namespace quillon
