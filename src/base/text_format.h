#pragma once
// Numbers as the window writes them.

#include <QString>

namespace quillon {

// Decimal digits, a minus sign only when negative, no grouping: "15", "-3".
QString plainNumber(qint64 value);

// Decimal digits after a sign position: a space for a number that is not negative, a minus
// sign otherwise: " 15", " 0", "-3".
QString signedNumber(qint64 value);

} // namespace quillon
