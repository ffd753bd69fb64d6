#include "platform/ini_reader.h"

#include "platform/regular_file.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace quillon {
namespace {

// A settings file holds a handful of lines; anything much bigger is not ours to parse.
constexpr qint64 kLargestSettingsFile = 1 << 20;
// Room for the longest value and the terminating NUL: the system cuts longer values itself.
constexpr DWORD kValueBuffer = 255;

// The files the system's reader must not see: too large, unreadable, or not text.
bool isSettingsText(const QString& file)
{
    const std::optional<QByteArray> text = readRegularFile(file, kLargestSettingsFile);
    return text && !text->contains('\0');
}

} // namespace

// The system's own profile reader, as the bot's users know it from every other Windows program.
// Where it reads differently from inih (the Linux reader): an inline "; comment" stays part of
// the value, a value in double quotes loses them, and a file without a byte-order mark is read in
// the ANSI code page. The checks before it keep the rules the Linux reader has for files that
// are too large or not text.
QString readIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue)
{
    // A bare file name would be looked for in the Windows folder: always hand over a full path.
    const QString fullPath = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (!isSettingsText(fullPath))
        return defaultValue;

    // The default is told apart from a value by a marker no settings file holds.
    const std::wstring missing = L"\x01missing";
    wchar_t value[kValueBuffer] = {};
    GetPrivateProfileStringW(section.toStdWString().c_str(), key.toStdWString().c_str(),
                             missing.c_str(), value, kValueBuffer, fullPath.toStdWString().c_str());
    const QString read = QString::fromWCharArray(value);
    return read == QString::fromStdWString(missing) ? defaultValue : read;
}

} // namespace quillon
