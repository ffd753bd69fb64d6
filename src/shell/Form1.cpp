#include "shell/Form1.h"

#include "gui/pictures/pictures.h"
#include "bot/bot_contract.h"
#include "core/interval_timer.h"
#include "gui/qr_view.h"
#include "core/message_box.h"
#include "core/settings.h"
#include "platform/ini_reader.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <stdexcept>

namespace quillon {
namespace {

// The window is laid out in twips, 15 to a logical pixel; Qt scales logical pixels itself.
constexpr int kTwipsPerPixel = 15;

QRect twips(int left, int top, int width, int height)
{
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
            height / kTwipsPerPixel};
}

qint16 buttonCode(Qt::MouseButtons buttons)
{
    qint16 code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

qint32 toTwips(qreal x)
{
    return qRound(x * kTwipsPerPixel);
}

} // namespace

Form1::Form1(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)), images_{offlinePicture(), readyPicture()}
{
    if (options_.appFolder.isEmpty())
        options_.appFolder = QCoreApplication::applicationDirPath();
    setFixedSize(4050 / kTwipsPerPixel, 5715 / kTwipsPerPixel);
    setWindowIcon(windowIconPicture());
    setMouseTracking(true);
    createControls();
    createMenu();
}

Form1::~Form1() = default;

void Form1::createControls()
{
    // Labels first: they lie on the window's surface, beneath every other control.
    auto label = [this](const QString& caption, QRect geometry, bool bold) {
        auto* control = new QLabel(caption, this);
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
    lblStatus = label(QStringLiteral("."), twips(90, 4290, 3855, 285), true);
    Label1 = label(QStringLiteral("Label1"), twips(2340, 60, 435, 375), false);
    Label2 = label(QStringLiteral("."), twips(90, 4620, 3855, 285), false);
    Label3 = label(QStringLiteral("Label3"), twips(2550, 3180, 1455, 255), false);
    Label4 = label(QStringLiteral("."), twips(90, 4950, 3855, 315), true);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, StatusBlue);
    Label4->setPalette(blue);
    LbNoMass = label(QString(), twips(2190, 5340, 1755, 315), false);

    // Then from the bottom of the stack to its top; each new sibling lies above the earlier ones.
    auto button = [this](const QString& caption, QRect geometry) {
        auto* control = new QPushButton(caption, this);
        control->setGeometry(geometry);
        control->setAutoDefault(false);
        return control;
    };
    auto textBox = [this](QRect geometry) {
        auto* control = new QLineEdit(this);
        control->setGeometry(geometry);
        return control;
    };
    Command3 = button(QStringLiteral("Remove Session"), twips(90, 5340, 1545, 315));
    Command3->setVisible(false);
    cmdStart = button(QStringLiteral("START"), twips(60, 60, 1035, 345));
    txtPhone = textBox(twips(60, 1800, 1575, 435));
    txtMessage = textBox(twips(60, 2250, 3945, 885));
    Command1 = button(QStringLiteral("STOP"), twips(1110, 60, 1035, 345));
    Command2 = button(QStringLiteral("Send Massage"), twips(90, 3180, 1455, 375));
    QR1 = new QrView(this);
    QR1->setGeometry(twips(4680, 360, 4095, 4095));

    setTabOrder(cmdStart, txtPhone);
    setTabOrder(txtPhone, txtMessage);
    setTabOrder(txtMessage, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);

    Timer1 = new IntervalTimer(this);

    connect(cmdStart, &QPushButton::clicked, this, &Form1::cmdStart_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Timer1, &IntervalTimer::Timer, this, &Form1::Timer1_Timer);
}

void Form1::createMenu()
{
    mnuPopup = new QMenu(QStringLiteral("Popup"), this);
    mnustart = mnuPopup->addAction(QStringLiteral("&Start"), this, &Form1::mnustart_Click);
    mnuOpen = mnuPopup->addAction(QStringLiteral("&Open"), this, &Form1::mnuOpen_Click);
    mnuStop = mnuPopup->addAction(QStringLiteral("Sto&p"), this, &Form1::mnuStop_Click);
    exitapp = mnuPopup->addAction(QStringLiteral("Exit"), this, &Form1::exitapp_Click);
}

void Form1::Form_Load()
{
    setVisible(false);
    SysTray = std::make_unique<clsSysTray>();
    SysTray->Init(*this, QStringLiteral("WhatsApp Massage System"));
    connect(SysTray.get(), &clsSysTray::RightClick, this, &Form1::SysTray_RightClick);
    connect(SysTray.get(), &clsSysTray::mouseActivity, this, [this](qint32 xTwips) {
        // Out of the platform's own handler first: a StatusNotifierItem host waits for the
        // activation call to return, and the menu must not hold it up.
        QTimer::singleShot(0, this, [this, xTwips] { Form_MouseMove(0, xTwips); });
    });
    setWindowTitle(QString::fromLatin1(ProgramTitle));
    cmdStart->setText(QStringLiteral("Start Bot"));
    lblStatus->setText(QStringLiteral("Status: Stopped"));
    txtPhone->setText(QStringLiteral("91"));
    QR1->setVisible(false);
    SysTray->SetIcon(*this, 0);
    const QString value = readIniValue(path(botpath::Settings), QStringLiteral("quillon"),
                                       QStringLiteral("Autostrat"), QStringLiteral("0"));
    if (isNumericOne(value))
        cmdStart_Click();
}

void Form1::Form_QueryUnload(bool& Cancel, CloseReason UnloadMode)
{
    if (UnloadMode != CloseReason::User)
        return;
    Cancel = true;
    // Without a notification area a hidden window could never be reached again.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
}

void Form1::Form_Unload()
{
    StopBot();
}

void Form1::Unload()
{
    if (unloaded_)
        return;
    close();
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (unloaded_) {
        event->accept();
        return;
    }
    // A close that comes from the window system is the user's; one asked for by the program
    // itself (a signal, the session ending) is not.
    bool cancel = false;
    Form_QueryUnload(cancel, event->spontaneous() ? CloseReason::User : CloseReason::Other);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    unloaded_ = true;
    Form_Unload();
    if (SysTray)
        SysTray->Remove();
    emit programEnded();
}

void Form1::mousePressEvent(QMouseEvent* event)
{
    Form_MouseDown(buttonCode(event->button()), toTwips(event->position().x()));
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    Form_MouseMove(buttonCode(event->buttons()), toTwips(event->position().x()));
}

void Form1::Form_MouseDown(qint16 Button, qint32 X)
{
    if (SysTray)
        SysTray->MouseMove(Button, X, *this);
}

void Form1::Form_MouseMove(qint16 Button, qint32 X)
{
    if (SysTray)
        SysTray->MouseMove(Button, X, *this);
}

void Form1::SysTray_RightClick()
{
    mnuPopup->exec(QCursor::pos());
}

void Form1::mnuOpen_Click()
{
    makeVisible();
}

QIcon Form1::Image1(quint8 index) const
{
    return images_.at(index);
}

bool Form1::TrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Form1::setStatus(const QString& caption, const QColor& colour)
{
    lblStatus->setText(caption);
    QPalette palette = lblStatus->palette();
    palette.setColor(QPalette::WindowText, colour);
    lblStatus->setPalette(palette);
}

void Form1::makeVisible()
{
    if (isMinimized())
        showNormal();
    else
        show();
}

QString Form1::path(const char* suffix) const
{
    return appPath(options_.appFolder, suffix);
}

} // namespace quillon
