// What the QR view costs when the window hands it the pairing text every second: the same text
// again (the usual case) against a new text, and one paint of a pairing-sized code.
#include "gui/qr_view.h"

#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

// A 240-character text shaped like the bot's pairing payload.
QByteArray PairingText(char last)
{
    QByteArray text = "2@";
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; text.size() < 239; ++i)
        text += (i % 45 == 44) ? ',' : alphabet[(i * 7) % 64];
    return text + last;
}

void BM_QrSetText_Unchanged(benchmark::State& state)
{
    quillon::QrView view;
    view.setText(PairingText('A'));
    // A fresh copy, as a text read from the file again would be: no shared buffer to compare.
    const QByteArray again = PairingText('A');
    for (auto _ : state)
        view.setText(again);
}

void BM_QrSetText_Changed(benchmark::State& state)
{
    quillon::QrView view;
    const QByteArray texts[] = {PairingText('A'), PairingText('B')};
    int next = 0;
    for (auto _ : state) {
        view.setText(texts[next]);
        next ^= 1;
    }
}

void BM_QrPaint273(benchmark::State& state)
{
    quillon::QrView view;
    view.resize(273, 273);
    view.setText(PairingText('A'));
    for (auto _ : state) {
        QPixmap pixels = view.grab();
        benchmark::DoNotOptimize(pixels);
    }
}

} // namespace

BENCHMARK(BM_QrSetText_Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrSetText_Changed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QrPaint273)->Unit(benchmark::kMicrosecond);
