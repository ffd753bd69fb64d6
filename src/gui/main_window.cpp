#include "gui/main_window.h"

#include "base/message_box.h"
#include "base/panel_texts.h"
#include "base/program_info.h"
#include "core/bot_supervisor.h"
#include "gui/pictures/pictures.h"
#include "gui/qr_view.h"
#include "gui/return_presses_button.h"
#include "gui/window_state.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quillon {
namespace {

const QColor kRed{255, 0, 0};
const QColor kBlue{0, 0, 255};

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// A plain top-level widget reads as a filler to a screen reader; the panel is a window (a frame
// to AT-SPI).
QAccessibleInterface* accessibleMainWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String(MainWindow::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

MainWindow::MainWindow(BotSupervisor& supervisor, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      supervisor_(supervisor), shown_(supervisor.display())
{
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(accessibleMainWindow);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow)
    setObjectName(QStringLiteral("mainWindow"));
    // Sizes and positions are in logical pixels; Qt scales them to the screen itself.
    setFixedSize(270, 381);
    // The layout was made for an 8-point face of Arial's widths; the desktop's own font (9-point
    // DejaVu Sans, Segoe UI) is wider and would cut counts and the tick short. Arial is on every
    // Windows; on Linux fontconfig gives its metric twin, Liberation Sans.
    setFont(QFont(QStringLiteral("Arial"), 8));
    setWindowIcon(windowIconPicture());
    setWindowTitle(QString::fromLatin1(ProgramTitle));
    connect(&supervisor_, &BotSupervisor::displayChanged, this, &MainWindow::render);
    connect(&supervisor_, &BotSupervisor::windowShowRequested, this, &MainWindow::bringUp);
    connect(&supervisor_, &BotSupervisor::inputsCleared, this, [this] {
        if (!startButton_) {
            phoneText_.clear();
            inputsCleared_ = true;
            return;
        }
        phoneEdit_->clear();
        messageEdit_->clear();
    });
}

void MainWindow::buildControls()
{
    if (startButton_)
        return;
    createControls();
    phoneEdit_->setText(phoneText_);
    if (inputsCleared_)
        messageEdit_->clear();
    drawControls();
}

void MainWindow::setVisible(bool visible)
{
    if (visible)
        buildControls();
    QWidget::setVisible(visible);
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls()
{
    // Labels first: they lie on the window's surface, beneath every other control.
    auto label = [this](const char* name, const QString& caption, QRect geometry, bool bold) {
        auto* control = new QLabel(caption, this);
        control->setObjectName(QLatin1String(name));
        control->setTextFormat(Qt::PlainText); // bot replies and file contents are never markup
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control->setGeometry(geometry);
        if (bold) {
            QFont font = control->font();
            font.setBold(true);
            control->setFont(font);
        }
        return control;
    };
    statusLabel_ = label("statusLabel", QStringLiteral("."), QRect(6, 286, 257, 19), true);
    tickCountLabel_ =
        label("tickCountLabel", PanelDisplay{}.tickCount, QRect(156, 4, 45, 25), false);
    startLineLabel_ = label("startLineLabel", QStringLiteral("."), QRect(6, 308, 257, 19), false);
    botPidLabel_ = label("botPidLabel", PanelDisplay{}.botPid, QRect(170, 212, 97, 17), false);
    phoneLabel_ = label("phoneLabel", QStringLiteral("."), QRect(6, 330, 257, 21), true);
    setTextColour(phoneLabel_, kBlue);
    // Widened (leftwards, into free space) to hold a count of seven digits.
    messageCountLabel_ = label("messageCountLabel", QString(), QRect(136, 356, 130, 21), false);

    // Then from the bottom of the stack to its top; each new sibling lies above the earlier ones.
    auto button = [this](const char* name, const QString& caption, QRect geometry) {
        auto* control = new QPushButton(caption, this);
        control->setObjectName(QLatin1String(name));
        control->setGeometry(geometry);
        control->setAutoDefault(false);
        pressOnReturn(control);
        return control;
    };
    auto textBox = [this](const char* name, QRect geometry) {
        auto* control = new QLineEdit(this);
        control->setObjectName(QLatin1String(name));
        control->setGeometry(geometry);
        return control;
    };
    removeSessionButton_ =
        button("removeSessionButton", text::RemoveSessionCaption, QRect(6, 356, 103, 21));
    removeSessionButton_->setVisible(false);
    startButton_ = button("startButton", text::StartCaption, QRect(4, 4, 69, 23));
    phoneEdit_ = textBox("phoneEdit", QRect(4, 120, 105, 29));
    messageEdit_ = textBox("messageEdit", QRect(4, 150, 263, 59));
    stopButton_ = button("stopButton", text::StopCaption, QRect(74, 4, 69, 23));
    sendButton_ = button("sendButton", text::SendCaption, QRect(6, 212, 97, 25));
    qrView_ = new QrView(this);
    qrView_->setObjectName(QStringLiteral("qrView"));
    // Over the window's top left corner, above the controls it covers, while a code waits.
    qrView_->setGeometry(QRect(0, 0, 273, 273));
    qrView_->setVisible(false);

    // What a screen reader says for controls whose caption does not name them.
    phoneEdit_->setAccessibleName(QStringLiteral("Phone number"));
    messageEdit_->setAccessibleName(QStringLiteral("Message"));
    statusLabel_->setAccessibleName(QStringLiteral("Status"));
    messageCountLabel_->setAccessibleName(QStringLiteral("Messages sent"));

    setTabOrder(startButton_, phoneEdit_);
    setTabOrder(phoneEdit_, messageEdit_);
    setTabOrder(messageEdit_, stopButton_);
    // The pairing code sits between STOP and Send in the tab order: while it shows, it is the
    // one control in sight that takes the focus.
    setTabOrder(stopButton_, qrView_);
    setTabOrder(qrView_, sendButton_);
    setTabOrder(sendButton_, removeSessionButton_);

    connect(startButton_, &QPushButton::clicked, &supervisor_, &BotSupervisor::start);
    connect(stopButton_, &QPushButton::clicked, &supervisor_, &BotSupervisor::stop);
    connect(removeSessionButton_, &QPushButton::clicked, &supervisor_,
            &BotSupervisor::removeSession);
    // Start disables itself and Qt hands the focus on to the phone box, which the pairing code
    // soon covers; a Tab, too, can land under it. Typing must never go into a box nobody sees.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == this)
            keepFocusInSight();
    });
    connect(sendButton_, &QPushButton::clicked, this,
            [this] { supervisor_.sendMessage(phoneEdit_->text(), messageEdit_->text()); });
}

void MainWindow::setTrayCheck(std::function<bool()> trayAvailable)
{
    trayAvailable_ = std::move(trayAvailable);
}

void MainWindow::render(const PanelDisplay& display)
{
    shown_ = display;
    drawControls();
}

void MainWindow::drawControls()
{
    if (!startButton_)
        return;
    const PanelDisplay& display = shown_;
    statusLabel_->setText(display.status);
    // Named for what it is, the label's text would no longer be read: it goes in the
    // description, which a screen reader reads after the name and announces when it changes.
    statusLabel_->setAccessibleDescription(display.status);
    switch (display.statusColour) {
    case StatusColour::Plain:
        statusLabel_->setPalette(palette());
        break;
    case StatusColour::Red:
        setTextColour(statusLabel_, kRed);
        break;
    case StatusColour::Blue:
        setTextColour(statusLabel_, kBlue);
        break;
    }
    tickCountLabel_->setText(display.tickCount);
    startLineLabel_->setText(display.startLine);
    startLineLabel_->setVisible(display.startLineVisible);
    botPidLabel_->setText(display.botPid);
    phoneLabel_->setText(display.phoneLine);
    messageCountLabel_->setText(display.messageCount);
    messageCountLabel_->setAccessibleDescription(display.messageCount);
    if (display.qrCodeVisible)
        qrView_->setText(display.qrCode);
    qrView_->setVisible(display.qrCodeVisible);
    keepFocusInSight();
    startButton_->setEnabled(display.startAvailable);
    stopButton_->setEnabled(display.stopAvailable);
    sendButton_->setEnabled(display.sendAvailable);
    removeSessionButton_->setVisible(display.removeSessionAvailable);
}

void MainWindow::bringUp()
{
    // Un-minimized and un-rolled-up: a window brought up must be seen whole.
    if (isMinimized())
        showNormal();
    else
        show();
    unshadeWindow(*this);
}

void MainWindow::showAndRaise(const QByteArray& activationToken)
{
    bringUp();
    raise();
    // Qt 6.4's Wayland platform spends the token it finds in XDG_ACTIVATION_TOKEN on the next
    // activation, and clears it; without one a compositor leaves a covered window where it is
    // (sway marks it urgent, GNOME says the panel is ready). X11 window managers need none.
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    activateWindow();
}

bool MainWindow::coveredByPairingCode(const QWidget* control) const
{
    return qrView_ && control != qrView_ && control->parentWidget() == this &&
           qrView_->isVisible() && qrView_->geometry().intersects(control->geometry());
}

void MainWindow::keepFocusInSight()
{
    QWidget* focused = focusWidget();
    if (!focused || !coveredByPairingCode(focused))
        return;
    // The next control in the tab order that the user can see and that takes the focus.
    for (QWidget* next = focused->nextInFocusChain(); next != focused;
         next = next->nextInFocusChain()) {
        if (next->window() == this && next != this && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) && !coveredByPairingCode(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // Nothing in sight takes it: the window keeps it, so keys go into no control.
    focused->clearFocus();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (ended_) {
        event->accept();
        return;
    }
    // Only the program's own close (exitProgram) ends it. Every other close is the user's, or
    // the desktop's on the user's behalf: the title bar's box, Alt+F4, the window menu, a
    // Wayland compositor's close, which reaches Qt as a plain close() and not a spontaneous one.
    // The panel lives on in the tray; the bot is not touched.
    if (!exitRequested_) {
        event->ignore();
        // Without a notification area a hidden window could never be reached again.
        if (trayAvailable_ && trayAvailable_())
            hide();
        else
            showMinimized();
        return;
    }
    event->accept();
    end();
}

void MainWindow::exitProgram()
{
    if (ended_)
        return;
    // Said here, and only here, that this close ends the program; then through the close
    // event, as any close: the window goes at once.
    exitRequested_ = true;
    close();
    // A window never shown gets no close event from Qt: end all the same.
    if (!ended_)
        end();
}

void MainWindow::end()
{
    ended_ = true;
    // The bot is asked to end, as Stop does; the program ends once it has (shutDownComplete).
    supervisor_.shutDown();
    emit programEnded();
}

} // namespace quillon
