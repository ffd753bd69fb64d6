// The monitor on a real main window: what each poll shows for the markers found, the tick's
// timeline, the counter, and a tick that must never run inside itself.
#include "gui_fixtures.h"
#include "loopback_server.h"

#include "core/interval_timer.h"
#include "gui/qr_view.h"
#include "shell/Form1.h"

#include <QLabel>
#include <QSystemTrayIcon>

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::LoadedForm;
using test::LoopbackServer;
using test::RefusingLoopbackPort;
using test::TempAppFolder;

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

// Compares by cache key, which copies of one QIcon share. An icon rebuilt from the same pixels
// gets a new key, so this holds while the tray is given a copy of the form's own image and not a
// new one.
bool showsImage(const Form1& form, quint8 index)
{
    return form.SysTray->icon()->icon().cacheKey() == form.Image1(index).cacheKey();
}

// Each row writes a set of marker files, runs one poll and compares the whole display. The server,
// folder and form are built anew for each row because a poll leaves traces: it deletes markers,
// moves the QR view and opens the window, and the next row would start from those.
TEST(Form1Poll, EachSetOfMarkersGivesItsDisplay)
{
    const QByteArray code = "2@abc,def==,ghi\n";
    struct Case
    {
        const char* name;
        QStringList markers;
        QString label2;
        QString status;
        QColor colour;
        // Kept apart from windowShown because the two part ways: with qr.txt and ws.txt together
        // the view is hidden again, while the window stays open and the tooltip still asks for the
        // scan.
        bool qrShown;
        bool windowShown;
        QString tooltip;
        quint8 image;
        // A poll consumes qr.txt when ws.txt is there too, and start.txt under the same condition.
        // Alone, either one stays for the next poll, and ws.txt stays in each row that has it.
        QStringList left; // markers still there after the poll
        size_t phoneRequests;
    } cases[] = {
        {"none",
         {},
         QStringLiteral(" 0"),
         QStringLiteral("? Waiting for Session..."),
         Red,
         false,
         false,
         QStringLiteral("WhatsApp Massage System"),
         0,
         {},
         0},
        {"qr",
         {QStringLiteral("qr.txt")},
         QStringLiteral(" 0"),
         QStringLiteral("? Waiting for Session..."),
         Red,
         true,
         true,
         QStringLiteral("QR Pl. Scan"),
         0,
         {QStringLiteral("qr.txt")},
         0},
        {"qr and ws",
         {QStringLiteral("qr.txt"), QStringLiteral("ws.txt")},
         QStringLiteral(" 0"),
         QStringLiteral("? BOT READY (GREEN)"),
         Blue,
         false,
         true,
         QStringLiteral("QR Pl. Scan"),
         0,
         {QStringLiteral("ws.txt")},
         0},
        {"ws",
         {QStringLiteral("ws.txt")},
         QStringLiteral(" 0"),
         QStringLiteral("? BOT READY (GREEN)"),
         Blue,
         false,
         false,
         QStringLiteral("WhatsApp Massage System"),
         0,
         {QStringLiteral("ws.txt")},
         0},
        {"ws and start",
         {QStringLiteral("ws.txt"), QStringLiteral("start.txt")},
         QStringLiteral(" 0start.txt"),
         QStringLiteral("? BOT READY (GREEN)"),
         Blue,
         false,
         false,
         QStringLiteral("Bot Ready online"),
         1,
         {QStringLiteral("ws.txt")},
         1},
        {"start alone",
         {QStringLiteral("start.txt")},
         QStringLiteral(" 0start.txt"),
         QStringLiteral("? Waiting for Session..."),
         Red,
         false,
         false,
         QStringLiteral("WhatsApp Massage System"),
         0,
         {QStringLiteral("start.txt")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.reply("/phone", 200, "{\"phone\":\"919800000001\"}");
        TempAppFolder folder;
        BoxRecorder boxes;
        auto form = LoadedForm(folder, server.url());
        for (const QString& marker : c.markers)
            folder.write(marker, marker == QStringLiteral("qr.txt") ? code : QByteArray());

        form->Timer1_Timer();

        EXPECT_EQ(form->Label2->text(), c.label2);
        EXPECT_EQ(form->lblStatus->text(), c.status);
        EXPECT_EQ(form->lblStatus->palette().color(QPalette::WindowText), c.colour);
        // isVisibleTo() asks whether the view would show once the form does. isVisible() would be
        // false whenever the window itself is hidden and could not tell a hidden view from a
        // hidden window.
        EXPECT_EQ(form->QR1->isVisibleTo(form.get()), c.qrShown);
        // Holds for the row with ws.txt as well: the code is taken over and the view moved to the
        // corner even though the same poll ends with the view hidden.
        if (c.markers.contains(QStringLiteral("qr.txt"))) {
            EXPECT_EQ(form->QR1->DataString(), code) << "the exact bytes, line break kept";
            EXPECT_EQ(form->QR1->pos(), QPoint(0, 0));
        }
        EXPECT_EQ(form->isVisible(), c.windowShown);
        EXPECT_EQ(form->SysTray->TooltipText(), c.tooltip);
        EXPECT_TRUE(showsImage(*form, c.image));
        for (const char* marker : {"qr.txt", "ws.txt", "start.txt"})
            EXPECT_EQ(folder.exists(QString::fromLatin1(marker)),
                      c.left.contains(QString::fromLatin1(marker)))
                << marker;
        EXPECT_EQ(server.requests().size(), c.phoneRequests);
        EXPECT_TRUE(boxes.boxes.empty());
        if (c.phoneRequests) {
            EXPECT_EQ(form->Label4->text(), QStringLiteral("phone:919800000001"));
            EXPECT_FALSE(form->Label2->isVisibleTo(form.get()));
            form->Timer1_Timer();
            EXPECT_EQ(server.requests().size(), c.phoneRequests) << "the online step runs once";
        }
        EXPECT_EQ(form->Label1->text(), QString::number(form->TickCount));
    }
}

TEST(Form1Poll, AMarkerThatIsAFolderOrUnreadableCountsAsAbsent)
{
    LoopbackServer server;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, server.url());
    QDir().mkpath(folder.file(QStringLiteral("qr.txt")));
    QDir().mkpath(folder.file(QStringLiteral("ws.txt")));
    form->Timer1_Timer();
    EXPECT_EQ(form->lblStatus->text(), QStringLiteral("? Waiting for Session..."));
    EXPECT_FALSE(form->QR1->isVisibleTo(form.get()));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(folder.exists(QStringLiteral("qr.txt"))) << "a folder named like a marker stays";

    // An empty code is an empty payload, shown as a blank square.
    QDir(folder.file(QStringLiteral("qr.txt"))).removeRecursively();
    folder.write(QStringLiteral("qr.txt"), "");
    // The ws.txt folder is still in place during this poll. A real ws.txt would hide the view, so
    // seeing it here also shows that the folder goes on being ignored.
    form->Timer1_Timer();
    EXPECT_TRUE(form->QR1->isVisibleTo(form.get()));
    EXPECT_TRUE(form->QR1->DataString().isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(Form1Poll, AFailedPhoneRequestShowsOneBoxAndStillGoesOnline)
{
    RefusingLoopbackPort closed;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, closed.url());
    folder.write(QStringLiteral("ws.txt"), "");
    folder.write(QStringLiteral("start.txt"), "");
    form->Timer1_Timer();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The number is the platform's own, 111 on Linux and 10061 on Windows, so it is taken from
    // Boost. On Linux the box must begin with a space, 111 and a line break.
    const int refused = boost::asio::error::connection_refused;
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral(" %1\r\n").arg(refused)))
        << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(form->Label4->text().isEmpty());
    EXPECT_FALSE(folder.exists(QStringLiteral("start.txt")));
    EXPECT_TRUE(showsImage(*form, 1));
    EXPECT_EQ(form->SysTray->TooltipText(), QStringLiteral("Bot Ready online"));
}

TEST(Form1Tick, ReadsTheCounterAndRefreshesThePhoneOnTime)
{
    LoopbackServer server;
    server.reply("/phone", 200, "{\"phone\":\"91\"}");
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, server.url());
    std::vector<int> reads;
    std::vector<int> refreshes;
    for (int tick = 1; tick <= 240; ++tick) {
        // The counter names the tick it was written for: the caption tells which tick read it.
        folder.write(QStringLiteral("log/message-counter.txt"),
                     "1\n" + QByteArray::number(tick) + "\n");
        const size_t before = server.requests().size();
        form->Timer1_Timer();
        ASSERT_EQ(form->TickCount, tick);
        ASSERT_EQ(form->Label1->text(), QString::number(tick));
        // At tick 11 the caption still says 10 and does not match, so a tick enters the list just
        // when it has read the file itself.
        if (form->LbNoMass->text() == QStringLiteral("No of Massage : %1").arg(tick))
            reads.push_back(tick);
        if (server.requests().size() > before) {
            refreshes.push_back(tick);
            EXPECT_EQ(form->Label4->text(), QStringLiteral("phone:91       ( %1)").arg(tick));
        }
    }
    // The tenth tick is an early extra reading; after it the file is read at multiples of 30 and
    // the phone refreshed at multiples of 120.
    EXPECT_EQ(reads, (std::vector<int>{10, 30, 60, 90, 120, 150, 180, 210, 240}));
    EXPECT_EQ(refreshes, (std::vector<int>{120, 240}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(Form1Tick, TheCounterCaptionFollowsTheFile)
{
    struct Case
    {
        const char* name;
        // An absent file and an empty one are different cases: the first sets the count to 0, the
        // second leaves the caption as it was.
        std::optional<QByteArray> content; // nothing: no file
        QString caption;
    } cases[] = {
        {"LF lines", QByteArray("1\n2\n3\n"), QStringLiteral("No of Massage : 3")},
        {"CRLF lines", QByteArray("3\r\n5\r\n"), QStringLiteral("No of Massage : 5")},
        {"last line empty", QByteArray("3\r\n\r\n"), QStringLiteral("No of Massage : ")},
        {"no file", std::nullopt, QStringLiteral("No of Massage : 0")},
        {"empty file keeps the caption", QByteArray(), QStringLiteral("before")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder folder;
        RefusingLoopbackPort closed;
        auto form = LoadedForm(folder, closed.url());
        if (c.content)
            folder.write(QStringLiteral("log/message-counter.txt"), *c.content);
        form->LbNoMass->setText(QStringLiteral("before"));
        // The tick adds one before it decides what is due, so 9 makes this the tenth tick, the
        // first one that reads the counter.
        form->TickCount = 9;
        form->Timer1_Timer();
        EXPECT_EQ(form->LbNoMass->text(), c.caption);
    }
}

TEST(Form1Tick, TheCountStopsAtTheTopInsteadOfWrapping)
{
    TempAppFolder folder;
    RefusingLoopbackPort closed;
    auto form = LoadedForm(folder, closed.url());
    // One below the top: the first tick reaches 2147483647 and the second has to leave it there.
    // Adding one more would overflow a signed integer, which C++ leaves undefined.
    form->TickCount = std::numeric_limits<qint32>::max() - 1;
    form->Timer1_Timer();
    form->Timer1_Timer();
    EXPECT_EQ(form->TickCount, std::numeric_limits<qint32>::max());
    EXPECT_EQ(form->Label1->text(), QStringLiteral("2147483647"));
}

TEST(Form1Tick, ATickDueWhileOneRunsIsSkipped)
{
    RefusingLoopbackPort closed;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, closed.url());
    folder.write(QStringLiteral("ws.txt"), "");
    folder.write(QStringLiteral("start.txt"), "");
    // The failure box of the online step stays up for a while, its event loop running, as a
    // real modal box's does; the timer keeps firing meanwhile.
    int polls = 0;
    // Runs inside the box for up to 1500 ms. With the timer at 20 ms some 75 ticks can fall due in
    // that time, and each must be dropped, since a nested one would meet ws.txt again and could
    // raise a second box.
    boxes.whileShown = [&] { test::waitUntil([&] { return ++polls > 1000; }, 1500); };
    form->Timer1->SetInterval(20);
    test::waitUntil(
        [&] { return !boxes.boxes.empty() && !folder.exists(QStringLiteral("start.txt")); });
    // The condition is never met, so this simply runs the event loop for 300 ms and gives late
    // ticks time to raise another box before the timer is stopped and the boxes counted.
    test::waitUntil([] { return false; }, 300);
    form->Timer1->SetInterval(0);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_GT(form->TickCount, 1) << "ticks went on after the box";
}

} // namespace
} // namespace quillon
