#pragma once
// Numbers and times as the panel writes them.

#include <QDateTime>
#include <QString>

namespace quillon {

// Decimal digits, a minus sign only when negative, no grouping: "15", "-3".
QString plainNumber(qint64 value);

// Decimal digits after a sign position: a space for a number that is not negative, a minus
// sign otherwise: " 15", " 0", "-3".
QString signedNumber(qint64 value);

// A time of day in local time, hours and minutes: "14:32".
QString clockTime(const QDateTime& time);

} // namespace quillon
