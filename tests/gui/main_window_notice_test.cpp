// The notices of the panel: the bot's death always, the session ready after a pairing only when
// the user cannot see the window; and where they go with neither a notification area nor a
// session bus (as here): to the log.
#include "box_recorder.h"
#include "gui_fixtures.h"
#include "installed_bot.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "client/http_transfer.h"
#include "gui/notices.h"
#include "gui/tray_icon.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::LoadedWindow;
using test::TempAppFolder;
using test::waitUntil;

struct Knob
{
    const char* name;
    const char* value;
};

class MainWindowNotice : public ::testing::Test
{
protected:
    explicit MainWindowNotice(std::initializer_list<Knob> knobs = {{"BOTSIM_PAIR_AFTER", "3"},
                                                                   {"BOTSIM_QR_ROTATE", "0"}})
        : knobs_(knobs)
    {
        for (const Knob& knob : knobs_)
            qputenv(knob.name, knob.value);
        installBot(folder);
    }
    ~MainWindowNotice() override
    {
        panel.supervisor.stop();
        for (const Knob& knob : knobs_)
            qunsetenv(knob.name);
    }

    TrayIcon& tray() { return *panel.desktop.findChild<TrayIcon*>(QStringLiteral("trayIcon")); }
    bool online() { return panel.supervisor.display().trayImage == TrayImage::Ready; }

    std::vector<Knob> knobs_;
    TempAppFolder folder;
    BoxRecorder boxes;
    LoadedWindow panel{folder};
    Notices& notices() { return *panel.desktop.findChild<Notices*>(QStringLiteral("notices")); }
    QSignalSpy shown{&notices(), &Notices::told};
};

TEST_F(MainWindowNotice, ReadyAfterAPairingIsToldOnlyWhileTheWindowIsHidden)
{
    qputenv("BOTSIM_PAIR_AFTER", "never");
    panel.supervisor.start();
    // The pairing code brings the window up (again at each tick while it waits); the user puts
    // it away and scans at once, before the next tick.
    ASSERT_TRUE(waitUntil([&] { return panel.window.isVisible(); }));
    panel.window.hide();
    const TransferResult scan = httpPostJson(QStringLiteral("http://127.0.0.1:3033/sim/scan"), {});
    ASSERT_TRUE(std::holds_alternative<TransferReply>(scan)) << "the stand-in bot refused the scan";
    ASSERT_TRUE(waitUntil([&] { return online(); }, 40000));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("Bot ready: 919800000001"));
}

TEST_F(MainWindowNotice, ReadyAfterAPairingIsNotToldToAUserWhoSeesIt)
{
    panel.supervisor.start();
    ASSERT_TRUE(waitUntil([&] { return online(); }, 40000));
    EXPECT_TRUE(panel.window.isVisible());
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(shown.count(), 0);
}

TEST_F(MainWindowNotice, TheBotsDeathIsToldWhateverTheWindowShows)
{
    panel.supervisor.start();
    ASSERT_TRUE(waitUntil([&] { return online(); }, 40000));
    ::kill(static_cast<pid_t>(panel.supervisor.botPid()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return shown.count() > 0; }));
    EXPECT_TRUE(
        shown.at(0).at(0).toString().startsWith(QLatin1String("The bot stopped unexpectedly")));
    EXPECT_EQ(shown.at(0).at(1).value<Notices::Route>(), Notices::Route::Log)
        << "with no notification area and no session bus, only the log can have it";
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Bot offline"));
}

} // namespace
} // namespace quillon
