#include "core/settings.h"

#include <QRegularExpression>

namespace quillon {

bool isNumericOne(const QString& value)
{
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!number.match(value).hasMatch())
        return false;
    bool ok = false;
    const double parsed = value.trimmed().toDouble(&ok);
    return ok && parsed == 1.0;
}

} // namespace quillon
