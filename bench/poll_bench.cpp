// What one tick of the monitor costs the UI thread when nothing is happening, and when a QR
// code waits unchanged: the two states the panel spends nearly all its time in.
#include "shell/Form1.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A tick that reads no counter and refreshes no phone: the poll and the tick's own bookkeeping.
void RunQuietTicks(benchmark::State& state, quillon::Form1& form)
{
    for (auto _ : state) {
        form.TickCount = 1;
        form.Timer1_Timer();
    }
}

void BM_TickIdle(benchmark::State& state)
{
    QTemporaryDir folder;
    quillon::Form1Options options;
    options.appFolder = folder.path();
    quillon::Form1 form(options);
    form.Form_Load();
    RunQuietTicks(state, form);
}

void BM_TickQrUnchanged(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile code(folder.path() + QStringLiteral("/qr.txt"));
    if (!code.open(QIODevice::WriteOnly))
        state.SkipWithError("cannot write the pairing code");
    code.write(QByteArray("2@") + QByteArray(235, 'A'));
    code.close();
    quillon::Form1Options options;
    options.appFolder = folder.path();
    quillon::Form1 form(options);
    form.Form_Load();
    form.Timer1_Timer(); // the first tick encodes the code; the measured ones find it unchanged
    RunQuietTicks(state, form);
}

} // namespace

BENCHMARK(BM_TickIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickQrUnchanged)->Unit(benchmark::kMicrosecond);
