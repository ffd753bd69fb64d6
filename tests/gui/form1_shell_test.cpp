// The main window as created and as loaded: layout, load sequence, closing, the tray component.
#include "gui_fixtures.h"

#include "shell/Form1.h"
#include "core/interval_timer.h"
#include "gui/qr_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <array>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::LoadedForm;
using test::TempAppFolder;

// The form is built but not loaded, so this pins what the constructor alone sets. Loading changes
// part of it: the START caption becomes "Start Bot" and txtPhone, empty here, gets "91".
TEST(Form1Layout, ControlsAreWhereTheWindowKeepsThem)
{
    TempAppFolder folder;
    Form1Options options;
    options.appFolder = folder.path();
    Form1 form(options);
    struct Row
    {
        const char* name;
        QWidget* control;
        // Relative to the form. QR1 starts at x 312 while the window is 270 wide, so it lies
        // outside the area the user sees, though it counts as visible, until a poll moves it to
        // the corner.
        QRect geometry; // logical pixels
        QString caption;
        bool visible;
        bool bold;
    } rows[] = {
        {"cmdStart", form.cmdStart, {4, 4, 69, 23}, QStringLiteral("START"), true, false},
        {"Command1", form.Command1, {74, 4, 69, 23}, QStringLiteral("STOP"), true, false},
        {"Command2", form.Command2, {6, 212, 97, 25}, QStringLiteral("Send Massage"), true, false},
        {"Command3",
         form.Command3,
         {6, 356, 103, 21},
         QStringLiteral("Remove Session"),
         false,
         false},
        {"txtPhone", form.txtPhone, {4, 120, 105, 29}, QString(), true, false},
        {"txtMessage", form.txtMessage, {4, 150, 263, 59}, QString(), true, false},
        {"lblStatus", form.lblStatus, {6, 286, 257, 19}, QStringLiteral("."), true, true},
        {"Label1", form.Label1, {156, 4, 29, 25}, QStringLiteral("Label1"), true, false},
        {"Label2", form.Label2, {6, 308, 257, 19}, QStringLiteral("."), true, false},
        {"Label3", form.Label3, {170, 212, 97, 17}, QStringLiteral("Label3"), true, false},
        {"Label4", form.Label4, {6, 330, 257, 21}, QStringLiteral("."), true, true},
        {"LbNoMass", form.LbNoMass, {146, 356, 117, 21}, QString(), true, false},
        {"QR1", form.QR1, {312, 24, 273, 273}, QString(), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.control->geometry(), row.geometry);
        EXPECT_EQ(row.control->isVisibleTo(&form), row.visible);
        EXPECT_EQ(row.control->font().bold(), row.bold);
        EXPECT_TRUE(row.control->isEnabled());
        // The caption is read through whichever of the three types matches. QR1 is none of them,
        // so its empty caption is not compared; its data is checked after the loop.
        if (auto* button = qobject_cast<QPushButton*>(row.control)) {
            EXPECT_EQ(button->text(), row.caption);
        } else if (auto* label = qobject_cast<QLabel*>(row.control)) {
            EXPECT_EQ(label->text(), row.caption);
        } else if (auto* box = qobject_cast<QLineEdit*>(row.control)) {
            EXPECT_EQ(box->text(), row.caption);
        }
    }
    EXPECT_EQ(form.Label4->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // A QLabel left on its default guesses whether its text is rich text. Plain text keeps file
    // contents and server answers shown in these labels from being read as markup.
    for (QLabel* label :
         {form.lblStatus, form.Label1, form.Label2, form.Label3, form.Label4, form.LbNoMass})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(form.QR1->DataString().isEmpty());
    EXPECT_EQ(form.Timer1->Interval(), 0);

    EXPECT_EQ(form.size(), QSize(270, 381));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the user cannot resize the window";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST(Form1Layout, StackingAndFocusOrder)
{
    TempAppFolder folder;
    Form1Options options;
    options.appFolder = folder.path();
    Form1 form(options);
    // Moved to the corner, the QR view lies above every button and text box it covers.
    form.QR1->move(0, 0);
    form.QR1->show();
    form.show();
    for (QWidget* below :
         {static_cast<QWidget*>(form.cmdStart), static_cast<QWidget*>(form.Command1),
          static_cast<QWidget*>(form.txtPhone), static_cast<QWidget*>(form.txtMessage),
          static_cast<QWidget*>(form.Command2)})
        EXPECT_EQ(form.childAt(below->geometry().center()), form.QR1)
            << below->metaObject()->className();
    // The view is 273 high and now starts at 0. The middle of lblStatus is near y 295 (286 plus
    // half of 19), below the view's lower edge, so the status stays readable while the code shows.
    EXPECT_NE(form.childAt(form.lblStatus->geometry().center()), form.QR1);

    // The focus chain is a ring that can also hold the form and other widgets, so the walk starts
    // at cmdStart and ends when it comes round to it. The limit of 40 stops a walk that never
    // does.
    std::vector<QWidget*> order;
    QWidget* w = form.cmdStart;
    do {
        order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form.cmdStart && order.size() < 40);
    // Gives the number of steps from cmdStart, which is 0. The checks compare these positions with
    // each other and not with exact places, so other widgets may stand between the controls.
    auto position = [&](QWidget* control) {
        return std::find(order.begin(), order.end(), control) - order.begin();
    };
    EXPECT_LT(position(form.cmdStart), position(form.txtPhone));
    EXPECT_LT(position(form.txtPhone), position(form.txtMessage));
    EXPECT_LT(position(form.txtMessage), position(form.Command1));
    EXPECT_LT(position(form.Command1), position(form.Command2));
    EXPECT_LT(position(form.Command2), position(form.Command3));
    EXPECT_EQ(form.QR1->focusPolicy(), Qt::NoFocus);
}

TEST(Form1Layout, TrayMenuItems)
{
    TempAppFolder folder;
    Form1Options options;
    options.appFolder = folder.path();
    Form1 form(options);
    const QList<QAction*> items = form.mnuPopup->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], form.mnustart);
    EXPECT_EQ(items[1], form.mnuOpen);
    EXPECT_EQ(items[2], form.mnuStop);
    EXPECT_EQ(items[3], form.exitapp);
    EXPECT_EQ(form.mnustart->text(), QStringLiteral("&Start"));
    EXPECT_EQ(form.mnuOpen->text(), QStringLiteral("&Open"));
    EXPECT_EQ(form.mnuStop->text(), QStringLiteral("Sto&p"));
    EXPECT_EQ(form.exitapp->text(), QStringLiteral("Exit"));
    for (QAction* item : items)
        EXPECT_TRUE(item->isEnabled() && item->isVisible());
}

TEST(Form1Load, WithoutSettingsTheBotIsNotStarted)
{
    TempAppFolder folder;
    BoxRecorder boxes;
    auto loaded = LoadedForm(folder);
    Form1& form = *loaded;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Orvanta Quillon Control"));
    EXPECT_EQ(form.cmdStart->text(), QStringLiteral("Start Bot"));
    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("Status: Stopped"));
    EXPECT_EQ(form.txtPhone->text(), QStringLiteral("91"));
    EXPECT_TRUE(form.cmdStart->isEnabled());
    EXPECT_FALSE(form.QR1->isVisibleTo(&form));
    EXPECT_EQ(form.Timer1->Interval(), 0);
    ASSERT_NE(form.SysTray, nullptr);
    EXPECT_EQ(form.SysTray->TooltipText(), QStringLiteral("WhatsApp Massage System"));
    EXPECT_EQ(form.SysTray->icon()->toolTip(), QStringLiteral("WhatsApp Massage System"));
    EXPECT_TRUE(boxes.boxes.empty());
}

// Start is observed through its one visible trace in a folder without a bot: the box that says
// the bot could not be started. No box means Start was not pressed.
TEST(Form1Load, AutostratValuesThatStartTheBot)
{
    // The value counts as a number that must equal 1, and the whole of it must be a number: "01",
    // "1.0" and "1e0" start the bot, "1abc" does not although it begins with 1.
    struct Case
    {
        const char* value;
        bool starts;
    } cases[] = {{"1", true},   {" 1", true}, {"01", true},   {"1.0", true},
                 {"1e0", true}, {"+1", true}, {"0", false},   {"2", false},
                 {"-1", false}, {"", false},  {"yes", false}, {"1abc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempAppFolder folder;
        // The file has to be in place before LoadedForm, which acts on it during the load. The
        // recorder is set up first for the same reason, as the failure box comes up then.
        folder.write(QStringLiteral("conf.ini"),
                     QByteArray("[quillon]\nAutostrat=") + c.value + "\n");
        BoxRecorder boxes;
        auto form = LoadedForm(folder);
        EXPECT_EQ(boxes.boxes.size(), c.starts ? 1u : 0u);
        EXPECT_TRUE(form->cmdStart->isEnabled()) << "a failed start leaves Start available";
        EXPECT_FALSE(form->isVisible());
    }
}

// Two routes are followed on one form. A user's close sets cancel and leaves the bot, the icon and
// the window's contents alone; any other reason lets the close go on. Form_QueryUnload answers
// whether the close may proceed, and Unload() is then called to carry it out.
TEST(Form1Close, TheUsersCloseHidesAndAnyOtherUnloads)
{
    TempAppFolder folder;
    auto loaded = LoadedForm(folder);
    Form1& form = *loaded;
    QSignalSpy ended(&form, &Form1::programEnded);

    form.show();
    bool cancel = false;
    form.Form_QueryUnload(cancel, Form1::CloseReason::User);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("Status: Stopped"))
        << "the bot is not touched";
    EXPECT_NE(form.SysTray->icon(), nullptr);

    form.mnuOpen_Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.txtPhone->text(), QStringLiteral("91")) << "the window keeps its contents";

    // Reset because the handler gets it by reference: a value left true from the first call would
    // hide whether this call allowed the close.
    cancel = false;
    form.Form_QueryUnload(cancel, Form1::CloseReason::Other);
    EXPECT_FALSE(cancel);

    // A close asked for by the program (a signal, the session ending) unloads: the bot is
    // stopped, the icon goes and the program is told to end, once.
    form.Unload();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("? BOT offline"));
    EXPECT_EQ(form.SysTray->icon(), nullptr);
    form.Unload();
    EXPECT_EQ(ended.count(), 1);
}

TEST(Form1Close, SpontaneousCloseOfTheWindowIsTheUsers)
{
    TempAppFolder folder;
    auto loaded = LoadedForm(folder);
    Form1& form = *loaded;
    QSignalSpy ended(&form, &Form1::programEnded);
    form.show();
    // The window manager's close box reaches the window as a spontaneous close event.
    QCloseEvent close;
    // QCoreApplication::sendEvent() clears the spontaneous flag, so the event is marked by hand
    // and given straight to notify(). Sent the usual way it would look like a close from the
    // program.
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::instance()->notify(&form, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(ended.count(), 0);
    // Without a notification area (as here, offscreen) the window is minimized instead, or it
    // could never be reached again.
    if (form.TrayAvailable()) {
        EXPECT_FALSE(form.isVisible());
    } else {
        EXPECT_TRUE(form.isMinimized());
    }
    EXPECT_NE(form.SysTray->icon(), nullptr);
}

// A small owner of tray images for testing clsSysTray without a form. Its two icons differ in
// size, 8 and 16 pixels, so availableSizes() tells which one is in use.
class RightClickProbe : public TrayImageOwner
{
public:
    // at() throws std::out_of_range for an index past 1, and the last check on SetIcon expects
    // that exception to come through to the caller.
    QIcon Image1(quint8 index) const override { return std::array{a, b}.at(index); }
    QIcon a = QIcon(QPixmap(8, 8));
    QIcon b = QIcon(QPixmap(16, 16));
};

// The tray message number arrives as an x position in twips, 15 to the pixel: 516 times 15 is
// 7740, the one value here that raises the signal. 516 itself, or 12 times 516 (6192), is not 7740
// and stays silent, and so do the neighbouring messages 517 and 514.
TEST(SysTray, OnlyTheRightButtonPressInTwipsRaisesRightClick)
{
    RightClickProbe owner;
    clsSysTray tray;
    tray.Init(owner, QStringLiteral("tip"));
    QSignalSpy spy(&tray, &clsSysTray::RightClick);
    struct Case
    {
        const char* name;
        qint32 x;
        bool raises;
    } cases[] = {{"right button down, 15 twips per pixel", 7740, true},
                 {"right button down in pixels", 516, false},
                 {"right button up", 15 * 517, false},
                 {"left button up", 15 * 514, false},
                 {"right button down at 12 twips per pixel", 12 * 516, false},
                 {"zero", 0, false},
                 {"a move over the window", 2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spy.clear();
        tray.MouseMove(0, c.x, owner);
        EXPECT_EQ(spy.count(), c.raises ? 1 : 0);
    }
}

TEST(SysTray, TooltipIsCutTo127AndEachChangeKeepsTheOtherPart)
{
    RightClickProbe owner;
    clsSysTray tray;
    tray.Init(owner, QStringLiteral("first"));
    // Fetched once and used to the end, so the later checks also need each change to update this
    // same icon object and not replace it.
    const QSystemTrayIcon* icon = tray.icon();
    ASSERT_NE(icon, nullptr);

    const QString exact(127, QLatin1Char('a'));
    tray.TooltipText(exact);
    EXPECT_EQ(icon->toolTip(), exact);
    // 200 characters whose first 127 are b and the rest c, so a cut in any other place shows in
    // the comparison. The text of exactly 127 above must pass whole.
    const QString longer = QString(127, QLatin1Char('b')) + QString(73, QLatin1Char('c'));
    tray.TooltipText(longer);
    EXPECT_EQ(icon->toolTip(), longer.left(127));
    tray.TooltipText(QString());
    EXPECT_TRUE(icon->toolTip().isEmpty());

    tray.TooltipText(QStringLiteral("kept"));
    tray.SetIcon(owner, 1);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("kept"));
    EXPECT_EQ(icon->icon().availableSizes(), owner.b.availableSizes());
    tray.TooltipText(QStringLiteral("changed"));
    EXPECT_EQ(icon->icon().availableSizes(), owner.b.availableSizes());
    EXPECT_THROW(tray.SetIcon(owner, 2), std::out_of_range) << "the owner's collection decides";
}

TEST(SysTray, TheWindowsOwnMouseEventsOpenNothing)
{
    TempAppFolder folder;
    auto loaded = LoadedForm(folder);
    Form1& form = *loaded;
    QSignalSpy spy(form.SysTray.get(), &clsSysTray::RightClick);
    // At 15 twips to the pixel the 270 pixel window is 4050 twips wide, so 4049 is its last
    // position. Real positions in the window stay well below the 7740 that stands for a right
    // click on the tray.
    for (qint32 x : {0, 15, 4049})
        form.Form_MouseDown(2, x);
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
} // namespace quillon
