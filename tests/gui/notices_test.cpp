// Where a notice goes and what it carries: to the desktop's notification server wherever one
// runs, with the urgency the desktop shows it by (critical for a warning), the program's icon and
// its launcher; else to the tray's balloon; else only to the log. The server here is a stand-in
// on a private bus of the test's own.
#include "wait_until.h"

#include "base/program_info.h"
#include "gui/desktop_notification.h"
#include "gui/notices.h"
#include "gui/pictures/pictures.h"
#include "gui/tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillon {
namespace {

using test::waitUntil;

// A bus of its own, with nothing activatable on it: whatever notification daemon this machine
// has installed cannot answer in the stand-in's place.
class PrivateBus final
{
public:
    PrivateBus()
    {
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:dir=%1</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\"/>\n"
                                  "    <allow receive_sender=\"*\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(folder_.path())
                       .toUtf8());
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted() && waitUntil([&] { return daemon_.canReadLine(); }))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

struct Notice
{
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
    int expireMs = -1;
    uint id = 0;
    bool onScreen = true;
};

// The desktop's notification server, as far as the panel sees it: it takes each Notify, updates
// the notice a Notify replaces, and closes one when asked or when the user does.
class StandInServer final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit StandInServer(const QString& address)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("stand-in-server")))
    {
    }
    ~StandInServer() override
    {
        // Unhooked before the connection closes: Qt D-Bus would touch this object again when
        // the connection is deleted, after it has gone.
        connection_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-server"));
    }
    bool start()
    {
        return connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots |
                                              QDBusConnection::ExportAllSignals) &&
               connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Every notice as it stands now, in the order they were first shown.
    std::vector<Notice> notices;
    int updates = 0;
    int closeCalls = 0;
    // The user closes a notice (reason 2: dismissed).
    void dismiss(uint id) { takeOff(id, 2); }
    std::vector<Notice> onScreen() const
    {
        std::vector<Notice> shown;
        for (const Notice& n : notices)
            if (n.onScreen)
                shown.push_back(n);
        return shown;
    }
    // Answers every Notify with this error when set: ServiceUnknown as the bus does when the
    // server it names cannot start, another as a server that had the notice and failed.
    std::optional<QDBusError::ErrorType> refusal;
    int calls = 0;

public slots:
    uint Notify(const QString& appName, uint replaces, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList&,
                const QVariantMap& hints, int expireMs)
    {
        ++calls;
        if (refusal) {
            sendErrorReply(*refusal, QStringLiteral("refused"));
            return 0;
        }
        if (Notice* shown = find(replaces); shown && shown->onScreen) {
            ++updates;
            *shown = {appName, appIcon, summary, body, hints, expireMs, replaces, true};
            return replaces;
        }
        // A notice that is gone is shown afresh, as servers do, under a new id.
        notices.push_back({appName, appIcon, summary, body, hints, expireMs,
                           uint(notices.size() + 1), true});
        return notices.back().id;
    }
    void CloseNotification(uint id)
    {
        ++closeCalls;
        takeOff(id, 3);
    }

signals:
    void NotificationClosed(uint id, uint reason);

private:
    Notice* find(uint id)
    {
        return id == 0 || id > notices.size() ? nullptr : &notices[id - 1];
    }
    void takeOff(uint id, uint reason)
    {
        if (Notice* shown = find(id); shown && shown->onScreen) {
            shown->onScreen = false;
            emit NotificationClosed(id, reason);
        }
    }

    QDBusConnection connection_;
};

struct RouteCase
{
    const char* name;
    bool serverRuns;
    NoticeLevel level;
    Notices::Route route;
    int urgency; // the hint the server gets; unused when it gets nothing
};

void PrintTo(const RouteCase& c, std::ostream* out)
{
    *out << c.name;
}

class NoticeRoute : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P(NoticeRoute, GoesToTheServerWithItsUrgencyElseTheTrayElseTheLog)
{
    const RouteCase& c = GetParam();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no private bus";
    StandInServer server(bus.address());
    if (c.serverRuns) {
        ASSERT_TRUE(server.start());
    }
    TrayIcon tray(offlinePicture(), QStringLiteral("Bot offline"));
    DesktopNotification desktop(bus.address());
    Notices notices(tray, desktop);
    QSignalSpy told(&notices, &Notices::told);
    if (c.serverRuns) {
        ASSERT_TRUE(waitUntil([&] { return desktop.serverRuns(); })) << "the server is not seen";
    }

    notices.tell(QStringLiteral("The bot stopped unexpectedly (exit code 3)"), c.level);

    ASSERT_EQ(told.count(), 1);
    // Offscreen no notification area ever holds the icon (a tray is not faked here): without a
    // server the balloon is out, and only the log has the notice.
    const Notices::Route expected =
        c.route == Notices::Route::TrayIcon && !tray.inNotificationArea() ? Notices::Route::Log
                                                                          : c.route;
    EXPECT_EQ(told.at(0).at(1).value<Notices::Route>(), expected);
    if (!c.serverRuns)
        return;
    ASSERT_TRUE(waitUntil([&] { return !server.notices.empty(); }));
    ASSERT_EQ(server.notices.size(), 1u);
    const Notice& got = server.notices.front();
    const QString application = QString::fromLatin1(ApplicationId);
    EXPECT_EQ(got.summary, QStringLiteral("Orvanta Quillon Control"));
    EXPECT_EQ(got.body, QStringLiteral("The bot stopped unexpectedly (exit code 3)"));
    EXPECT_EQ(got.appIcon, application) << "the icon, by its name in the icon theme";
    EXPECT_EQ(got.hints.value(QStringLiteral("desktop-entry")).toString(), application);
    ASSERT_TRUE(got.hints.contains(QStringLiteral("urgency")));
    EXPECT_EQ(got.hints.value(QStringLiteral("urgency")).toInt(), c.urgency);
    // The picture itself, for a desktop whose icon theme lacks the program's icon: a
    // (width, height, rowstride, alpha, bits, channels, bytes) struct that holds every row.
    ASSERT_TRUE(got.hints.contains(QStringLiteral("image-data")));
    const auto picture = got.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    int width = 0, height = 0, rowStride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray bytes;
    picture.beginStructure();
    picture >> width >> height >> rowStride >> alpha >> bits >> channels >> bytes;
    picture.endStructure();
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, alpha ? 4 : 3);
    EXPECT_GE(rowStride, width * channels);
    EXPECT_EQ(bytes.size(), qsizetype(rowStride) * height);
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, NoticeRoute,
    ::testing::Values(RouteCase{"information_to_the_server_as_normal", true,
                                NoticeLevel::Information, Notices::Route::Desktop, 1},
                      RouteCase{"warning_to_the_server_as_critical", true, NoticeLevel::Warning,
                                Notices::Route::Desktop, 2},
                      RouteCase{"no_server_the_tray_or_the_log", false, NoticeLevel::Warning,
                                Notices::Route::TrayIcon, 0}),
    [](const ::testing::TestParamInfo<RouteCase>& row) { return std::string(row.param.name); });

TEST(NoticeRoute, AServerThatComesLaterIsUsedFromThenOn)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no private bus";
    TrayIcon tray(offlinePicture(), QStringLiteral("Bot offline"));
    DesktopNotification desktop(bus.address());
    Notices notices(tray, desktop);
    QSignalSpy told(&notices, &Notices::told);
    notices.tell(QStringLiteral("first"), NoticeLevel::Information);
    EXPECT_NE(told.at(0).at(1).value<Notices::Route>(), Notices::Route::Desktop);

    StandInServer server(bus.address());
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return desktop.serverRuns(); }));
    notices.tell(QStringLiteral("second"), NoticeLevel::Information);
    EXPECT_EQ(told.at(1).at(1).value<Notices::Route>(), Notices::Route::Desktop);
    ASSERT_TRUE(waitUntil([&] { return !server.notices.empty(); }));
    EXPECT_EQ(server.notices.front().body, QStringLiteral("second"));
}

TEST(NoticeRoute, ANoticeNoServerGotIsHandedBackOneAServerFailedIsNot)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no private bus";
    StandInServer server(bus.address());
    server.refusal = QDBusError::ServiceUnknown;
    ASSERT_TRUE(server.start());
    TrayIcon tray(offlinePicture(), QStringLiteral("Bot offline"));
    DesktopNotification desktop(bus.address());
    Notices notices(tray, desktop);
    QSignalSpy refused(&desktop, &DesktopNotification::refused);
    QSignalSpy told(&notices, &Notices::told);
    ASSERT_TRUE(waitUntil([&] { return desktop.serverRuns(); }));

    notices.tell(QStringLiteral("The bot does not answer"), NoticeLevel::Warning);

    // Handed back for the tray's balloon, which takes it where a notification area holds the
    // icon (never offscreen).
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("The bot does not answer"));
    EXPECT_EQ(refused.at(0).at(1).value<NoticeLevel>(), NoticeLevel::Warning);
    EXPECT_EQ(told.count(), tray.inNotificationArea() ? 2 : 1);

    // A server that had the notice and failed may have shown it: it is not sent again.
    server.refusal = QDBusError::Failed;
    notices.tell(QStringLiteral("The bot stopped unexpectedly"), NoticeLevel::Warning);
    ASSERT_TRUE(waitUntil([&] { return server.calls == 2; }));
    EXPECT_FALSE(waitUntil([&] { return refused.count() > 1; }, 1000));
    EXPECT_EQ(refused.count(), 1);
}

// The notices about the bot's state, on a server that honours replaces_id and closes.
class StateNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "no private bus";
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(waitUntil([&] { return desktop.serverRuns(); })) << "the server is not seen";
    }
    // Tells `text` and waits until the server has had it.
    void tellAndWait(const QString& text, NoticeLevel level, NoticeTopic topic)
    {
        const int before = server.calls;
        notices.tell(text, level, topic);
        ASSERT_TRUE(waitUntil([&] { return server.calls > before; })) << "not sent: " << text.toStdString();
    }

    static constexpr std::chrono::milliseconds Settle{1000};
    PrivateBus bus;
    StandInServer server{bus.address()};
    TrayIcon tray{offlinePicture(), QStringLiteral("Bot offline")};
    DesktopNotification desktop{bus.address()};
    Notices notices{tray, desktop, Settle};
};

TEST_F(StateNotice, AFlappingBotIsOneNoticeUpdatedInPlaceThenClosedOnceTheGoodNewsHolds)
{
    const QString down = QStringLiteral("The bot has not answered for 20 s; restarting it");
    const QString up = QStringLiteral("The bot answers again");
    for (int round = 0; round < 6; ++round) {
        tellAndWait(down, NoticeLevel::Information, NoticeTopic::Problem);
        // The good news goes out before the server's id for the notice may be back.
        notices.tell(up, NoticeLevel::Information, NoticeTopic::Recovery);
    }
    // Something that happened meanwhile is a notice of its own, gone by itself.
    tellAndWait(QStringLiteral("The session was forgotten"), NoticeLevel::Information,
                NoticeTopic::Event);

    ASSERT_TRUE(waitUntil([&] {
        return server.notices.size() == 2 && server.notices.front().body == up;
    })) << "the state notice did not end on the good news";
    EXPECT_GE(server.updates, 5) << "each turn updates the one notice in place";
    const Notice& state = server.notices.front();
    EXPECT_EQ(state.expireMs, 0) << "the panel closes it, not the desktop's timeout";
    EXPECT_EQ(server.notices.back().expireMs, DesktopNotification::DefaultExpireMs);

    // The good news holds: the notice goes.
    ASSERT_TRUE(waitUntil([&] { return !server.notices.front().onScreen; }));
    EXPECT_EQ(server.closeCalls, 1);
    EXPECT_FALSE(notices.stateNoticeShown());

    // The next incident is a new notice.
    tellAndWait(down, NoticeLevel::Warning, NoticeTopic::Problem);
    ASSERT_TRUE(waitUntil([&] { return server.notices.size() == 3; }));
    EXPECT_TRUE(server.notices.back().onScreen);
    EXPECT_EQ(server.notices.back().hints.value(QStringLiteral("urgency")).toInt(), 2);
}

TEST_F(StateNotice, WhatTheUserPutAwayStaysAwayUntilTheNextProblem)
{
    const QString down = QStringLiteral("The bot stopped unexpectedly (exit code 3)");
    tellAndWait(down, NoticeLevel::Warning, NoticeTopic::Problem);
    ASSERT_TRUE(waitUntil([&] { return notices.stateNoticeShown() && server.notices.size() == 1; }));
    server.dismiss(1);
    ASSERT_TRUE(waitUntil([&] { return !notices.stateNoticeShown(); }));

    // The good news is the log's: nothing comes back on screen.
    const int calls = server.calls;
    notices.tell(QStringLiteral("The bot was started again and is ready"),
                 NoticeLevel::Information, NoticeTopic::Recovery);
    EXPECT_FALSE(waitUntil([&] { return server.calls > calls; }, 500));

    // A new problem shows a new notice; the user pressing Start puts it away.
    tellAndWait(down, NoticeLevel::Warning, NoticeTopic::Problem);
    ASSERT_TRUE(waitUntil([&] { return server.onScreen().size() == 1; }));
    notices.dismissStateNotice();
    ASSERT_TRUE(waitUntil([&] { return server.onScreen().empty(); }));
    EXPECT_EQ(server.closeCalls, 1);
    EXPECT_EQ(server.notices.size(), 2u);

    // Put away while its Notify and an update are still on their way: the update is over too.
    notices.tell(down, NoticeLevel::Warning, NoticeTopic::Problem);
    notices.tell(QStringLiteral("The bot answers again"), NoticeLevel::Information,
                 NoticeTopic::Recovery);
    notices.dismissStateNotice();
    ASSERT_TRUE(waitUntil([&] { return server.closeCalls == 2; }));
    EXPECT_FALSE(waitUntil([&] { return server.notices.size() > 3; }, 500))
        << "the update came back as a notice of its own";
    EXPECT_TRUE(server.onScreen().empty());
}

} // namespace
} // namespace quillon

#include "notices_test.moc"
