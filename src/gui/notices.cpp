#include "gui/notices.h"

#include "gui/desktop_notification.h"
#include "gui/tray_icon.h"

#include <QLoggingCategory>

namespace quillon {
namespace {

Q_LOGGING_CATEGORY(lcNotices, "quillon.notice")

// The notice about the bot's state stays until the panel or the user closes it: the panel
// knows when what it tells is over, the desktop does not.
constexpr qint32 UntilClosed = 0;

} // namespace

Notices::Notices(TrayIcon& tray, DesktopNotification& desktop,
                 std::chrono::milliseconds goodNewsSettle, QObject* parent)
    : QObject(parent), tray_(tray), desktop_(desktop), slot_(goodNewsSettle)
{
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &Notices::settle);
    // A server the bus names but that cannot start (an autolaunched bus whose daemon fails)
    // refuses: the balloon is the way left.
    connect(&desktop_, &DesktopNotification::refused, this,
            [this](const QString& text, NoticeLevel) {
                if (tray_.showMessage(text))
                    emit told(text, Route::TrayIcon);
            });
    connect(&desktop_, &DesktopNotification::closed, this, [this](quint32 id) {
        if (id == 0 || id != stateNoticeId_)
            return;
        stateNoticeId_ = 0;
        settleTimer_.stop();
        slot_.closed();
    });
}

void Notices::tell(const QString& text, NoticeLevel level, NoticeTopic topic)
{
    // The panel's own words (never a message the user sends). The log has its line for what
    // happened already: the notice's own is there only for debugging, or when nothing could
    // show it (see show()).
    qCDebug(lcNotices).noquote() << text;
    switch (topic) {
    case NoticeTopic::Event:
        show(text, level, routeNow());
        return;
    case NoticeTopic::Problem:
        settleTimer_.stop();
        showStateNotice(text, level, slot_.problem() == NoticeSlot::Action::Update);
        return;
    case NoticeTopic::Recovery:
        if (slot_.recovery() != NoticeSlot::Action::Update)
            return; // the user put the problem away: the good news is the log's
        showStateNotice(text, level, true);
        if (const auto due = slot_.settleDue())
            settleTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(
                *due - std::chrono::steady_clock::now()));
        return;
    }
}

void Notices::dismissStateNotice()
{
    settleTimer_.stop();
    if (slot_.dismiss() == NoticeSlot::Action::Close)
        closeStateNotice();
}

bool Notices::stateNoticeShown() const
{
    return slot_.onScreen();
}

Notices::Route Notices::routeNow() const
{
    // The server first: a tray's balloon reaches it too on a StatusNotifierItem desktop, but
    // with a low urgency GNOME shows as a dot only, and without the program's launcher.
    if (desktop_.serverRuns())
        return Route::Desktop;
    if (tray_.inNotificationArea())
        return Route::TrayIcon;
    return Route::Log;
}

void Notices::show(const QString& text, NoticeLevel level, Route route)
{
    if (route == Route::Desktop)
        desktop_.send(text, level);
    else if (route == Route::TrayIcon && !tray_.showMessage(text))
        route = Route::Log;
    // Nothing could show it: the log keeps what the user would have read.
    if (route == Route::Log) {
        if (level == NoticeLevel::Warning)
            qCWarning(lcNotices).noquote() << text;
        else
            qCInfo(lcNotices).noquote() << text;
    }
    emit told(text, route);
}

void Notices::showStateNotice(const QString& text, NoticeLevel level, bool update)
{
    const Route route = routeNow();
    // A balloon replaces the one before it by itself.
    if (route != Route::Desktop) {
        show(text, level, route);
        return;
    }
    emit told(text, route);
    if (stateNoticeAsked_) {
        waiting_ = Waiting{text, level, update};
        return;
    }
    stateNoticeAsked_ = true;
    desktop_.send(text, level, update ? stateNoticeId_ : 0, UntilClosed,
                  [this](quint32 id) { onStateNoticeShown(id); });
}

void Notices::onStateNoticeShown(quint32 id)
{
    stateNoticeAsked_ = false;
    stateNoticeId_ = id;
    if (closeWhenShown_) {
        closeWhenShown_ = false;
        desktop_.close(stateNoticeId_);
        stateNoticeId_ = 0;
        // An update meant for the notice just closed is over with it; a new problem is not.
        if (waiting_ && waiting_->update)
            waiting_.reset();
    }
    if (!waiting_)
        return;
    const Waiting next = *waiting_;
    waiting_.reset();
    stateNoticeAsked_ = true;
    desktop_.send(next.text, next.level, next.update ? stateNoticeId_ : 0, UntilClosed,
                  [this](quint32 shown) { onStateNoticeShown(shown); });
}

void Notices::closeStateNotice()
{
    if (stateNoticeAsked_) {
        closeWhenShown_ = true;
        return;
    }
    desktop_.close(stateNoticeId_);
    stateNoticeId_ = 0;
}

void Notices::settle()
{
    if (slot_.settle() == NoticeSlot::Action::Close) {
        closeStateNotice();
        return;
    }
    // Woken a little early: once more when it is due.
    if (const auto due = slot_.settleDue())
        settleTimer_.start(std::max(std::chrono::milliseconds(1),
                                    std::chrono::ceil<std::chrono::milliseconds>(
                                        *due - std::chrono::steady_clock::now())));
}

} // namespace quillon
