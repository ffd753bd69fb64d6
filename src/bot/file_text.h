#pragma once
// Reading the files the bot writes: a marker's whole text and the counter's last line.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon {

// A pairing code is a few hundred bytes; a file far larger than that is no code of the bot's.
inline constexpr qint64 LargestMarkerText = 64 * 1024;

// The whole content of the file, bytes as stored, line breaks included; an empty file gives an
// empty array. Nothing when the file cannot be opened or read (gone, locked, a folder), is no
// regular file (a FIFO, a device) or holds more than `maxBytes`.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = LargestMarkerText);

// The last line of a text file as line-by-line reading would end on it. CR, LF and CRLF each
// end a line and are not part of it; a final line without an ending still counts; an ending at
// the very end of the file opens no further line.
struct LastLine
{
    enum class Status { Unreadable, NoLines, Found };
    Status status = Status::Unreadable;
    QByteArray text; // the line, when Found
};

// Reads only the tail of the file: the cost does not grow with the file's size. A last line
// longer than LargestMarkerText is no count: Unreadable, like a file that is no regular file.
LastLine readLastLine(const QString& path);

// Reads the whole file line by line, whatever its size. The reference that readLastLine must
// agree with (up to the length limit).
LastLine readLastLineByLines(const QString& path);

} // namespace quillon
