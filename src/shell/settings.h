#pragma once
// The settings file beside the program: the one value it may hold, and how that value is judged.

#include <QString>

namespace quillon {

// The value of `key` in `section` of the INI file at `file`, or `defaultValue` when the file, the
// section or the key is missing. Section and key match without regard to case; a value has at
// most 254 characters. A file that cannot be read, is not text (holds NUL bytes) or is far larger
// than any settings file counts as missing.
QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue);

// True when `value`, read as a number (blanks around it, an optional sign, digits, an optional
// fraction and exponent), equals 1. Anything that is not such a number is false.
bool IsNumericOne(const QString& value);

} // namespace quillon
