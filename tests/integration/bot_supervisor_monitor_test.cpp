// The monitor: what each round of the tick shows for the bot's marker files, the count and its
// timeline, the message counter, and a bot whose service hangs, which must hold up nothing.
#include "box_recorder.h"
#include "display_recorder.h"
#include "loopback_server.h"
#include "qt_printers.h"
#include "scripted_loopback_server.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "core/bot_supervisor.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::DisplayRecorder;
using test::LoopbackServer;
using test::RefusingLoopbackPort;
using test::supervisorOptions;
using test::TempAppFolder;
using test::waitUntil;

// The tick hands the request for the phone off; its answer comes through the event loop.
bool phoneAnswered(const BotSupervisor& supervisor)
{
    // True at once when no request is out, so it may follow any tick. It tells that the request is
    // over, not that it succeeded.
    return waitUntil([&] { return !supervisor.phoneRequestInFlight(); });
}

const QString QrMarker = QStringLiteral("qr.txt");
const QString ReadyMarker = QStringLiteral("ws.txt");
const QString StartMarker = QStringLiteral("start.txt");
const QString Counter = QStringLiteral("log/message-counter.txt");

TEST(BotSupervisorPoll, EachSetOfMarkersGivesItsDisplay)
{
    const QByteArray code = "2@abc,def==,ghi\n";
    struct Case
    {
        const char* name;
        QStringList markers;
        QString startLine;
        QString status;
        StatusColour colour;
        bool qrShown;
        bool windowShown;
        QString toolTip;
        TrayImage image;
        QStringList left; // markers still there after the poll
        // Requests the server has seen after the first tick; a value other than 0 also switches on
        // the second tick at the end of the loop.
        size_t phoneRequests;
    } cases[] = {
        {"none",
         {},
         QStringLiteral(" 0"),
         QStringLiteral("? Waiting for Session..."),
         StatusColour::Red,
         false,
         false,
         QStringLiteral("WhatsApp Massage System"),
         TrayImage::Offline,
         {},
         0},
        {"qr",
         {QrMarker},
         QStringLiteral(" 0"),
         QStringLiteral("? Waiting for Session..."),
         StatusColour::Red,
         true,
         true,
         QStringLiteral("QR Pl. Scan"),
         TrayImage::Offline,
         {QrMarker},
         0},
        {"qr and ws",
         {QrMarker, ReadyMarker},
         QStringLiteral(" 0"),
         QStringLiteral("? BOT READY (GREEN)"),
         StatusColour::Blue,
         false,
         true,
         QStringLiteral("QR Pl. Scan"),
         TrayImage::Offline,
         {ReadyMarker},
         0},
        {"ws",
         {ReadyMarker},
         QStringLiteral(" 0"),
         QStringLiteral("? BOT READY (GREEN)"),
         StatusColour::Blue,
         false,
         false,
         QStringLiteral("WhatsApp Massage System"),
         TrayImage::Offline,
         {ReadyMarker},
         0},
        {"ws and start",
         {ReadyMarker, StartMarker},
         QStringLiteral(" 0start.txt"),
         QStringLiteral("? BOT READY (GREEN)"),
         StatusColour::Blue,
         false,
         false,
         QStringLiteral("Bot Ready online"),
         TrayImage::Ready,
         {ReadyMarker},
         1},
        {"start alone",
         {StartMarker},
         QStringLiteral(" 0start.txt"),
         QStringLiteral("? Waiting for Session..."),
         StatusColour::Red,
         false,
         false,
         QStringLiteral("WhatsApp Massage System"),
         TrayImage::Offline,
         {StartMarker},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // The reply is set up for every row, so a count of 0 requests means that the supervisor
        // did not ask, not that it asked in vain.
        server.reply("/phone", 200, "{\"phone\":\"919800000001\"}");
        TempAppFolder folder;
        BoxRecorder boxes;
        BotSupervisor supervisor(supervisorOptions(folder, server.url()));
        const DisplayRecorder display(supervisor);
        QSignalSpy windowShowRequested(&supervisor, &BotSupervisor::windowShowRequested);
        for (const QString& marker : c.markers)
            folder.write(marker, marker == QrMarker ? code : QByteArray());

        supervisor.tick();
        // The online look is set when the phone's answer arrives and not within the tick, so the
        // event loop has to run before the display is checked.
        ASSERT_TRUE(phoneAnswered(supervisor));

        const PanelDisplay& shown = display.last;
        EXPECT_EQ(shown.startLine, c.startLine);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.statusColour, c.colour);
        EXPECT_EQ(shown.qrCodeVisible, c.qrShown);
        if (c.markers.contains(QrMarker)) {
            EXPECT_EQ(shown.qrCode, code) << "the exact bytes, line break kept";
        }
        EXPECT_EQ(windowShowRequested.count(), c.windowShown ? 1 : 0);
        EXPECT_EQ(shown.trayToolTip, c.toolTip);
        EXPECT_EQ(shown.trayImage, c.image);
        for (const QString& marker : {QrMarker, ReadyMarker, StartMarker})
            EXPECT_EQ(folder.exists(marker), c.left.contains(marker)) << marker.toStdString();
        EXPECT_EQ(server.requests().size(), c.phoneRequests);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(shown.tickCount, QStringLiteral("1"));
        // Only the row with both ws.txt and start.txt gets here. Its online step has taken
        // start.txt away, so the second round has no cause to ask again.
        if (c.phoneRequests) {
            EXPECT_EQ(shown.phoneLine, QStringLiteral("phone:919800000001"));
            EXPECT_FALSE(shown.startLineVisible);
            supervisor.tick();
            ASSERT_TRUE(phoneAnswered(supervisor));
            EXPECT_EQ(server.requests().size(), c.phoneRequests) << "the online step runs once";
        }
    }
}

TEST(BotSupervisorPoll, AMarkerThatIsAFolderCountsAsAbsent)
{
    LoopbackServer server;
    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor(supervisorOptions(folder, server.url()));
    const DisplayRecorder display(supervisor);
    QSignalSpy windowShowRequested(&supervisor, &BotSupervisor::windowShowRequested);
    // Folders under the marker names: that the path exists is not enough, it has to be a file.
    QDir().mkpath(folder.file(QrMarker));
    QDir().mkpath(folder.file(ReadyMarker));
    supervisor.tick();
    EXPECT_EQ(display.last.status, QStringLiteral("? Waiting for Session..."));
    EXPECT_FALSE(display.last.qrCodeVisible);
    EXPECT_EQ(windowShowRequested.count(), 0);
    EXPECT_TRUE(folder.exists(QrMarker)) << "a folder named like a marker stays";

    // An empty code is an empty payload, shown as a blank square.
    QDir(folder.file(QrMarker)).removeRecursively();
    // Possible only now that the folder is gone, as the two cannot share a name. This is the first
    // round in which the code counts, hence the single request for the window below.
    folder.write(QrMarker, "");
    supervisor.tick();
    EXPECT_TRUE(display.last.qrCodeVisible);
    EXPECT_TRUE(display.last.qrCode.isEmpty());
    EXPECT_EQ(windowShowRequested.count(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The bot has not answered yet: the online step's box, and the online look waits for an answer
// (the failed request counts as the first failed check of the service).
TEST(BotSupervisorPoll, AFailedPhoneRequestShowsOneBoxAndTheOnlineLookWaitsForAnAnswer)
{
    RefusingLoopbackPort closed;
    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor(supervisorOptions(folder, closed.url()));
    const DisplayRecorder display(supervisor);
    folder.write(QrMarker, "code");
    folder.write(ReadyMarker, "");
    folder.write(StartMarker, "");
    std::optional<PanelDisplay> underTheBox;
    // Starts with the value the check below rejects, so that check passes only if the callback has
    // looked and found the marker gone.
    bool qrMarkerUnderTheBox = true;
    // Called while the box is up, it copies the display of that moment. By the time the test makes
    // its checks, `display.last` has moved on to the look after the box.
    boxes.whileShown = [&] {
        underTheBox = display.last;
        qrMarkerUnderTheBox = folder.exists(QrMarker);
    };

    supervisor.tick();
    ASSERT_TRUE(phoneAnswered(supervisor));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Taken from Boost and not written as a number because the code differs between systems. On
    // Linux it is 111, and the box text then begins with a space, 111 and a CRLF.
    const int refused = boost::asio::error::connection_refused;
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral(" %1\r\n").arg(refused)))
        << boxes.boxes[0].text.toStdString();
    // The ready look is drawn and the code gone before the box; the online look comes after.
    ASSERT_TRUE(underTheBox);
    EXPECT_EQ(underTheBox->status, QStringLiteral("? BOT READY (GREEN)"));
    EXPECT_EQ(underTheBox->statusColour, StatusColour::Blue);
    EXPECT_FALSE(underTheBox->qrCodeVisible);
    EXPECT_FALSE(qrMarkerUnderTheBox);
    EXPECT_EQ(underTheBox->trayImage, TrayImage::Offline);
    EXPECT_TRUE(underTheBox->startLineVisible);

    // The failure ends the online step all the same: the start line is hidden and start.txt
    // removed. The tray, however, stays offline and keeps the tip that the code gave it.
    EXPECT_TRUE(display.last.phoneLine.isEmpty());
    EXPECT_FALSE(display.last.startLineVisible);
    EXPECT_FALSE(folder.exists(StartMarker));
    EXPECT_EQ(display.last.trayImage, TrayImage::Offline);
    EXPECT_EQ(display.last.trayToolTip, QStringLiteral("QR Pl. Scan"));
    EXPECT_FALSE(display.last.serviceNotAnswering) << "one failure is no silence yet";

    supervisor.tick(); // the start marker is gone: no second request, no second box
    // Checked without waiting, because right after the tick a request just made would still be in
    // flight.
    EXPECT_FALSE(supervisor.phoneRequestInFlight());
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Drives 240 rounds by hand and finds out from the outside which of them read the counter and
// which asked for the phone. There are no marker files, so the requests come from the refresh
// alone.
TEST(BotSupervisorTick, ReadsTheCounterAndRefreshesThePhoneOnTime)
{
    LoopbackServer server;
    server.reply("/phone", 200, "{\"phone\":\"91\"}");
    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor(supervisorOptions(folder, server.url()));
    const DisplayRecorder display(supervisor);
    std::vector<int> reads;
    std::vector<int> refreshes;
    for (int tick = 1; tick <= 240; ++tick) {
        // The counter names the tick it was written for: the caption tells which tick read it.
        folder.write(Counter, "1\n" + QByteArray::number(tick) + "\n");
        // Taken before the tick, so that a rise can be put down to this round; phoneAnswered()
        // below lets the request finish before the next round begins.
        const size_t before = server.requests().size();
        supervisor.tick();
        ASSERT_TRUE(phoneAnswered(supervisor));
        ASSERT_EQ(supervisor.tickCount(), tick);
        ASSERT_EQ(display.last.tickCount, QString::number(tick));
        // The caption stays as it is between reads, so it matches only in the round that read it:
        // at tick 11 the file says 11, but the caption still says 10.
        if (display.last.messageCount == QStringLiteral("No of Massage : %1").arg(tick))
            reads.push_back(tick);
        if (server.requests().size() > before) {
            refreshes.push_back(tick);
            EXPECT_EQ(display.last.phoneLine, QStringLiteral("phone:91       ( %1)").arg(tick));
        }
    }
    // The first reads come at 10 and 30, then one every 30 ticks; 20 is not among them. The
    // phone's turn comes every 120 ticks.
    EXPECT_EQ(reads, (std::vector<int>{10, 30, 60, 90, 120, 150, 180, 210, 240}));
    EXPECT_EQ(refreshes, (std::vector<int>{120, 240}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(BotSupervisorTick, AFailedPhoneRefreshIsQuietAndLeavesThePhoneLineAsItWas)
{
    RefusingLoopbackPort closed;
    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor(supervisorOptions(folder, closed.url()));
    const DisplayRecorder display(supervisor);
    for (int tick = 1; tick <= 120; ++tick)
        supervisor.tick();
    ASSERT_TRUE(phoneAnswered(supervisor));
    // The line still holds the "." it had before any answer, so the failure has neither emptied it
    // nor added a tick number.
    EXPECT_EQ(display.last.phoneLine, QStringLiteral("."))
        << "a failed refresh wrote " << display.last.phoneLine.toStdString();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(BotSupervisorTick, TheCounterCaptionFollowsTheFile)
{
    // Each row starts from the caption of tick 10 and is read again at tick 30.
    const QString before = QStringLiteral("No of Massage : 1");
    // A read takes the last line without its line ending: "3\r\n5\r\n" gives 5, while the last
    // line of "3\r\n\r\n" is empty and leaves nothing after the colon. A missing file counts as 0
    // but an empty one changes nothing, which is why `content` has to tell the two apart.
    struct Case
    {
        const char* name;
        std::optional<QByteArray> content; // nothing: no file
        QString caption;
    } cases[] = {
        {"LF lines", QByteArray("1\n2\n3\n"), QStringLiteral("No of Massage : 3")},
        {"CRLF lines", QByteArray("3\r\n5\r\n"), QStringLiteral("No of Massage : 5")},
        {"last line empty", QByteArray("3\r\n\r\n"), QStringLiteral("No of Massage : ")},
        {"no file", std::nullopt, QStringLiteral("No of Massage : 0")},
        {"empty file keeps the caption", QByteArray(), before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder folder;
        // This port is not asked here: there are no markers, and the rounds end at tick 30, well
        // before the refresh at 120.
        RefusingLoopbackPort closed;
        BotSupervisor supervisor(supervisorOptions(folder, closed.url()));
        const DisplayRecorder display(supervisor);
        folder.write(Counter, "1\n");
        while (supervisor.tickCount() < 10)
            supervisor.tick();
        ASSERT_EQ(display.last.messageCount, before);
        QFile::remove(folder.file(Counter));
        if (c.content)
            folder.write(Counter, *c.content);
        while (supervisor.tickCount() < 30)
            supervisor.tick();
        EXPECT_EQ(display.last.messageCount, c.caption);
    }
}

// A bot that accepts the request for its phone and never answers: the tick goes on counting,
// no second request is stacked on the first, and Stop leaves it behind without a word.
TEST(BotSupervisorTick, AHangingPhoneRequestHoldsUpNothingAndIsNeverStacked)
{
    test::ScriptedLoopbackServer hanging(
        [](test::ScriptedLoopbackServer::Peer& peer) { peer.holdUntilStopped(); });
    TempAppFolder folder;
    BoxRecorder boxes;
    SupervisorOptions options = supervisorOptions(folder);
    options.botBaseUrl = QString::fromStdString(hanging.url(""));
    options.timeouts = {}; // the full 20 s a phase may take: nothing here waits for them
    BotSupervisor supervisor(options);
    const DisplayRecorder display(supervisor);
    folder.write(ReadyMarker, "");
    folder.write(StartMarker, "");

    supervisor.tick(); // the online step asks for the phone
    // Makes sure that the first request has reached the server before the other rounds run, so
    // that a second connection cannot be taken for a late first one.
    ASSERT_TRUE(waitUntil([&] { return hanging.connectionsAccepted() == 1; }));
    // The rounds follow each other with no event loop in between, so a tick() that waited for the
    // phone would bring this loop to a halt.
    for (int tick = 2; tick <= 240; ++tick) // the refreshes at 120 and 240 come due meanwhile
        supervisor.tick();
    EXPECT_EQ(supervisor.tickCount(), 240);
    EXPECT_EQ(display.last.tickCount, QStringLiteral("240"));
    EXPECT_EQ(display.last.status, QStringLiteral("? BOT READY (GREEN)"));
    EXPECT_TRUE(supervisor.phoneRequestInFlight());
    EXPECT_TRUE(folder.exists(StartMarker)) << "the online step ends with the phone's answer";
    EXPECT_EQ(display.last.trayImage, TrayImage::Offline);

    supervisor.stop();
    // Checked with no wait in between: stop() gives the request up itself and does not let the 20
    // s run out.
    EXPECT_FALSE(supervisor.phoneRequestInFlight());
    EXPECT_EQ(display.last.status, QStringLiteral("? BOT offline"));
    waitUntil([] { return false; }, 300); // room for a late answer, which must not show
    // This counts the whole test: the online step, the refreshes due at 120 and 240 and the stop
    // together have made one connection.
    EXPECT_EQ(hanging.connectionsAccepted(), 1u) << "a request was stacked on the hanging one";
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(display.last.phoneLine.isEmpty());
}

} // namespace
} // namespace quillon
