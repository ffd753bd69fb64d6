// A plain window that another program's window can be hidden behind: the scenarios that check a
// launcher brings the panel forward cover the panel with it first. It takes the focus when it is
// shown, as any program a user opens after the panel would, and stays until it is ended.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Its own app_id, so that a compositor's window list tells it from the panel.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillon-e2e-cover"));
    QLabel window(QStringLiteral("A window that covers the panel"));
    window.setWindowTitle(QStringLiteral("Cover"));
    window.setAlignment(Qt::AlignCenter);
    // Larger than the panel's window wherever the compositor places either.
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
