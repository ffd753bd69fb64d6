#include "core/settings.h"

namespace quillon {
namespace {

// The blanks and digits of the C locale only: "１" or a no-break space make no number here.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Moves `at` past the digits there; how many there were.
qsizetype skipDigits(QStringView text, qsizetype& at)
{
    const qsizetype start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at - start;
}

// An optional sign, digits with an optional fraction (or a fraction alone), an optional
// exponent; nothing else. Checked by hand: a regular expression engine would be loaded for this
// one test.
bool isDecimalNumber(QStringView text)
{
    qsizetype at = 0;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        ++at;
    const qsizetype whole = skipDigits(text, at);
    qsizetype fraction = 0;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        fraction = skipDigits(text, at);
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
            ++at;
        if (skipDigits(text, at) == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

bool isNumericOne(const QString& value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && isBlank(value[begin]))
        ++begin;
    while (end > begin && isBlank(value[end - 1]))
        --end;
    const QStringView number = QStringView(value).mid(begin, end - begin);
    if (!isDecimalNumber(number))
        return false;
    bool ok = false;
    const double parsed = number.toDouble(&ok);
    return ok && parsed == 1.0;
}

} // namespace quillon
