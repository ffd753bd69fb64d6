#pragma once
// The panel's window: lays out the controls, forwards the user's commands to the supervisor and
// draws what the supervisor says the panel shows. Its place on the desktop (tray icon, menu,
// notices) is the DesktopIntegration's.

#include "core/panel_display.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace quillon {

class BotSupervisor;
class QrView;

class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    // Hidden until shown, drawing what the supervisor shows from the start.
    explicit MainWindow(BotSupervisor& supervisor, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Tells whether a notification area holds the panel's icon, so that the user's close can
    // hide the window there. Without it, or while it says no, a close minimizes the window:
    // hidden, it could never be reached again.
    void setTrayCheck(std::function<bool()> trayAvailable);
    // Shows the window, brought to the front, un-minimized and unrolled: Open, a click on the
    // icon, a second launch.
    // `activationToken` is the one the desktop gave the launch that asked (a second launch,
    // --show): on Wayland only a window activated with one may take the focus.
    void showAndRaise(const QByteArray& activationToken = {});
    // The panel's own launch is over: its token (takeLaunchToken) goes to the window when the
    // start showed it, else only ends the desktop's feedback for it (no busy cursor left).
    void finishLaunch(const QByteArray& launchToken);
    // Ends the program: Exit, a termination signal, the desktop session ending. The window
    // closes, the bot is stopped, programEnded follows. Runs at most once.
    void exitProgram();
    // Makes the window's controls now. They are otherwise made when the window is first shown:
    // a panel that lives in the tray all day need not load the fonts and widgets it never draws.
    void buildControls();

    void setVisible(bool visible) override;

signals:
    // The program is to end now: the icon goes, the bot is being stopped.
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    // Sizes the window for the screen it is shown on: its full size where that fits, else as
    // much of it as fits, resizable and scrolled, top-left first (window_fit.h).
    void fitToScreen();
    void render(const PanelDisplay& display);
    void drawControls();
    void bringUp();
    // Whether the pairing code, shown, lies over `control`.
    bool coveredByPairingCode(const QWidget* control) const;
    // Moves the focus off a control the pairing code covers, to the next one in sight.
    void keepFocusInSight();
    void end();

    BotSupervisor& supervisor_;
    std::function<bool()> trayAvailable_;
    // Set by exitProgram alone: the one close that ends the program.
    bool exitRequested_ = false;
    bool ended_ = false;
    // Shown once: the window manager has placed it, and a place off the screen is undone.
    bool placedBefore_ = false;
    // What the controls show, kept while they are not made yet.
    PanelDisplay shown_;
    // The phone box starts with the country code; a new run clears it.
    QString phoneText_ = text::PhoneBoxPrefill;
    bool inputsCleared_ = false;

    // The controls lie on a surface of the layout's size, scrolled where the window is smaller.
    QScrollArea* scroller_ = nullptr;
    QWidget* surface_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* removeSessionButton_ = nullptr;
    QLineEdit* phoneEdit_ = nullptr;
    QLineEdit* messageEdit_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* tickCountLabel_ = nullptr;
    QLabel* startLineLabel_ = nullptr;
    QLabel* botPidLabel_ = nullptr;
    QLabel* phoneLabel_ = nullptr;
    QLabel* messageCountLabel_ = nullptr;
    QrView* qrView_ = nullptr;
};

} // namespace quillon
