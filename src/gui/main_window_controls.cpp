#include "gui/main_window.h"

// The window's controls: made where the panel has always had them, drawn from what the
// supervisor shows, and the focus kept on one the user can see.

#include "base/panel_texts.h"
#include "core/bot_supervisor.h"
#include "gui/qr_view.h"
#include "gui/return_presses_button.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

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

} // namespace

void MainWindow::createControls()
{
    // The surface the controls lie on, of the layout's size; the window shows all of it where
    // the screen has room, and scrolls it where the window had to be made smaller.
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("windowScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus); // the controls take the focus, never the frame
    scroller_->viewport()->setBackgroundRole(QPalette::Window);
    surface_ = new QWidget;
    surface_->setObjectName(QStringLiteral("windowSurface"));
    surface_->setFixedSize(size());
    scroller_->setWidget(surface_);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroller_);

    // Labels first: they lie on the window's surface, beneath every other control.
    auto label = [this](const char* name, const QString& caption, QRect geometry, bool bold) {
        auto* control = new QLabel(caption, surface_);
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
        auto* control = new QPushButton(caption, surface_);
        control->setObjectName(QLatin1String(name));
        control->setGeometry(geometry);
        control->setAutoDefault(false);
        pressOnReturn(control);
        return control;
    };
    auto textBox = [this](const char* name, QRect geometry) {
        auto* control = new QLineEdit(surface_);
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
    qrView_ = new QrView(surface_);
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

bool MainWindow::coveredByPairingCode(const QWidget* control) const
{
    return qrView_ && control != qrView_ && control->parentWidget() == surface_ &&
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

} // namespace quillon
