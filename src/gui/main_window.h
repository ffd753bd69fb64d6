#pragma once
// The panel's window: lays out the controls, forwards the user's commands to the supervisor and
// draws what the supervisor says the panel shows. Its place on the desktop (tray icon, menu,
// notices) is the DesktopIntegration it owns.

#include "core/panel_display.h"
#include "gui/desktop_integration.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

class BotSupervisor;
class QrView;

class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(BotSupervisor& supervisor, LaunchCommand launch = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Brings the panel up as the program starts: the window hidden, the icon in the tray.
    void load();
    // A close that is not the user's (a termination signal, the desktop session ending): the
    // bot is stopped, the icon goes, the program ends. Runs at most once.
    void unload();
    // Whether a notification area holds the icon now.
    bool trayAvailable() const;
    // Shows the window, brought to the front: Open, a click on the icon, a second launch.
    void showAndRaise();
    // Exit: stops the bot and ends the program.
    void exitProgram();
    // Makes the window's controls now. They are otherwise made when the window is first shown:
    // a panel that lives in the tray all day need not load the fonts and widgets it never draws.
    void buildControls();

    void setVisible(bool visible) override;

signals:
    // The program is to end now (Exit, or the window has unloaded).
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void render(const PanelDisplay& display);
    void drawControls();
    void bringUp();
    void end();

    BotSupervisor& supervisor_;
    DesktopIntegration* desktop_;
    bool ended_ = false;
    // What the controls are to show, kept while they are not made yet (nothing before the load:
    // until then they keep their captions as made).
    std::optional<PanelDisplay> shown_;
    QString startCaption_ = QStringLiteral("START");
    QString phoneText_;
    bool inputsCleared_ = false;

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
