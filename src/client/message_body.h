#pragma once
// The JSON body of a send request.

#include <QByteArray>
#include <QString>

namespace quillon {

// {"phone":"<phone>","message":"<message>"} as UTF-8: that member order, no white space, the
// quotation mark and reverse solidus escaped, \b \f \n \r \t as short escapes, other control
// characters as \u00XX, everything else (apostrophe, slash, non-ASCII) as typed.
QByteArray sendMessageBody(const QString& phone, const QString& message);

} // namespace quillon
