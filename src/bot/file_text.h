#pragma once
// Reading the files the bot writes: a marker's whole text and the counter's last line.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon {

// The whole content of the file, bytes as stored, line breaks included; an empty file gives an
// empty array. Nothing when the file cannot be opened or read (gone, locked, a folder).
std::optional<QByteArray> readWholeFile(const QString& path);

// The last line of a text file as line-by-line reading would end on it. CR, LF and CRLF each
// end a line and are not part of it; a final line without an ending still counts; an ending at
// the very end of the file opens no further line.
struct LastLine
{
    enum class Status { Unreadable, NoLines, Found };
    Status status = Status::Unreadable;
    QByteArray text; // the line, when Found
};

// Reads only the tail of the file: the cost does not grow with the file's size.
LastLine readLastLine(const QString& path);

// Reads the whole file line by line. The reference that readLastLine must agree with.
LastLine readLastLineByLines(const QString& path);

} // namespace quillon
