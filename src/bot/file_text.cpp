#include "bot/file_text.h"

#include "platform/regular_file.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace quillon {

namespace {

// How far the tail reader steps back at a time. Any size of at least two bytes gives the same
// result; this one keeps a short last line to a single read.
constexpr qint64 TailChunk = 4096;

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

LastLine Unreadable()
{
    return {};
}

LastLine NoLines()
{
    return {LastLine::Status::NoLines, {}};
}

LastLine Found(QByteArray text)
{
    return {LastLine::Status::Found, std::move(text)};
}

// Exactly `length` bytes from `offset`; nothing when the file fails or got shorter meanwhile.
std::optional<QByteArray> ReadAt(QFile& file, qint64 offset, qint64 length)
{
    if (!file.seek(offset))
        return std::nullopt;
    QByteArray bytes = file.read(length);
    if (bytes.size() != length)
        return std::nullopt;
    return bytes;
}

// Length of the line ending that closes the file, 0 when its last line runs to the end.
// A CR always starts a line ending, so an LF right after a CR is always the second half of
// a CRLF, wherever the pair sits.
qint64 FinalLineEndLength(const QByteArray& tail)
{
    const qsizetype n = tail.size();
    if (n == 0 || !IsLineEnd(tail[n - 1]))
        return 0;
    return tail[n - 1] == '\n' && n >= 2 && tail[n - 2] == '\r' ? 2 : 1;
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes)
{
    return readRegularFile(path, maxBytes);
}

LastLine readLastLine(const QString& path)
{
    const std::unique_ptr<QFile> opened = openRegularFile(path);
    if (!opened)
        return Unreadable();
    QFile& file = *opened;
    const qint64 size = file.size();
    if (size == 0)
        return NoLines();

    // Step back from the end of the file. The first step always holds the whole final line
    // ending (at most two bytes), so only the start of the line needs further steps.
    std::vector<QByteArray> pieces; // the last line's bytes, last piece first
    qint64 chunkStart = size;
    qint64 lineLength = 0;
    bool first = true;
    while (chunkStart > 0) {
        const qint64 length = std::min(TailChunk, chunkStart);
        chunkStart -= length;
        const std::optional<QByteArray> chunk = ReadAt(file, chunkStart, length);
        if (!chunk)
            return Unreadable();
        qsizetype lineEnd = chunk->size();
        if (first) {
            lineEnd -= FinalLineEndLength(*chunk);
            first = false;
        }
        qsizetype lineStart = lineEnd;
        while (lineStart > 0 && !IsLineEnd((*chunk)[lineStart - 1]))
            --lineStart;
        pieces.push_back(chunk->sliced(lineStart, lineEnd - lineStart));
        lineLength += lineEnd - lineStart;
        if (lineLength > LargestMarkerText)
            return Unreadable(); // no count is that long: a file of garbage, not read to its end
        if (lineStart > 0)
            break; // the previous line's ending is in this chunk
    }

    QByteArray line;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
        line += *piece;
    return Found(std::move(line));
}

LastLine readLastLineByLines(const QString& path)
{
    const std::optional<QByteArray> bytes =
        readWholeFile(path, std::numeric_limits<qint64>::max());
    if (!bytes)
        return Unreadable();

    LastLine last = NoLines();
    const qsizetype n = bytes->size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && !IsLineEnd((*bytes)[end]))
            ++end;
        last = Found(bytes->sliced(pos, end - pos));
        if (end == n)
            break;
        const bool crlf = (*bytes)[end] == '\r' && end + 1 < n && (*bytes)[end + 1] == '\n';
        pos = end + (crlf ? 2 : 1);
    }
    return last;
}

} // namespace quillon
