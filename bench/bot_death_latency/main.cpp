// How long the panel takes to show that its bot died: the stand-in bot is started in a temporary
// folder, comes online, and is killed with SIGKILL; the time from the kill to the stopped look
// is printed for each round, with the median. Usage: bot_death_latency <stand-in bot> [rounds]
#include "core/bot_supervisor.h"
#include "base/message_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

using namespace quillon;

namespace {

// The condition is tested before the deadline, so one that already holds succeeds whatever the
// limit. Events are processed between tests, which lets the supervisor's work on this thread go on
// while main waits.
bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <stand-in bot> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    qputenv("BOTSIM_NO_QR", "1");
    qputenv("BOTSIM_READY_AFTER", "0");
    // Boxes become lines on stderr, since a QCoreApplication cannot show widgets.
    setMessageBoxPresenter([](const QString& text, BoxIcon, BoxKind) {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    });

    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir folder;
        QFile::copy(QString::fromLocal8Bit(argv[1]), folder.filePath(QStringLiteral("Bot")));
        SupervisorOptions options;
        options.appFolder = folder.path();
        BotSupervisor supervisor(options);
        QElapsedTimer sinceKill;
        double latency = -1;
        QObject::connect(&supervisor, &BotSupervisor::displayChanged, [&](const PanelDisplay& d) {
            // The timer is invalid until it is started just before the kill, so earlier displays
            // are ignored. The negative start value lets only the first matching status count:
            // 2,500,000 ns is stored as 2.5, and later displays leave it alone.
            if (latency < 0 && sinceKill.isValid() && d.status.contains(QLatin1String("unexpect")))
                latency = static_cast<double>(sinceKill.nsecsElapsed()) / 1e6;
        });
        supervisor.start();
        if (!waitFor([&] { return supervisor.display().trayImage == TrayImage::Ready; }, 15000)) {
            std::fprintf(stderr, "round %d: the bot did not come online\n", round);
            return 1;
        }
        // Starting the clock also arms the handler above, so it has to come before the kill; the
        // cost of the kill call is therefore part of the figure.
        sinceKill.start();
        ::kill(static_cast<pid_t>(supervisor.botPid()), SIGKILL);
        waitFor([&] { return latency >= 0; }, 5000);
        std::printf("round %d: %.2f ms from SIGKILL to the stopped look\n", round, latency);
        latencies.push_back(latency);
        supervisor.stop();
    }
    // Sorting puts the median in the middle: five rounds take index 2, while four also take index
    // 2, the upper of the two middle values.
    std::sort(latencies.begin(), latencies.end());
    std::printf("median %.2f ms, min %.2f ms, max %.2f ms over %zu rounds\n",
                latencies[latencies.size() / 2], latencies.front(), latencies.back(),
                latencies.size());
    return 0;
}
