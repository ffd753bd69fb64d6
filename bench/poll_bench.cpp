// What one tick of the monitor costs the UI thread when nothing is happening, and when a QR
// code waits unchanged: the two states the panel spends nearly all its time in. The window is
// attached, so drawing what each tick publishes is part of the figure.
#include "core/bot_supervisor.h"
#include "gui/desktop_integration.h"
#include "gui/main_window.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

quillon::SupervisorOptions inFolder(const QString& folder)
{
    quillon::SupervisorOptions options;
    options.appFolder = folder;
    return options;
}

// The panel as the program runs it: the icon, the supervisor and its window.
struct Panel
{
    explicit Panel(const QString& folder) : supervisor(inFolder(folder)), window(supervisor)
    {
        desktop.follow(supervisor, window);
    }

    quillon::DesktopIntegration desktop;
    quillon::BotSupervisor supervisor;
    quillon::MainWindow window;
};

// Ticks 1 to 9 read no counter and refresh no phone: the poll and the tick's own bookkeeping.
// A fresh panel takes over before the tenth; making it (and its first tick, which encodes a
// waiting code) is not measured.
void RunQuietTicks(benchmark::State& state, const QString& folder)
{
    // Every fresh tray icon makes a platform without a notification area say so once; the
    // figures are what this run is for.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
    auto fresh = [&] {
        auto panel = std::make_unique<Panel>(folder);
        panel->supervisor.tick();
        return panel;
    };
    auto panel = fresh();
    for (auto _ : state) {
        if (panel->supervisor.tickCount() == 9) {
            state.PauseTiming();
            panel = fresh();
            state.ResumeTiming();
        }
        panel->supervisor.tick();
    }
}

void BM_TickIdle(benchmark::State& state)
{
    QTemporaryDir folder;
    RunQuietTicks(state, folder.path());
}

void BM_TickQrUnchanged(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile code(folder.path() + QStringLiteral("/qr.txt"));
    if (!code.open(QIODevice::WriteOnly))
        state.SkipWithError("cannot write the pairing code");
    code.write(QByteArray("2@") + QByteArray(235, 'A'));
    code.close();
    RunQuietTicks(state, folder.path());
}

} // namespace

BENCHMARK(BM_TickIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickQrUnchanged)->Unit(benchmark::kMicrosecond);
