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
};

// The desktop's notification server, as far as the panel sees it: it takes each Notify.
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
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-server"));
    }
    bool start()
    {
        return connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots) &&
               connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    std::vector<Notice> notices;
    // Answers every Notify with this error when set: ServiceUnknown as the bus does when the
    // server it names cannot start, another as a server that had the notice and failed.
    std::optional<QDBusError::ErrorType> refusal;
    int calls = 0;

public slots:
    uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int)
    {
        ++calls;
        if (refusal) {
            sendErrorReply(*refusal, QStringLiteral("refused"));
            return 0;
        }
        notices.push_back({appName, appIcon, summary, body, hints});
        return uint(notices.size());
    }

private:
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

} // namespace
} // namespace quillon

#include "notices_test.moc"
