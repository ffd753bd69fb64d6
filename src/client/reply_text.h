#pragma once
// Turning a reply body into text by the character set its Content-Type names.

#include <QByteArray>
#include <QString>

namespace quillon {

// The body decoded by the "charset" parameter of contentType (null or without one: UTF-8).
// UTF-8 and Latin-1 under their usual names, any case, quoted or not; another name Qt knows
// is decoded by Qt; an unknown one falls back to UTF-8. Bytes that are not valid in the
// chosen encoding become U+FFFD; a byte order mark in front is no part of the text and is
// dropped. Nothing here fails.
QString decodeReplyBody(const QByteArray& body, const char* contentType);

} // namespace quillon
