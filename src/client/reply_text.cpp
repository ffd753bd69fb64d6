#include "client/reply_text.h"

#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>

namespace quillon {

namespace {

// The value of the "charset" parameter, unquoted and lower-case; empty when there is none.
// A media type reads "type/subtype; name=value; name="value"", with white space allowed
// around each part.
QByteArray CharsetOf(const char* contentType)
{
    if (contentType == nullptr)
        return {};
    const QList<QByteArray> parts = QByteArray(contentType).split(';');
    // The first part is the media type itself.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.mid(1, value.size() - 2).trimmed();
        return value.toLower();
    }
    return {};
}

bool IsUtf8Name(const QByteArray& charset)
{
    return charset.isEmpty() || charset == "utf-8" || charset == "utf8";
}

bool IsLatin1Name(const QByteArray& charset)
{
    return charset == "iso-8859-1" || charset == "iso8859-1" || charset == "iso_8859-1" ||
           charset == "latin1" || charset == "latin-1" || charset == "l1";
}

} // namespace

QString decodeReplyBody(const QByteArray& body, const char* contentType)
{
    const QByteArray charset = CharsetOf(contentType);
    if (IsUtf8Name(charset))
        return QString::fromUtf8(body);
    if (IsLatin1Name(charset))
        return QString::fromLatin1(body);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
        return decoder.decode(body);
    return QString::fromUtf8(body);
}

} // namespace quillon
