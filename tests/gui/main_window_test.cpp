// The main window: its layout, the load, what it shows for each state of the supervisor, the
// commands it forwards, closing and Exit, and the tray icon. Controls are found by object name.
#include "box_recorder.h"
#include "gui_fixtures.h"
#include "installed_bot.h"
#include "loopback_server.h"
#include "qt_printers.h"
#include "supervisor_waits.h"
#include "temp_app_folder.h"
#include "wait_until.h"

#include "core/bot_supervisor.h"
#include "gui/main_window.h"
#include "gui/pictures/pictures.h"
#include "gui/qr_view.h"
#include "gui/tray_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::findControl;
using test::isRunning;
using test::LoadedWindow;
using test::LoopbackServer;
using test::startAndWait;
using test::stopAndWait;
using test::supervisorOptions;
using test::TempAppFolder;
using test::waitUntil;

// Runs the real window, supervisor and tray icon on a temporary folder and checks what a user
// would see. State flows from the supervisor to the controls, and clicks and menu items flow back
// to it as commands. Some tests start an installed bot; others write the files of a run themselves
// and call tick(), with a loopback server answering the HTTP requests. Launching, sending,
// deleting a session and ending a bot finish later, so those tests wait before they look, while
// the effects of a tick are mostly read at once.
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

// Reads the palette, so the colour checks hold only while the window colours its labels through
// the palette's WindowText role.
QColor textColour(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// Whether two pictures draw the same pixels.
bool samePicture(const QIcon& a, const QIcon& b)
{
    // QIcon has no comparison of its own, so both are drawn at 32 by 32 and the images compared.
    // Icons that differ only at other sizes count as the same.
    return a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
}

// The tray menu's item of that text.
QAction* trayMenuItem(const DesktopIntegration& desktop, const QString& text)
{
    const QList<QAction*> items = desktop.trayMenu()->actions();
    // The match is on the whole text with its ampersand, so the callers ask for "&Start" and
    // "Sto&p", not for the words as the menu displays them.
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const QAction* item) { return item->text() == text; });
    // Callers use the result without a null check, so a renamed item has to fail here, with its
    // text in the message.
    if (found == items.end())
        throw std::runtime_error("no tray menu item " + text.toStdString());
    return *found;
}

// ---- Layout ----------------------------------------------------------------------------------

TEST(MainWindowLayout, ControlsAreWhereTheWindowKeepsThem)
{
    // The supervisor works in the folder and the window refers to the supervisor, so they are
    // declared in this order and destroyed in the reverse one.
    TempAppFolder folder;
    BotSupervisor supervisor(supervisorOptions(folder));
    MainWindow window(supervisor);
    // This window is never shown, and controls are otherwise made only at the first show, so they
    // are asked for directly.
    window.buildControls();
    // The window shows the panel's first look from the start: the two counters on the
    // placeholder captions that the display keeps until its first tick and first start.
    const PanelDisplay firstLook;
    // One row for each named control. The caption is compared with the text of a button, label or
    // text box; for the QR view it is not used, and the view's own text must be empty.
    struct Row
    {
        const char* name;
        QRect geometry; // logical pixels
        QString caption;
        bool visible;
        bool bold;
    } rows[] = {
        {"startButton", {4, 4, 69, 23}, QStringLiteral("Start Bot"), true, false},
        {"stopButton", {74, 4, 69, 23}, QStringLiteral("STOP"), true, false},
        {"sendButton", {6, 212, 97, 25}, QStringLiteral("Send Massage"), true, false},
        {"removeSessionButton", {6, 356, 103, 21}, QStringLiteral("Remove Session"), false, false},
        {"phoneEdit", {4, 120, 105, 29}, QStringLiteral("91"), true, false},
        {"messageEdit", {4, 150, 263, 59}, QString(), true, false},
        {"statusLabel", {6, 286, 257, 19}, firstLook.status, true, true},
        {"tickCountLabel", {156, 4, 45, 25}, firstLook.tickCount, true, false},
        {"startLineLabel", {6, 308, 257, 19}, QStringLiteral("."), true, false},
        {"botPidLabel", {170, 212, 97, 17}, firstLook.botPid, true, false},
        {"phoneLabel", {6, 330, 257, 21}, QStringLiteral("."), true, true},
        {"messageCountLabel", {136, 356, 130, 21}, QString(), true, false},
        {"qrView", {0, 0, 273, 273}, QString(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QWidget* control = findControl<QWidget>(window, row.name);
        EXPECT_EQ(control->geometry(), row.geometry);
        // isVisible() would be false for every control of a window that is not shown.
        // isVisibleTo() tells whether the control would appear once the window does, which
        // separates the hidden removeSessionButton from the rest.
        EXPECT_EQ(control->isVisibleTo(&window), row.visible);
        EXPECT_EQ(control->font().bold(), row.bold);
        EXPECT_TRUE(control->isEnabled());
        // The kind of control decides how its caption is read. A new row of another kind ends in
        // the last branch and fails until a check is written for it.
        if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            EXPECT_EQ(button->text(), row.caption);
        } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
            EXPECT_EQ(label->text(), row.caption);
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << "bot replies are never markup";
        } else if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
            EXPECT_EQ(box->text(), row.caption);
        } else if (const auto* qr = qobject_cast<const QrView*>(control)) {
            EXPECT_TRUE(qr->text().isEmpty());
        } else {
            ADD_FAILURE() << "unexpected kind of control";
        }
    }
    EXPECT_EQ(textColour(findControl<QLabel>(window, "phoneLabel")), Blue);
    // The icon is owned by DesktopIntegration, so a window made on its own must not bring one
    // along.
    EXPECT_EQ(window.findChild<TrayIcon*>(), nullptr) << "the window is only the window";

    EXPECT_EQ(window.size(), QSize(270, 381));
    // Equal smallest and largest sizes are what fix the window at 270 by 381.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user cannot resize the window";
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(MainWindowLayout, StackingAndFocusOrder)
{
    TempAppFolder folder;
    BotSupervisor supervisor(supervisorOptions(folder));
    MainWindow window(supervisor);
    window.buildControls();
    auto* qr = findControl<QrView>(window, "qrView");
    // Shown, the QR view lies above every button and text box it covers.
    qr->show();
    window.show();
    // childAt() returns the topmost visible child at a point. The centre of sendButton, for
    // example, is (54, 224), inside the 273 by 273 view, so getting the view back proves that it
    // lies on top.
    for (const char* below :
         {"startButton", "stopButton", "phoneEdit", "messageEdit", "sendButton"})
        EXPECT_EQ(window.childAt(findControl<QWidget>(window, below)->geometry().center()), qr)
            << below;
    // The status label starts at y 286, below the view's 273 rows, so it stays readable while a
    // code is shown.
    EXPECT_NE(window.childAt(findControl<QWidget>(window, "statusLabel")->geometry().center()), qr);

    auto* first = findControl<QWidget>(window, "startButton");
    std::vector<QWidget*> order;
    QWidget* w = first;
    // The focus chain is a ring, so the walk ends when it is back at startButton. The bound of 40
    // keeps a chain that never returns there from looping for ever.
    do {
        order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 40);
    auto position = [&](const char* name) {
        // The index in the walk stands for the place in the tab order; a control that is not in
        // the chain gets the index just past the end.
        return std::find(order.begin(), order.end(), findControl<QWidget>(window, name)) -
               order.begin();
    };
    const char* tabOrder[] = {"startButton", "phoneEdit",  "messageEdit",        "stopButton",
                              "qrView",      "sendButton", "removeSessionButton"};
    // Comparing neighbours is enough to fix the order of all the names. Other widgets of the chain
    // may stand between two of them, so the indexes need not be consecutive.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        EXPECT_LT(position(tabOrder[i - 1]), position(tabOrder[i])) << tabOrder[i];
    // Taken by Tab only: a click on the code must not take the focus from a box being typed in.
    EXPECT_EQ(qr->focusPolicy(), Qt::TabFocus);
}

TEST(MainWindowLayout, TrayMenuItems)
{
    // The menu comes with the icon, before any supervisor or window exists.
    const DesktopIntegration desktop;
    ASSERT_NE(desktop.findChild<TrayIcon*>(), nullptr);
    EXPECT_EQ(desktop.findChild<TrayIcon*>()->menu(), desktop.trayMenu());
    const QList<QAction*> items = desktop.trayMenu()->actions();
    QStringList texts;
    for (const QAction* item : items) {
        texts << item->text();
        EXPECT_TRUE(item->isEnabled() && item->isVisible()) << item->text().toStdString();
    }
    // Open log and Start at login sit behind a separator, before Exit; the others keep their
    // keys.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Start"), QStringLiteral("&Open"),
                                  QStringLiteral("Sto&p"), QString(), QStringLiteral("Open log"),
                                  QStringLiteral("Start at login"), QStringLiteral("Exit")}));
    // The empty text found at index 3 does not prove a separator, as an ordinary item could have
    // no text either.
    EXPECT_TRUE(items.at(3)->isSeparator());
    EXPECT_FALSE(items.at(4)->isCheckable());
    EXPECT_TRUE(items.at(5)->isCheckable());
}

// ---- The load --------------------------------------------------------------------------------

TEST(MainWindowLoad, WithoutSettingsTheBotIsNotStarted)
{
    TempAppFolder folder;
    // Declared before the panel, so that it is already in place for a box raised during the load.
    BoxRecorder boxes;
    LoadedWindow panel(folder);
    const MainWindow& window = panel.window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvanta Quillon Control"));
    EXPECT_EQ(panel.control<QPushButton>("startButton")->text(), QStringLiteral("Start Bot"));
    EXPECT_TRUE(panel.control<QPushButton>("startButton")->isEnabled());
    EXPECT_EQ(panel.control<QLabel>("statusLabel")->text(), QStringLiteral("Status: Stopped"));
    EXPECT_EQ(panel.control<QLineEdit>("phoneEdit")->text(), QStringLiteral("91"));
    EXPECT_FALSE(panel.control<QrView>("qrView")->isVisibleTo(&window));
    // No run has begun, so no tick may be scheduled; 0 is the interval the supervisor gives then.
    EXPECT_EQ(panel.supervisor.tickInterval(), 0);
    const auto* tray = panel.control<TrayIcon>("trayIcon");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("WhatsApp Massage System"));
    EXPECT_TRUE(samePicture(tray->image(), offlinePicture()));
    EXPECT_TRUE(boxes.boxes.empty());
}

// The program's window makes its controls only when first shown; made late, they show what the
// panel shows by then, and what the load and a new run put into the text boxes.
TEST(MainWindowLoad, ControlsMadeAtTheFirstShowShowTheLatestLook)
{
    TempAppFolder folder;
    BoxRecorder boxes;
    BotSupervisor supervisor(supervisorOptions(folder));
    MainWindow window(supervisor);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("statusLabel")), nullptr)
        << "controls were made for a window nobody has seen";
    // The wait is expected to succeed even though there is no bot to run: it reports that the
    // launch is over, not that it worked. The failure shows in the single box checked next.
    ASSERT_TRUE(startAndWait(supervisor)); // no bot in the folder: the stopped look and a box
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("statusLabel")), nullptr);

    window.show();
    EXPECT_EQ(findControl<QLabel>(window, "statusLabel")->text(), QStringLiteral("? BOT offline"));
    EXPECT_EQ(findControl<QLabel>(window, "statusLabel")->palette().color(QPalette::WindowText),
              QColor(255, 0, 0));
    EXPECT_EQ(findControl<QPushButton>(window, "startButton")->text(), QStringLiteral("Start Bot"));
    EXPECT_TRUE(findControl<QPushButton>(window, "removeSessionButton")->isVisibleTo(&window));
    // The box still holds 91 after a failed start, whereas AutostratStartsTheBotAfterTheLoad finds
    // it empty after a start that works.
    EXPECT_EQ(findControl<QLineEdit>(window, "phoneEdit")->text(), QStringLiteral("91"));
}

TEST(MainWindowLoad, AutostratStartsTheBotAfterTheLoad)
{
    TempAppFolder folder;
    installBot(folder);
    // The setting has to be on disk before the panel is made, because the load is what reads it.
    folder.write(QStringLiteral("conf.ini"), "[quillon]\nAutostrat=1\n");
    BoxRecorder boxes;
    LoadedWindow panel(folder);
    // launchPending drops when the launch is over, whether it worked or not, so the process id is
    // looked at only after this and must then be above 0.
    ASSERT_TRUE(waitUntil([&] { return !panel.supervisor.display().launchPending; }));
    const qint64 bot = panel.supervisor.botPid();
    EXPECT_GT(bot, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(panel.window.isVisible());
    EXPECT_FALSE(panel.control<QPushButton>("startButton")->isEnabled());
    EXPECT_FALSE(trayMenuItem(panel.desktop, QStringLiteral("&Start"))->isEnabled());
    EXPECT_TRUE(panel.control<QLineEdit>("phoneEdit")->text().isEmpty())
        << "Start empties the box the load filled";
    EXPECT_EQ(panel.control<QLabel>("botPidLabel")->text(), QString::number(bot));
    panel.supervisor.stop();
    // stop() returns before the process has gone. Waiting for it here keeps the bot from running
    // on while its folder is removed.
    EXPECT_TRUE(waitUntil([&] { return !isRunning(bot); }));
}

// ---- What the window shows -------------------------------------------------------------------

TEST(MainWindowShows, EachStateOfTheRun)
{
    LoopbackServer server;
    // No bot runs in this test, so the server gives the answer from which the phone label is
    // filled.
    server.reply("/phone", 200, "{\"phone\":\"919800000001\"}");
    TempAppFolder folder;
    BoxRecorder boxes;
    LoadedWindow panel(folder, server.url());
    const QByteArray code = "2@abc,def==,ghi";
    const auto* status = panel.control<QLabel>("statusLabel");
    const auto* startLine = panel.control<QLabel>("startLineLabel");
    const auto* phone = panel.control<QLabel>("phoneLabel");
    const auto* qr = panel.control<QrView>("qrView");
    const auto* tray = panel.control<TrayIcon>("trayIcon");
    const QWidget& window = panel.window;
    // The steps form one run and each starts from what the one before left behind, so they cannot
    // be reordered or run alone. The fields after act are the look expected once it has returned.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        QString status;
        QColor colour;
        bool qrShown;
        bool windowShown;
        QString phone;
        bool startLineShown;
        QString toolTip;
        QIcon picture;
    } steps[] = {
        {"a pairing code waits",
         [&] {
             // The file stands in for a bot that has a code to show, and the tick by hand makes
             // the supervisor notice it without waiting for a timer.
             folder.write(QStringLiteral("qr.txt"), code);
             panel.supervisor.tick();
         },
         QStringLiteral("? Waiting for Session..."), Red, true, true, QStringLiteral("."), true,
         QStringLiteral("QR Pl. Scan"), offlinePicture()},
        {"the session is ready and the bot started",
         [&] {
             // Both files are there before the tick, so a single tick has to take the panel from
             // the waiting look to the ready one.
             folder.write(QStringLiteral("ws.txt"), "");
             folder.write(QStringLiteral("start.txt"), "");
             panel.supervisor.tick();
             // The phone's answer completes the online step.
             waitUntil([&] { return !panel.supervisor.phoneRequestInFlight(); });
         },
         QStringLiteral("? BOT READY (GREEN)"), Blue, false, true,
         QStringLiteral("phone:919800000001"), false, QStringLiteral("Bot Ready online"),
         readyPicture()},
        {"stopped",
         [&] {
             // The window is hidden here by the test, so the step's windowShown of false checks
             // that stopping does not bring it back.
             panel.window.hide();
             panel.supervisor.stop();
         },
         QStringLiteral("? BOT offline"), Red, false, false, QString(), false,
         QStringLiteral("Bot offline"), offlinePicture()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(status->text(), step.status);
        EXPECT_EQ(textColour(status), step.colour);
        EXPECT_EQ(qr->isVisibleTo(&window), step.qrShown);
        // The text and place of the code matter only while it is shown; what the hidden view holds
        // is left open.
        if (step.qrShown) {
            EXPECT_EQ(qr->text(), code);
            EXPECT_EQ(qr->pos(), QPoint(0, 0)) << "the code is shown in the window's corner";
        }
        EXPECT_EQ(window.isVisible(), step.windowShown);
        EXPECT_EQ(phone->text(), step.phone);
        EXPECT_EQ(startLine->isVisibleTo(&window), step.startLineShown);
        EXPECT_EQ(tray->toolTip(), step.toolTip);
        EXPECT_TRUE(samePicture(tray->image(), step.picture));
        // Compared with the supervisor's own count and not with a fixed number, because the steps
        // tick a different number of times: stopping calls no tick() here.
        EXPECT_EQ(panel.control<QLabel>("tickCountLabel")->text(),
                  QString::number(panel.supervisor.tickCount()));
    }
    EXPECT_TRUE(panel.control<QPushButton>("startButton")->isEnabled());
    EXPECT_TRUE(panel.control<QPushButton>("removeSessionButton")->isVisibleTo(&window));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(MainWindowShows, TheCountsAndTheStartLine)
{
    LoopbackServer server;
    TempAppFolder folder;
    LoadedWindow panel(folder, server.url());
    // The file holds two lines, and the label must show the second: 1234567, not 4.
    folder.write(QStringLiteral("log/message-counter.txt"), "4\n1234567\n");
    folder.write(QStringLiteral("start.txt"), "");
    // Ticking by hand up to 10 makes the count exact. The loop ends only because each tick raises
    // the count.
    while (panel.supervisor.tickCount() < 10)
        panel.supervisor.tick();
    EXPECT_EQ(panel.control<QLabel>("tickCountLabel")->text(), QStringLiteral("10"));
    EXPECT_EQ(panel.control<QLabel>("messageCountLabel")->text(),
              QStringLiteral("No of Massage : 1234567"));
    // The text starts with a space, and its number is 9 although the tick count beside it already
    // reads 10.
    EXPECT_EQ(panel.control<QLabel>("startLineLabel")->text(), QStringLiteral(" 9start.txt"));
}

// ---- Commands --------------------------------------------------------------------------------

TEST(MainWindowCommands, ButtonsAndTrayMenuStartAndStopTheBot)
{
    TempAppFolder folder;
    installBot(folder);
    BoxRecorder boxes;
    LoadedWindow panel(folder);
    auto* startButton = panel.control<QPushButton>("startButton");
    auto* removeSession = panel.control<QPushButton>("removeSessionButton");
    QAction* startItem = trayMenuItem(panel.desktop, QStringLiteral("&Start"));
    // The same run is driven once through the buttons and once through the tray menu, so both ways
    // must have the same effect on both places.
    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<void()> stop;
    } cases[] = {
        {"buttons", [&] { startButton->click(); },
         [&] { panel.control<QPushButton>("stopButton")->click(); }},
        {"tray menu", [&] { startItem->trigger(); },
         [&] { trayMenuItem(panel.desktop, QStringLiteral("Sto&p"))->trigger(); }},
    };
    // Both cases share one panel, so the stop of the first has to be complete before the second
    // can start a bot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text is put in first, since an empty box could not show that the start clears it.
        panel.control<QLineEdit>("messageEdit")->setText(QStringLiteral("draft"));
        c.start();
        // Checked straight after the command, before any waiting: both buttons must be disabled
        // already, or a second click could get in during the launch.
        EXPECT_FALSE(startButton->isEnabled()) << "Start waits for the old bot to end";
        EXPECT_FALSE(panel.control<QPushButton>("stopButton")->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !panel.supervisor.display().launchPending; }));
        // A box here means the launch failed, and its text is printed as the reason.
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        const qint64 bot = panel.supervisor.botPid();
        ASSERT_GT(bot, 0);
        EXPECT_EQ(panel.control<QLabel>("botPidLabel")->text(), QString::number(bot));
        EXPECT_FALSE(startButton->isEnabled());
        EXPECT_FALSE(startItem->isEnabled());
        EXPECT_FALSE(removeSession->isVisibleTo(&panel.window));
        EXPECT_TRUE(panel.control<QLineEdit>("messageEdit")->text().isEmpty());
        EXPECT_TRUE(panel.control<QLineEdit>("phoneEdit")->text().isEmpty());

        c.stop();
        // The stopped look comes once the bot's processes have ended.
        ASSERT_TRUE(waitUntil([&] { return !panel.supervisor.botRunning(); }));
        // Asks about the process itself, using the id noted before the stop, so the supervisor's
        // word that nothing runs is not the only evidence.
        EXPECT_FALSE(isRunning(bot)) << "the bot survived the stop";
        EXPECT_TRUE(startButton->isEnabled());
        EXPECT_TRUE(startItem->isEnabled());
        EXPECT_TRUE(removeSession->isVisibleTo(&panel.window));
    }
}

TEST(MainWindowCommands, AFailedStartLeavesStartAvailableInBothPlaces)
{
    TempAppFolder folder; // no bot in it
    BoxRecorder boxes;
    LoadedWindow panel(folder);
    QAction* startItem = trayMenuItem(panel.desktop, QStringLiteral("&Start"));
    startItem->trigger();
    // The failure too is reported later, not by the trigger itself, so the box can be counted only
    // after the launch has been given up.
    ASSERT_TRUE(waitUntil([&] { return !panel.supervisor.display().launchPending; }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);
    EXPECT_TRUE(startItem->isEnabled()) << "the menu must not claim a running bot";
    EXPECT_TRUE(panel.control<QPushButton>("startButton")->isEnabled());
}

TEST(MainWindowCommands, SendAndRemoveSessionTakeWhatTheWindowHolds)
{
    // Made before the panel, which needs its address, and so destroyed after it.
    LoopbackServer server;
    server.reply("/send", 200, "{\"status\":\"success\"}");
    TempAppFolder folder;
    BoxRecorder boxes;
    LoadedWindow panel(folder, server.url());
    panel.control<QLineEdit>("phoneEdit")->setText(QStringLiteral("919800000001"));
    panel.control<QLineEdit>("messageEdit")->setText(QStringLiteral("hello"));

    auto* send = panel.control<QPushButton>("sendButton");
    send->click();
    // Greyed out until the answer: a second click meanwhile sends nothing.
    EXPECT_FALSE(send->isEnabled());
    // The button coming back is the sign that the answer has arrived, so the request and the box
    // can be checked after it.
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));

    ASSERT_EQ(server.requests().size(), 1u);
    // The whole body is compared as text, so the order of the two fields and the lack of spaces
    // count as well.
    EXPECT_EQ(server.requests()[0].body, "{\"phone\":\"919800000001\",\"message\":\"hello\"}");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("? WhatsApp Message Sent!"));
    EXPECT_EQ(panel.control<QLineEdit>("phoneEdit")->text(), QStringLiteral("919800000001"))
        << "texts are kept";
    EXPECT_EQ(panel.control<QLineEdit>("messageEdit")->text(), QStringLiteral("hello"));

    // Gives the removal something to delete; with no such folder the last check would pass without
    // any work being done.
    folder.write(QStringLiteral(".wwebjs_auth/session/state.json"), "{}");
    // The remove button is hidden in the window's first look and appears with the stopped one, so
    // the bot is stopped before the click.
    panel.supervisor.stop();
    panel.control<QPushButton>("removeSessionButton")->click();
    // Deleted in the background: Start comes back when it is done.
    EXPECT_FALSE(panel.control<QPushButton>("startButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return panel.control<QPushButton>("startButton")->isEnabled(); }));
    EXPECT_FALSE(folder.exists(QStringLiteral(".wwebjs_auth")));
}

// ---- Closing and Exit ------------------------------------------------------------------------

TEST(MainWindowClose, TheUsersCloseHidesAndAnyOtherEndsOnce)
{
    TempAppFolder folder;
    LoadedWindow panel(folder);
    MainWindow& window = panel.window;
    const auto* tray = panel.control<TrayIcon>("trayIcon");
    const auto* status = panel.control<QLabel>("statusLabel");
    // Made before the first close, so that it counts every programEnded of this test.
    QSignalSpy ended(&window, &MainWindow::programEnded);
    window.show();

    // The window manager's close box reaches the window as a spontaneous close event.
    QCloseEvent close;
    // The flag has no public setter on QEvent, so the helper from Qt's own test header sets it.
    QSpontaneKeyEvent::setSpontaneous(&close);
    // sendEvent() would clear the spontaneous flag again, and the window would take the event for
    // a close by the program. notify() delivers it with the flag as set.
    QCoreApplication::instance()->notify(&window, &close);
    // An event left unaccepted keeps Qt from closing the window, which leaves the window to hide
    // or minimize itself.
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(ended.count(), 0);
    // Without a notification area (as here, offscreen) the window is minimized instead, or it
    // could never be reached again.
    if (panel.desktop.trayAvailable()) {
        EXPECT_FALSE(window.isVisible());
    } else {
        EXPECT_TRUE(window.isMinimized());
    }
    EXPECT_EQ(status->text(), QStringLiteral("Status: Stopped")) << "the bot is not touched";
    EXPECT_TRUE(tray->isShown());

    // Opening has to undo either outcome, so the window must be both visible and no longer
    // minimized.
    trayMenuItem(panel.desktop, QStringLiteral("&Open"))->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(panel.control<QLineEdit>("phoneEdit")->text(), QStringLiteral("91"))
        << "the window keeps its contents";

    // A close asked for by the program (a signal, the session ending) ends it: the bot is
    // stopped, the icon goes and the program is told to end, once.
    folder.write(QStringLiteral("ws.txt"), "");
    // No wait follows, so the signal, the stopped look and the missing icon must all be in place
    // when the call returns.
    window.exitProgram();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(status->text(), QStringLiteral("? BOT offline"));
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_FALSE(tray->isShown());
    EXPECT_FALSE(window.isVisible()) << "the window goes at once";
    // Stopping deletes this file, as was just seen. Written again, it shows whether the stop runs
    // a second time: it must survive another exitProgram() and a plain close().
    folder.write(QStringLiteral("ws.txt"), "");
    window.exitProgram();
    window.close();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(folder.exists(QStringLiteral("ws.txt"))) << "the bot is stopped once";
}

TEST(MainWindowClose, ExitStopsOnceRemovesTheIconAndEnds)
{
    TempAppFolder folder;
    LoadedWindow panel(folder);
    MainWindow& window = panel.window;
    QSignalSpy ended(&window, &MainWindow::programEnded);
    // Serves as a trace of the stop: it must be gone after Exit, and once written again it must
    // stay.
    folder.write(QStringLiteral("ws.txt"), "");

    window.show();
    // Goes through the menu item, so the path from the tray to the window's exit is covered too,
    // not only exitProgram() itself.
    trayMenuItem(panel.desktop, QStringLiteral("Exit"))->trigger();

    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(panel.control<TrayIcon>("trayIcon")->isShown()) << "no icon may be left behind";
    EXPECT_FALSE(window.isVisible()) << "the window goes at once, not once the bot has ended";
    EXPECT_EQ(panel.control<QLabel>("statusLabel")->text(), QStringLiteral("? BOT offline"));
    EXPECT_TRUE(panel.control<QPushButton>("startButton")->isEnabled());
    EXPECT_FALSE(folder.exists(QStringLiteral("ws.txt")));
    // Nothing runs the stop routine again.
    folder.write(QStringLiteral("ws.txt"), "");
    window.exitProgram();
    window.close();
    EXPECT_TRUE(folder.exists(QStringLiteral("ws.txt")));
    EXPECT_EQ(ended.count(), 1);
}

// Every way a close reaches the window, with the bot running: only the program's own close
// (Exit here; --quit and the signals in second_launch_test) ends the program and the bot.
struct CloseCase
{
    // Becomes part of the test's name as well, so it may hold only letters, digits and
    // underscores, and must differ from case to case.
    const char* name;
    // Gets the whole panel, because some ways act on the window and others on the tray menu.
    std::function<void(LoadedWindow&)> close;
    // True when this way must end the program and the bot; false when the window may only go out
    // of sight.
    bool ends;
};

// GoogleTest finds this function through the namespace of CloseCase, so it must stay beside the
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds nothing to the base; it gives the cases a suite name of their own to be instantiated under.
class MainWindowCloseWay : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P(MainWindowCloseWay, HidesWithTheBotRunningOrEndsWithItStopped)
{
    TempAppFolder folder;
    installBot(folder);
    BoxRecorder boxes;
    LoadedWindow panel(folder);
    QSignalSpy ended(&panel.window, &MainWindow::programEnded);
    ASSERT_TRUE(startAndWait(panel.supervisor));
    // The id is kept from before the close, because the later checks must ask about this very
    // process and not one started in its place.
    const qint64 bot = panel.supervisor.botPid();
    ASSERT_GT(bot, 0);
    panel.window.show();

    GetParam().close(panel);

    if (GetParam().ends) {
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(panel.window.isVisible());
        EXPECT_FALSE(panel.control<TrayIcon>("trayIcon")->isShown());
        // The program is told to end before the bot has gone, so its process gets time to finish.
        EXPECT_TRUE(waitUntil([&] { return !isRunning(bot); })) << "the bot outlived Exit";
        // What follows expects a living bot and an icon still in place, which holds only for the
        // ways that do not end the program.
        return;
    }
    EXPECT_EQ(ended.count(), 0) << "a close that is not the program's own ended it";
    // Hidden in the notification area, or minimized where none holds the icon (offscreen).
    if (panel.desktop.trayAvailable()) {
        EXPECT_FALSE(panel.window.isVisible());
    } else {
        EXPECT_TRUE(panel.window.isMinimized());
    }
    EXPECT_TRUE(panel.control<TrayIcon>("trayIcon")->isShown());
    // The bot is left alone: still the same process, still running, a while later too.
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(isRunning(bot));
    EXPECT_EQ(panel.supervisor.botPid(), bot);
    EXPECT_TRUE(panel.supervisor.botRunning());
    // And the window comes back from the menu.
    trayMenuItem(panel.desktop, QStringLiteral("&Open"))->trigger();
    EXPECT_TRUE(panel.window.isVisible());
    EXPECT_FALSE(panel.window.isMinimized());
    // These ways leave the bot running, so the test ends it itself before the folder goes.
    ASSERT_TRUE(stopAndWait(panel.supervisor));
}

// Each case becomes a test of its own, named by the last function after the case, so a failure
// tells which way of closing broke.
INSTANTIATE_TEST_SUITE_P(
    EachWay, MainWindowCloseWay,
    ::testing::Values(
        // The title bar's close box on X11: a spontaneous close event.
        CloseCase{"users_close_box",
                  [](LoadedWindow& panel) {
                      QCloseEvent close;
                      QSpontaneKeyEvent::setSpontaneous(&close);
                      QCoreApplication::instance()->notify(&panel.window, &close);
                  },
                  false},
        // A Wayland compositor's close (sway's kill, GNOME's Alt+F4) reaches Qt 6.4 as this.
        CloseCase{"platform_close", [](LoadedWindow& panel) { EXPECT_FALSE(panel.window.close()); },
                  false},
        CloseCase{"exit_from_the_menu",
                  [](LoadedWindow& panel) {
                      trayMenuItem(panel.desktop, QStringLiteral("Exit"))->trigger();
                  },
                  true}),
    [](const ::testing::TestParamInfo<CloseCase>& row) { return std::string(row.param.name); });

// ---- The tray icon ---------------------------------------------------------------------------

TEST(TrayIcon, TooltipIsCutTo127AndEachChangeKeepsTheOtherPart)
{
    const QIcon offline = offlinePicture();
    const QIcon ready = readyPicture();
    TrayIcon tray(offline, QStringLiteral("first"));
    EXPECT_EQ(tray.toolTip(), QStringLiteral("first"));
    EXPECT_TRUE(samePicture(tray.image(), offline));

    // 127 characters are the most that fit, so this text must come back whole.
    const QString exact(127, QLatin1Char('a'));
    tray.setToolTip(exact);
    EXPECT_EQ(tray.toolTip(), exact);
    // 200 characters, of which the first 127 are b and the other 73 are c. A cut made too late
    // would leave a c in the result, and one made too early would shorten the run of b.
    const QString longer = QString(127, QLatin1Char('b')) + QString(73, QLatin1Char('c'));
    tray.setToolTip(longer);
    EXPECT_EQ(tray.toolTip(), longer.left(127));
    tray.setToolTip(QString());
    EXPECT_TRUE(tray.toolTip().isEmpty());

    // The picture and the text are set by separate calls, so each is changed in turn and the other
    // must stay as it was.
    tray.setToolTip(QStringLiteral("kept"));
    tray.setImage(ready);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("kept"));
    EXPECT_TRUE(samePicture(tray.image(), ready));
    tray.setToolTip(QStringLiteral("changed"));
    EXPECT_TRUE(samePicture(tray.image(), ready));

    EXPECT_TRUE(tray.isShown());
    // From here on the icon is gone for good: the two setters called next may neither bring the
    // text back nor fail.
    tray.remove();
    EXPECT_FALSE(tray.isShown());
    tray.setToolTip(QStringLiteral("after"));
    tray.setImage(offline);
    EXPECT_TRUE(tray.toolTip().isEmpty()) << "a removed icon shows nothing";
}

TEST(TrayIcon, TheMenuIsHandedToTheIconNotOpenedByHand)
{
    TempAppFolder folder;
    LoadedWindow panel(folder);
    // StatusNotifierItem hosts ask for the menu the icon was given, over D-Bus; a menu opened by
    // the panel on a right click never reaches them.
    EXPECT_EQ(panel.control<TrayIcon>("trayIcon")->menu(), panel.control<QMenu>("trayMenu"));
}

TEST(TrayIcon, AClickOrDoubleClickOpensTheWindowAndNothingElseDoes)
{
    struct Case
    {
        const char* name;
        QSystemTrayIcon::ActivationReason reason;
        bool opens;
    };
    // Lists the reasons that open the window and those that must not, so that a right click meant
    // for the menu does not bring the window up as well.
    const Case cases[] = {
        {"a click", QSystemTrayIcon::Trigger, true},
        {"a double click", QSystemTrayIcon::DoubleClick, true},
        {"a middle click", QSystemTrayIcon::MiddleClick, false},
        {"the menu's own click", QSystemTrayIcon::Context, false},
        {"unknown", QSystemTrayIcon::Unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and panel for each case, so that a window opened by one click cannot pass
        // for the result of the next.
        TempAppFolder folder;
        LoadedWindow panel(folder);
        // Hiding after minimizing leaves a hidden window that is still marked as minimized. The
        // click must therefore show it and restore it too, or it would come back as a minimized
        // window.
        panel.window.showMinimized();
        panel.window.hide();
        // The offscreen platform has no icon to click, so the reason is handed over directly.
        panel.control<TrayIcon>("trayIcon")->activate(c.reason);
        EXPECT_EQ(panel.window.isVisible(), c.opens);
        if (c.opens) {
            EXPECT_FALSE(panel.window.isMinimized());
        }
    }
}

} // namespace
} // namespace quillon
