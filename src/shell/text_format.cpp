/*
 * Writes whole numbers as decimal text, with an optional blank where a minus would stand.
 */
#include "shell/text_format.h"

namespace quillon {

QString PlainNumber(qint64 value)
{
    return QString::number(value);
}

QString SignedNumber(qint64 value)
{
    // Zero takes the blank too.
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

} // namespace quillon
