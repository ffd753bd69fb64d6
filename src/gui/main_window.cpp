#include "gui/main_window.h"

#include "core/bot_supervisor.h"
#include "base/message_box.h"
#include "base/panel_texts.h"
#include "base/program_info.h"
#include "gui/pictures/pictures.h"
#include "gui/qr_view.h"
#include "gui/return_presses_button.h"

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

} // namespace

MainWindow::MainWindow(BotSupervisor& supervisor, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      supervisor_(supervisor), shown_(supervisor.display())
{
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
    startLineLabel_ =
        label("startLineLabel", QStringLiteral("."), QRect(6, 308, 257, 19), false);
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
    setTabOrder(stopButton_, sendButton_);
    setTabOrder(sendButton_, removeSessionButton_);

    connect(startButton_, &QPushButton::clicked, &supervisor_, &BotSupervisor::start);
    connect(stopButton_, &QPushButton::clicked, &supervisor_, &BotSupervisor::stop);
    connect(removeSessionButton_, &QPushButton::clicked, &supervisor_,
            &BotSupervisor::removeSession);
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
    startButton_->setEnabled(display.startAvailable);
    stopButton_->setEnabled(display.stopAvailable);
    sendButton_->setEnabled(display.sendAvailable);
    removeSessionButton_->setVisible(display.removeSessionAvailable);
}

void MainWindow::bringUp()
{
    if (isMinimized())
        showNormal();
    else
        show();
}

void MainWindow::showAndRaise()
{
    bringUp();
    raise();
    activateWindow();
}


void MainWindow::closeEvent(QCloseEvent* event)
{
    if (ended_) {
        event->accept();
        return;
    }
    // A close that comes from the window system is the user's: the panel lives on in the tray.
    // One asked for by the program itself (Exit, a signal, the session ending) ends it.
    if (event->spontaneous()) {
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
    // Through the close event, as the window system's close would: the window goes at once.
    if (!ended_)
        close();
}

void MainWindow::end()
{
    ended_ = true;
    // The bot is asked to end, as Stop does; the program ends once it has (shutDownComplete).
    supervisor_.shutDown();
    emit programEnded();
}

} // namespace quillon
