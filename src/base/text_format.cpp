#include "base/text_format.h"

namespace quillon {

QString plainNumber(qint64 value)
{
    return QString::number(value);
}

QString signedNumber(qint64 value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

QString clockTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace quillon
