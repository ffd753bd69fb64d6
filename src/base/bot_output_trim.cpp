#include "base/bot_output_trim.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quillon {
namespace {

// What the bot wrote while the last part was being read is taken along, a few times at most: a
// bot that writes faster than that loses what came in the last moment, never more.
constexpr int CatchUpRounds = 4;

BotOutputTrim failed(const QFile& file)
{
    return {0, QStringLiteral("cannot trim %1: %2").arg(file.fileName(), file.errorString())};
}

} // namespace

BotOutputTrim trimBotOutput(const QString& path, qint64 limitBytes, qint64 keptBytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() <= limitBytes)
        return {};
    QFile file(path);
    // Never created here: a file gone since the look above stays gone.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return file.exists() ? failed(file) : BotOutputTrim{};
    qint64 size = file.size();
    if (size <= limitBytes || size <= keptBytes)
        return {};
    // The byte before the last part too: it tells whether that part begins a line.
    if (!file.seek(size - keptBytes - 1))
        return failed(file);
    QByteArray tail = file.read(keptBytes + 1);
    // From the first whole line; a tail that is one long line is kept as it is.
    const qsizetype lineStart = tail.indexOf('\n');
    if (lineStart >= 0 && lineStart + 1 < tail.size())
        tail.remove(0, lineStart + 1);
    else
        tail.remove(0, 1);
    const qint64 cut = size - tail.size();
    for (int round = 0; round < CatchUpRounds; ++round) {
        const qint64 now = file.size();
        if (now <= size)
            break;
        if (!file.seek(size))
            return failed(file);
        const QByteArray more = file.read(std::min(now - size, keptBytes));
        if (more.isEmpty())
            break;
        tail += more;
        size += more.size();
    }
    const QByteArray content =
        "[quillon-control: " + QByteArray::number(cut) + " bytes of earlier output cut]\n" + tail;
    if (!file.seek(0) || file.write(content) != content.size() || !file.flush() ||
        !file.resize(content.size()))
        return failed(file);
    return {cut, {}};
}

} // namespace quillon
