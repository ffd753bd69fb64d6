// The main of the gui tests: the widget application object exists for the whole run, on the
// offscreen platform unless told otherwise.
#include "private_runtime_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No desktop's session bus: no notification server of the developer's desktop shows the
    // tests' notices, and where a notice goes does not depend on who runs the tests.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const quillon::test::PrivateRuntimeDir runtimeDir;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
