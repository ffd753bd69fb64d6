#pragma once
// The main window: its controls, the state of the whole run, and every handler of the program.
// The handlers live beside their subsystem: shell/ (load, close, tray menu), bot/ (Start, STOP,
// Remove Session), client/ (the web request, sending a message), monitor/ (poll and tick).

#include "client/http_transfer.h"
#include "gui/tray_icon.h"

#include <QByteArray>
#include <QIcon>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace quillon {

class IntervalTimer;
class QrView;

// Where the main window finds the bot. The program uses the defaults; tests point it at a
// temporary folder and a loopback server of their own.
struct Form1Options
{
    QString appFolder; // empty: the folder of the program's own file
    QString botBaseUrl = QString::fromLatin1(BotBaseUrl);
    TransferTimeouts timeouts;
};

class Form1 final : public QWidget, public TrayImageOwner
{
    Q_OBJECT
public:
    using Options = Form1Options;

    // Why a close was asked for: the user (close box, Alt+F4) or anything else.
    enum class CloseReason { User, Other };

    explicit Form1(Options options = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up, close and unload.
    void Form_Load();
    void Form_QueryUnload(bool& Cancel, CloseReason UnloadMode);
    void Form_Unload();
    // A close that is not the user's (a termination signal, the desktop session ending): the
    // window unloads, the bot is stopped, the program ends. Runs at most once.
    void Unload();

    // Mouse activity of the window and of the tray icon, X in twips.
    void Form_MouseDown(qint16 Button, qint32 X);
    void Form_MouseMove(qint16 Button, qint32 X);
    void SysTray_RightClick();

    // Tray menu.
    void mnustart_Click();
    void mnuOpen_Click();
    void mnuStop_Click();
    void exitapp_Click();

    // Buttons: Start, STOP, Send Massage, Remove Session.
    void cmdStart_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    // The monitor tick and its file reading.
    void Timer1_Timer();
    std::optional<QByteArray> ReadFileToText(const QString& FilePath);

    // GET of URL; a failure gives an empty text, with a message box when NOERROR is "N".
    QString WebRequest(const QString& URL, const QString& NOERROR);

    QIcon Image1(quint8 index) const override;
    bool TrayAvailable() const;

    // The controls, by the names the whole program uses for them.
    QPushButton* cmdStart = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QLineEdit* txtPhone = nullptr;
    QLineEdit* txtMessage = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* LbNoMass = nullptr;
    QrView* QR1 = nullptr;
    IntervalTimer* Timer1 = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnustart = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuStop = nullptr;
    QAction* exitapp = nullptr;
    std::unique_ptr<clsSysTray> SysTray;

    // The state of the run.
    qint32 TickCount = 0;
    qint32 BotPid = 0;

signals:
    // The program is to end now (Exit, or the window has unloaded).
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void createControls();
    void createMenu();
    void setStatus(const QString& caption, const QColor& colour);
    void showStoppedLook();
    void StopBot();
    bool LaunchBot();
    void SendBotMessage();
    void CheckBotState();
    void stripPhoneLine();
    void showStartFailure(const QString& what, const QString& path, const QString& reason);
    void makeVisible();
    QString path(const char* suffix) const;

    Options options_;
    std::array<QIcon, 2> images_;
    bool inTick_ = false;
    bool unloaded_ = false;
};

// Colours the window writes, as the bot's people name them.
inline const QColor StatusRed{255, 0, 0};
inline const QColor StatusBlue{0, 0, 255};

} // namespace quillon
