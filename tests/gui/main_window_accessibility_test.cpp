// The window for keyboard and screen reader users: what an assistive technology reads for each
// control, and Return or Enter on a focused button pressing it once.
#include "box_recorder.h"
#include "gui_fixtures.h"
#include "installed_bot.h"
#include "loopback_server.h"
#include "supervisor_waits.h"
#include "temp_app_folder.h"

#include "client/http_transfer.h"
#include "gui/qr_view.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::LoadedWindow;
using test::LoopbackServer;
using test::TempAppFolder;
using test::waitUntil;

// One control as an assistive technology should read it. The control is looked up by its object
// name, and name is what gets read out, which for the text boxes, labels and code is not the text
// on screen.
struct AccessibleCase
{
    const char* control;
    QAccessible::Role role;
    QString name;
    QString descriptionHas; // part of the description; empty: none asked for
};

TEST(MainWindowAccessibility, EveryControlHasARoleAndAName)
{
    TempAppFolder folder;
    LoadedWindow panel(folder);
    const AccessibleCase cases[] = {
        {"phoneEdit", QAccessible::EditableText, QStringLiteral("Phone number"), {}},
        {"messageEdit", QAccessible::EditableText, QStringLiteral("Message"), {}},
        {"startButton", QAccessible::Button, QStringLiteral("Start Bot"), {}},
        {"stopButton", QAccessible::Button, QStringLiteral("STOP"), {}},
        {"sendButton", QAccessible::Button, QStringLiteral("Send Massage"), {}},
        {"removeSessionButton", QAccessible::Button, QStringLiteral("Remove Session"), {}},
        {"statusLabel", QAccessible::StaticText, QStringLiteral("Status"), {}},
        {"messageCountLabel", QAccessible::StaticText, QStringLiteral("Messages sent"), {}},
        {"qrView", QAccessible::Graphic, QStringLiteral("Pairing code"),
         QStringLiteral("point the camera at this code")},
    };
    for (const AccessibleCase& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = test::findControl<QWidget>(panel.window, c.control);
        // Qt owns and caches the interface, so it is not deleted here. Null would mean that the
        // control has no accessible form at all, and the checks below would dereference it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), c.role);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
        if (!c.descriptionHas.isEmpty()) {
            EXPECT_TRUE(accessible->text(QAccessible::Description).contains(c.descriptionHas))
                << accessible->text(QAccessible::Description).toStdString();
        }
    }
}

TEST(MainWindowAccessibility, TheWindowIsAFrameNamedForTheProgram)
{
    TempAppFolder folder;
    LoadedWindow panel(folder);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&panel.window);
    ASSERT_NE(accessible, nullptr);
    // A plain widget would be a client area (AT-SPI's "filler"); Window is AT-SPI's frame.
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Orvanta Quillon Control"));
}

// While the pairing code shows it covers both boxes and every button: the keyboard's focus must
// never rest on one of them, or typing goes where nobody sees it.
TEST(MainWindowFocus, NeverRestsUnderThePairingCode)
{
    TempAppFolder folder;
    installBot(folder);
    // The stand-in bot shows its code and waits to be scanned.
    struct NeverPairs
    {
        // The bot is a child process and takes its environment at launch, so this has to be set
        // before Start is clicked. The destructor removes it again, on a failed assertion too, so
        // later tests in this process do not inherit it.
        NeverPairs() { qputenv("BOTSIM_PAIR_AFTER", "never"); }
        ~NeverPairs() { qunsetenv("BOTSIM_PAIR_AFTER"); }
    } neverPairs;
    BoxRecorder boxes;
    LoadedWindow panel(folder);
    auto* start = panel.control<QPushButton>("startButton");
    auto* qr = panel.control<QrView>("qrView");
    panel.window.show();
    // QApplication::focusWidget() looks in the active window and is null when there is none, so
    // the focus checks need the window to be active first.
    QApplication::setActiveWindow(&panel.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.window));
    start->setFocus(Qt::TabFocusReason);

    start->click();
    ASSERT_TRUE(waitUntil([&] { return qr->isVisible(); }, 40000));
    EXPECT_EQ(QApplication::focusWidget(), qr) << "after Start, with the code shown";

    // Neither Tab nor Shift+Tab nor a direct hand-over leaves it under the code.
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        // The key goes to whatever has the focus, as a real one would; the code must accept the
        // focus and give it to no covered control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        EXPECT_EQ(QApplication::focusWidget(), qr) << "after a Tab with " << int(modifiers);
    }
    panel.control<QLineEdit>("messageEdit")->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), qr);

    // Once the code goes (the phone scanned it), the controls it covered take the focus again.
    const TransferResult scan = httpPostJson(QStringLiteral("http://127.0.0.1:3033/sim/scan"), {});
    ASSERT_TRUE(std::holds_alternative<TransferReply>(scan)) << "the stand-in bot refused the scan";
    ASSERT_TRUE(waitUntil([&] { return !qr->isVisible(); }, 40000));
    panel.control<QLineEdit>("phoneEdit")->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), panel.control<QLineEdit>("phoneEdit"));
    panel.supervisor.stop();
}

TEST(MainWindowAccessibility, TheStatusAndCountAreReadWithWhatTheyShow)
{
    TempAppFolder folder;
    installBot(folder);
    LoadedWindow panel(folder);
    folder.write(QStringLiteral("log/message-counter.txt"), "1\n2\n3\n");
    panel.supervisor.start();
    // The ticks are driven by hand, so the tenth comes without waiting for a timer. The counter
    // file is already written by then, with 3 as its last line.
    for (int tick = 0; tick < 10; ++tick) // the count is read at the tenth
        panel.supervisor.tick();
    for (const char* name : {"statusLabel", "messageCountLabel"}) {
        SCOPED_TRACE(name);
        auto* label = test::findControl<QLabel>(panel.window, name);
        // Without this an empty label with an empty description would pass the comparison below.
        ASSERT_FALSE(label->text().isEmpty());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description),
                  label->text());
    }
    panel.supervisor.stop();
}

struct KeyCase
{
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    size_t sends; // messages sent by the key
};

// GoogleTest finds this through the parameter's namespace, so it has to stay beside KeyCase.
// Failures then print the row's name and not the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

// The order of the members matters: panel is built last, from the address of a server and a folder
// that already exist, and is destroyed first. The reply is set in the constructor's body, after
// the panel has loaded and before a test sends anything.
class FocusedSendButton : public ::testing::TestWithParam<KeyCase>
{
protected:
    FocusedSendButton() { server.reply("/send", 200, "{\"status\":\"success\"}"); }

    LoopbackServer server;
    TempAppFolder folder;
    BoxRecorder boxes;
    LoadedWindow panel{folder, server.url()};
};

TEST_P(FocusedSendButton, PressesOnReturnOrEnterOnly)
{
    const KeyCase& c = GetParam();
    panel.control<QLineEdit>("phoneEdit")->setText(QStringLiteral("919800000001"));
    panel.control<QLineEdit>("messageEdit")->setText(QStringLiteral("hello"));
    auto* send = panel.control<QPushButton>("sendButton");
    panel.window.show();
    send->setFocus(Qt::TabFocusReason);

    // Built by hand because QTest::keyClick() cannot mark a key as repeated. The release is sent
    // as well: a button that acted on both would send twice, and the request count would show it.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
    QCoreApplication::sendEvent(send, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString(), c.autoRepeat);
    QCoreApplication::sendEvent(send, &release);

    // The message goes in the background: its answer is in when Send is back.
    EXPECT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    EXPECT_EQ(server.requests().size(), c.sends);
    EXPECT_EQ(boxes.boxes.size(), c.sends) << "one answer for each message sent";
}

// The keypad's Enter carries KeypadModifier, so a check for no modifiers at all would wrongly
// refuse it, while Ctrl has to be refused. The row names become part of the test names, where
// GoogleTest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, FocusedSendButton,
    ::testing::Values(KeyCase{"return", Qt::Key_Return, Qt::NoModifier, false, 1},
                      KeyCase{"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier, false, 1},
                      KeyCase{"held_return_repeats_nothing", Qt::Key_Return, Qt::NoModifier, true,
                              0},
                      KeyCase{"ctrl_return", Qt::Key_Return, Qt::ControlModifier, false, 0},
                      KeyCase{"a_letter", Qt::Key_A, Qt::NoModifier, false, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

TEST(MainWindowAccessibility, ReturnOnADisabledButtonDoesNothing)
{
    TempAppFolder folder;
    installBot(folder);
    LoadedWindow panel(folder);
    ASSERT_TRUE(test::startAndWait(panel.supervisor));
    auto* start = panel.control<QPushButton>("startButton");
    ASSERT_FALSE(start->isEnabled());
    // The process id is kept because a restart could finish unseen: launchPending catches a launch
    // still under way, a changed id one already done.
    const qint32 bot = panel.supervisor.botPid();
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_FALSE(panel.supervisor.display().launchPending) << "Start ran again";
    EXPECT_EQ(panel.supervisor.botPid(), bot) << "Start ran again";
    EXPECT_TRUE(test::stopAndWait(panel.supervisor));
}

TEST(MainWindowAccessibility, TheButtonsKeepTheirLookAndHaveNoAccessKeys)
{
    TempAppFolder folder;
    LoadedWindow panel(folder);
    for (const char* name : {"startButton", "stopButton", "sendButton", "removeSessionButton"}) {
        SCOPED_TRACE(name);
        const auto* button = panel.control<QPushButton>(name);
        // QPushButton answers Return by itself when it is auto-default. With that switched off for
        // the look, the Return handling tested above has to come from the program.
        EXPECT_FALSE(button->autoDefault()) << "an auto-default button is drawn otherwise";
        EXPECT_FALSE(button->text().contains(QLatin1Char('&')));
        // An & in the caption would make a shortcut, and one can also be set without it, so both
        // are checked.
        EXPECT_TRUE(button->shortcut().isEmpty());
    }
}

} // namespace
} // namespace quillon
