// A panel reduced to its bot, for the test of a panel that is killed outright: it launches the
// program named by its first argument with BotProcess (in the folder of the second, output to
// the third), prints the bot's pid on a line of its own and waits to be killed.
#include "platform/bot_process.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    quillon::adoptOrphanedDescendants();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: bot_process_panel PROGRAM FOLDER OUTPUT\n");
        return 2;
    }
    quillon::BotProcess bot;
    const quillon::LaunchResult launch = bot.launch(arguments[1], arguments[2], arguments[3]);
    if (!launch.started) {
        std::fprintf(stderr, "%s\n", qPrintable(launch.error));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(launch.pid));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
