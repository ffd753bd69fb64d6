// The floor the panel is measured against: the least a Qt program with the panel's shape needs,
// a hidden window of the panel's size and an icon in the notification area. Nothing else.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget window;
    window.resize(270, 381);

    // A plain square drawn in memory: no image file, no image plug-in.
    QPixmap square(22, 22);
    square.fill(QColor(200, 30, 30));
    QSystemTrayIcon icon{QIcon(square)};
    icon.setToolTip(QStringLiteral("bare tray"));
    icon.show();

    return QApplication::exec();
}
