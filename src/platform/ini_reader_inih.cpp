#include "platform/ini_reader.h"

#include <INIReader.h>

#include <QFile>

namespace quillon {
namespace {

// A settings file holds a handful of lines; anything much bigger is not ours to parse.
constexpr qint64 kLargestSettingsFile = 1 << 20;
constexpr int kLongestValue = 254;

} // namespace

QString readIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue)
{
    QFile in(file);
    if (in.size() > kLargestSettingsFile || !in.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray text = in.read(kLargestSettingsFile + 1);
    if (text.size() > kLargestSettingsFile || text.contains('\0'))
        return defaultValue;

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
