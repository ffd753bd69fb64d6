#include "client/message_body.h"

#include <nlohmann/json.hpp>

namespace quillon {

QByteArray sendMessageBody(const QString& phone, const QString& message)
{
    // ordered_json keeps "phone" before "message". dump() without indentation puts no white
    // space between tokens, escapes only the quotation mark, the reverse solidus and the
    // control characters (short forms where JSON has them, else \u00xx in lower-case hex) and,
    // with ensure_ascii off, writes everything else as the UTF-8 it got. toUtf8() already
    // writes a lone surrogate as "?", so the bytes are valid UTF-8; `replace` only makes sure
    // that invalid bytes, should any ever arrive, could never make dump() throw.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["phone"] = phone.toStdString();
    body["message"] = message.toStdString();
    const std::string text =
        body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quillon
