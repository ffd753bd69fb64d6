#include "platform/bot_output_drain.h"

#include "platform/output_pipe.h"

#include <QFile>

#include <exception>
#include <vector>

namespace quillon {
namespace {

// One read from the pipe: what the file may pass its limit by.
constexpr qint64 ReadBytes = 64 * 1024;

} // namespace

struct BotOutputDrain::Shared
{
    std::unique_ptr<OutputPipe> pipe;
    QString file;
    qint64 limit = 0;
    CutReport report;
};

namespace {

// The drain's thread: reads until the pipe ends or is interrupted. What cannot be written (a full
// disk, a file taken away) is read all the same and dropped: the bot never waits on the file.
void drain(BotOutputDrain::CutReport& report, OutputPipe& pipe, const QString& path, qint64 limit)
{
    QFile file(path);
    const auto reopen = [&] {
        return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    };
    bool writable = reopen();
    qint64 size = writable ? file.size() : 0;
    std::vector<char> buffer(static_cast<std::size_t>(ReadBytes));
    for (qint64 got; (got = pipe.readSome(buffer.data(), ReadBytes)) > 0;) {
        if (!writable || file.write(buffer.data(), got) != got)
            continue;
        size += got;
        if (size <= limit)
            continue;
        file.close();
        report(trimBotOutput(path, limit, limit * BotOutputKeptBytes / BotOutputLimitBytes));
        writable = reopen();
        size = writable ? file.size() : 0;
    }
}

} // namespace

BotOutputDrain::BotOutputDrain(std::unique_ptr<OutputPipe> pipe, QString outputFile,
                               qint64 limitBytes, CutReport report)
    : shared_(std::make_shared<Shared>())
{
    shared_->pipe = std::move(pipe);
    shared_->file = std::move(outputFile);
    shared_->limit = limitBytes;
    shared_->report = std::move(report);
    thread_ = std::jthread([shared = shared_] {
        try { // what escapes a thread ends the whole program
            drain(shared->report, *shared->pipe, shared->file, shared->limit);
        } catch (const std::exception& failure) {
            BotOutputTrim told;
            told.error = QStringLiteral("the bot's output is no longer kept: ") +
                         QString::fromLocal8Bit(failure.what());
            shared->report(told);
        }
    });
}

BotOutputDrain::~BotOutputDrain()
{
    shared_->pipe->interrupt();
}

} // namespace quillon
