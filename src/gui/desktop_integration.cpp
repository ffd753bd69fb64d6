#include "gui/desktop_integration.h"

#include "core/bot_supervisor.h"
#include "base/message_box.h"
#include "gui/notices.h"
#include "gui/pictures/pictures.h"
#include "gui/tray_icon.h"
#include "platform/autostart.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QUrl>
#include <QWidget>

namespace quillon {

DesktopIntegration::DesktopIntegration(BotSupervisor& supervisor, LaunchCommand launch,
                                       QWidget& window)
    : QObject(&window), supervisor_(supervisor), launch_(std::move(launch)),
      window_(window), trayImages_{offlinePicture(), readyPicture()}
{
    setObjectName(QStringLiteral("desktopIntegration"));
    if (launch_.program.isEmpty())
        launch_.program = QCoreApplication::applicationFilePath();
    createTrayMenu();
}

DesktopIntegration::~DesktopIntegration() = default;

// The one place the tray menu is made: its items, in order.
void DesktopIntegration::createTrayMenu()
{
    trayMenu_ = new QMenu(&window_);
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    startAction_ =
        trayMenu_->addAction(QStringLiteral("&Start"), &supervisor_, &BotSupervisor::start);
    trayMenu_->addAction(QStringLiteral("&Open"), this, &DesktopIntegration::openRequested);
    stopAction_ =
        trayMenu_->addAction(QStringLiteral("Sto&p"), &supervisor_, &BotSupervisor::stop);
    trayMenu_->addSeparator();
    trayMenu_->addAction(QStringLiteral("Open log"), this, &DesktopIntegration::openLogFolder);
    startAtLoginAction_ = trayMenu_->addAction(QStringLiteral("Start at login"));
    startAtLoginAction_->setCheckable(true);
    connect(startAtLoginAction_, &QAction::triggered, this,
            &DesktopIntegration::onStartAtLoginChosen);
    trayMenu_->addAction(QStringLiteral("Exit"), this, &DesktopIntegration::exitRequested);
    // The entry may have been removed or added behind the panel's back: ask each time.
    connect(trayMenu_, &QMenu::aboutToShow, this,
            [this] { startAtLoginAction_->setChecked(isStartAtLoginEnabled()); });
}

void DesktopIntegration::onStartAtLoginChosen(bool wanted)
{
    const std::optional<QString> failure =
        setStartAtLogin(wanted, launch_.program, launch_.folderArgument);
    startAtLoginAction_->setChecked(isStartAtLoginEnabled());
    if (failure)
        showMessageBox(*failure, BoxIcon::Error);
}

void DesktopIntegration::openLogFolder()
{
    // The folder exists from the first line logged; made here too, so there is always
    // something to open.
    const QString folder = supervisor_.logFolder();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void DesktopIntegration::load(const PanelDisplay& display)
{
    trayIcon_ = new TrayIcon(trayImages_.at(static_cast<size_t>(display.trayImage)),
                             display.trayToolTip, trayMenu_, &window_);
    trayIcon_->setObjectName(QStringLiteral("trayIcon"));
    connect(trayIcon_, &TrayIcon::openRequested, this, &DesktopIntegration::openRequested);
    notices_ = new Notices(*trayIcon_, &window_);
    notices_->setObjectName(QStringLiteral("notices"));
    connect(&supervisor_, &BotSupervisor::noticeRequested, notices_, &Notices::tell);
    connect(&supervisor_, &BotSupervisor::readyAfterPairing, notices_,
            [this](const QString& phone) {
                // Someone looking at the window sees the ready look; only an unseen one needs
                // telling.
                if (!window_.isVisible() || window_.isMinimized())
                    notices_->tell(QStringLiteral("Bot ready: ") + phone, NoticeLevel::Information);
            });
    render(display);
}

void DesktopIntegration::render(const PanelDisplay& display)
{
    startAction_->setEnabled(display.startAvailable);
    stopAction_->setEnabled(display.stopAvailable);
    if (!trayIcon_)
        return;
    trayIcon_->setImage(trayImages_.at(static_cast<size_t>(display.trayImage)));
    trayIcon_->setToolTip(display.trayToolTip);
}

bool DesktopIntegration::trayAvailable() const
{
    return trayIcon_ && trayIcon_->inNotificationArea();
}

void DesktopIntegration::removeIcon()
{
    if (trayIcon_)
        trayIcon_->remove();
}

} // namespace quillon
