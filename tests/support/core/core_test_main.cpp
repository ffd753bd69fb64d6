// The main of the unit tests: a Qt Core application object exists for the whole run (timers,
// QProcess and the event pump need it). No widgets and no display: nothing here may need one.
#include "private_runtime_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const quillon::test::PrivateRuntimeDir runtimeDir;
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
