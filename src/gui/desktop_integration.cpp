#include "gui/desktop_integration.h"

#include "base/message_box.h"
#include "base/panel_texts.h"
#include "core/bot_supervisor.h"
#include "gui/desktop_notification.h"
#include "gui/main_window.h"
#include "gui/notices.h"
#include "gui/pictures/pictures.h"
#include "gui/tray_icon.h"
#include "platform/autostart.h"
#include "platform/session_bus.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QUrl>

namespace quillon {

DesktopIntegration::DesktopIntegration(LaunchCommand launch, QObject* parent)
    : DesktopIntegration(SessionBus::shared(), std::move(launch), parent)
{
}

DesktopIntegration::DesktopIntegration(SessionBus& bus, LaunchCommand launch, QObject* parent)
    : QObject(parent), launch_(std::move(launch)), trayImages_{offlinePicture(), readyPicture()}
{
    setObjectName(QStringLiteral("desktopIntegration"));
    const PanelDisplay idle;
    trayIcon_ = new TrayIcon(bus, trayImages_.at(static_cast<size_t>(idle.trayImage)),
                             idle.trayToolTip, nullptr, this);
    trayIcon_->setObjectName(QStringLiteral("trayIcon"));
    connect(trayIcon_, &TrayIcon::openRequested, this, &DesktopIntegration::openRequested);
    desktopNotification_ = new DesktopNotification(bus, this);
    notices_ = new Notices(*trayIcon_, *desktopNotification_, Notices::GoodNewsSettle, this);
    notices_->setObjectName(QStringLiteral("notices"));
    if (launch_.program.isEmpty())
        launch_.program = QCoreApplication::applicationFilePath();
    createTrayMenu();
    trayIcon_->setMenu(trayMenu_.get());
    render(idle);
}

DesktopIntegration::~DesktopIntegration()
{
    // The icon first: it holds the menu.
    delete trayIcon_;
}

// The one place the tray menu is made: its items, in order.
void DesktopIntegration::createTrayMenu()
{
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    startAction_ =
        trayMenu_->addAction(QStringLiteral("&Start"), this, &DesktopIntegration::startRequested);
    trayMenu_->addAction(QStringLiteral("&Open"), this, &DesktopIntegration::openRequested);
    stopAction_ =
        trayMenu_->addAction(QStringLiteral("Sto&p"), this, &DesktopIntegration::stopRequested);
    trayMenu_->addSeparator();
    trayMenu_->addAction(QStringLiteral("Open log"), this, &DesktopIntegration::openLogFolder);
    startAtLoginAction_ = trayMenu_->addAction(QStringLiteral("Start at login"));
    startAtLoginAction_->setCheckable(true);
    connect(startAtLoginAction_, &QAction::triggered, this,
            &DesktopIntegration::onStartAtLoginChosen);
    trayMenu_->addAction(QStringLiteral("Exit"), this, &DesktopIntegration::exitRequested);
    // The entry may have been removed or added behind the panel's back: ask each time.
    connect(trayMenu_.get(), &QMenu::aboutToShow, this,
            [this] { startAtLoginAction_->setChecked(isStartAtLoginEnabled()); });
}

void DesktopIntegration::follow(BotSupervisor& supervisor, MainWindow& window)
{
    logFolder_ = supervisor.logFolder();
    connect(this, &DesktopIntegration::startRequested, &supervisor, &BotSupervisor::start);
    connect(this, &DesktopIntegration::stopRequested, &supervisor, &BotSupervisor::stop);
    // A click on the icon or Open carries no activation token: Qt asks the compositor for one
    // only from a window of its own that has the focus.
    connect(this, &DesktopIntegration::openRequested, &window,
            [&window] { window.showAndRaise(); });
    connect(this, &DesktopIntegration::exitRequested, &window, &MainWindow::exitProgram);
    connect(&window, &MainWindow::programEnded, this, &DesktopIntegration::removeIcon);
    window.setTrayCheck([this] { return trayAvailable(); });

    connect(&supervisor, &BotSupervisor::displayChanged, this, &DesktopIntegration::render);
    connect(&supervisor, &BotSupervisor::noticeRequested, notices_, &Notices::tell);
    connect(&supervisor, &BotSupervisor::stateNoticeDone, notices_,
            &Notices::dismissStateNotice);
    connect(&supervisor, &BotSupervisor::readyAfterPairing, notices_,
            [this, &window](const QString& phone) {
                const QString ready = text::BotReadyNoticePrefix + phone;
                // After a session that ended, the pairing is the good news of that notice.
                if (notices_->stateNoticeShown()) {
                    notices_->tell(ready, NoticeLevel::Information, NoticeTopic::Recovery);
                    return;
                }
                // Someone looking at the window sees the ready look; only an unseen one needs
                // telling.
                if (!window.isVisible() || window.isMinimized())
                    notices_->tell(ready, NoticeLevel::Information);
            });
    render(supervisor.display());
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
    if (logFolder_.isEmpty())
        return;
    // The folder exists from the first line logged; made here too, so there is always
    // something to open.
    QDir().mkpath(logFolder_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(logFolder_));
}

void DesktopIntegration::render(const PanelDisplay& display)
{
    startAction_->setEnabled(display.startAvailable);
    stopAction_->setEnabled(display.stopAvailable);
    trayIcon_->setImage(trayImages_.at(static_cast<size_t>(display.trayImage)));
    trayIcon_->setToolTip(display.shownToolTip());
}

bool DesktopIntegration::trayAvailable() const
{
    return trayIcon_->inNotificationArea();
}

void DesktopIntegration::whenTrayKnown(std::function<void()> then)
{
    if (trayIcon_->isSettled()) {
        then();
        return;
    }
    connect(trayIcon_, &TrayIcon::settled, this, std::move(then), Qt::SingleShotConnection);
}

void DesktopIntegration::removeIcon()
{
    // The program ends: a notice about its bot would outlive what it tells of.
    notices_->dismissStateNotice();
    trayIcon_->remove();
}

QMenu* DesktopIntegration::trayMenu() const
{
    return trayMenu_.get();
}

} // namespace quillon
