#include "platform/ini_reader.h"

#include "platform/regular_file.h"

#include <INIReader.h>

namespace quillon {
namespace {

// A settings file holds a handful of lines; anything much bigger is not ours to parse.
constexpr qint64 kLargestSettingsFile = 1 << 20;
constexpr int kLongestValue = 254;

} // namespace

QString readIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue)
{
    // Never the path itself to a parser that would open it: the file may be a FIFO.
    const std::optional<QByteArray> read = readRegularFile(file, kLargestSettingsFile);
    if (!read || read->contains('\0'))
        return defaultValue;
    const QByteArray& text = *read;

    const INIReader reader(text.constData(), static_cast<size_t>(text.size()));
    if (reader.ParseError() < 0)
        return defaultValue;
    // Lines the parser cannot make sense of are skipped, as the system's own reader skips them.
    const std::string missing = "\x01missing";
    const std::string value = reader.Get(section.toStdString(), key.toStdString(), missing);
    if (value == missing)
        return defaultValue;
    return QString::fromUtf8(value).left(kLongestValue);
}

} // namespace quillon
