// What reading the counter's last line costs on a tiny file and on a 100 MB one, with the tail
// reader and with the reference that reads every line.
#include "bot/file_text.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

namespace {

// Counter files made once per run in a temporary folder: the lines "1\n", "2\n", ... up to
// the size asked for.
class CounterFiles
{
public:
    static const CounterFiles& instance()
    {
        static const CounterFiles files;
        return files;
    }

    QString small;
    QString large;

private:
    CounterFiles()
    {
        if (!dir_.isValid()) {
            std::fprintf(stderr, "no temporary folder for the counter files\n");
            return;
        }
        small = write(QStringLiteral("counter-10B.txt"), 10);
        large = write(QStringLiteral("counter-100MB.txt"), 100'000'000);
    }

    QString write(const QString& name, qint64 size) const
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return path;
        }
        std::string block;
        qint64 written = 0;
        long long number = 0;
        char digits[24];
        while (written < size) {
            block.clear();
            while (block.size() < (1u << 20) && written + qint64(block.size()) < size) {
                block.append(digits, std::to_chars(digits, digits + sizeof digits, ++number).ptr);
                block += '\n';
            }
            file.write(block.data(), qint64(block.size()));
            written += qint64(block.size());
        }
        return path;
    }

    QTemporaryDir dir_;
};

enum class Counter { Small, Large };

const QString& PathOf(Counter counter)
{
    const CounterFiles& files = CounterFiles::instance();
    return counter == Counter::Small ? files.small : files.large;
}

template <typename Reader> void ReadCounter(benchmark::State& state, Reader reader, Counter counter)
{
    const QString& path = PathOf(counter);
    const qint64 size = QFile(path).size();
    for (auto _ : state) {
        quillon::LastLine last = reader(path);
        benchmark::DoNotOptimize(last);
        if (last.status != quillon::LastLine::Status::Found) {
            state.SkipWithError("the counter has no last line");
            break;
        }
    }
    state.counters["file_bytes"] = double(size);
}

void BM_ReadLastLine(benchmark::State& state, Counter counter)
{
    ReadCounter(state, quillon::readLastLine, counter);
}

void BM_ReadLastLineByLines(benchmark::State& state, Counter counter)
{
    ReadCounter(state, quillon::readLastLineByLines, counter);
}

} // namespace

BENCHMARK_CAPTURE(BM_ReadLastLine, counter_10B, Counter::Small)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadLastLine, counter_100MB, Counter::Large)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadLastLineByLines, counter_10B, Counter::Small)
    ->Unit(benchmark::kMicrosecond);
// Each pass reads 100 MB: a few are enough to see the figure.
BENCHMARK_CAPTURE(BM_ReadLastLineByLines, counter_100MB, Counter::Large)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
