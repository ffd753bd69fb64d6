#pragma once
// How the settings file's values are judged.

#include <QString>

namespace quillon {

// True when `value`, read as a number (blanks around it, an optional sign, digits, an optional
// fraction and exponent), equals 1. Anything that is not such a number is false.
bool isNumericOne(const QString& value);

} // namespace quillon
