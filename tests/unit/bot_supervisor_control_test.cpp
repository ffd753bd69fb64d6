// Stop and Remove Session on the files alone: no bot runs, nothing is started. Start, Stop and
// the autostart with the real stand-in bot are in integration/bot_supervisor_start_stop_test.cpp.
#include "box_recorder.h"
#include "supervisor_in_folder.h"
#include "wait_until.h"

#include "core/bot_supervisor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace quillon {
namespace {

// Drives stop() and removeSession() and then looks at two things: which files are left in the
// folder, and what the panel would show or say in a box. Each test first writes the files a bot
// would have left, calls the supervisor, and checks the result. The supervisor, its folder and the
// recorded boxes and display come from the base fixture. Session removal ends some time after the
// call, so tests go through removeSessionAndWait() before they look at the disk.
class BotSupervisorControl : public test::SupervisorInFolder
{
protected:
    // Remove Session deletes in the background: Start is unavailable until it has finished.
    void removeSessionAndWait()
    {
        supervisor.removeSession();
        // Checked with no wait in between, so Start has to be withdrawn inside removeSession()
        // itself.
        EXPECT_FALSE(supervisor.display().startAvailable) << "Start while the session is deleted";
        ASSERT_TRUE(test::waitUntil([&] { return supervisor.display().startAvailable; }));
    }
};

TEST_F(BotSupervisorControl, StopWithNothingRunningAndTwiceGivesTheSameLook)
{
    folder.write(QStringLiteral("qr.txt"), "code");
    folder.write(QStringLiteral("ws.txt"), "");
    folder.write(QStringLiteral("start.txt"), "");
    supervisor.stop();
    expectStoppedLook();
    EXPECT_FALSE(folder.exists(QStringLiteral("qr.txt")));
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_TRUE(folder.exists(QStringLiteral("start.txt"))) << "Stop leaves the start marker";
    // This time both files are already gone; that must bring neither a box nor another look.
    supervisor.stop();
    expectStoppedLook();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(BotSupervisorControl, RemoveSessionDeletesBothFoldersWhateverStandsInTheWay)
{
    struct Case
    {
        const char* name;
        bool withCache;
    } cases[] = {{"both folders", true}, {"the cache folder missing", false}};
    // Both rounds share one supervisor and folder, so the second has no cache folder only because
    // the first round's removal took it away.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(QStringLiteral(".wwebjs_auth/session/Default/state.json"), "{}");
        const QString readOnly = folder.file(QStringLiteral(".wwebjs_auth/session/locked.bin"));
        folder.write(QStringLiteral(".wwebjs_auth/session/locked.bin"), "x");
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        // A file held open by someone, as the bot's browser does.
        const int held = ::open(QFile::encodeName(readOnly).constData(), O_RDONLY);
        if (c.withCache)
            folder.write(QStringLiteral(".wwebjs_cache/v1/index"), "cache");

        removeSessionAndWait();

        EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_auth")));
        EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_cache")));
        ::close(held);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(display.last.status, QStringLiteral("Status: Stopped"))
        << "Remove Session changes nothing the panel shows but Start's availability";
}

TEST_F(BotSupervisorControl, RemoveSessionNeverFollowsALinkOutOfTheFolder)
{
    QTemporaryDir outside;
    QFile keep(outside.path() + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    QDir().mkpath(folder.file(QStringLiteral(".wwebjs_cache")));
    QFile::link(outside.path(), folder.file(QStringLiteral(".wwebjs_cache/link")));
    QFile::link(outside.path(), folder.file(QStringLiteral(".wwebjs_auth")));
    removeSessionAndWait();
    // Asks about the link itself: Qt's existence check follows links, so a dangling link would
    // pass for a deleted one.
    EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral(".wwebjs_auth"))).isSymLink());
    EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_cache")));
    // The links stand in two places, as .wwebjs_auth itself and inside .wwebjs_cache; following
    // either would delete this file.
    EXPECT_TRUE(keep.exists());
}

} // namespace
} // namespace quillon
