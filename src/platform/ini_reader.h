#pragma once
// Reading one value of an INI file. One implementation per operating system: inih on POSIX, the
// system's own profile reader on Windows.

#include <QString>

namespace quillon {

// The value of `key` in `section` of the INI file at `file`, or `defaultValue` when the file, the
// section or the key is missing. Section and key match without regard to case; a value has at
// most 254 characters. A file that cannot be read, is not text (holds NUL bytes) or is far larger
// than any settings file counts as missing.
QString readIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue);

} // namespace quillon
