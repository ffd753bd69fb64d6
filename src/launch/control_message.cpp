#include "launch/control_message.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace quillon {
namespace {

struct CommandWord
{
    ControlCommand command;
    const char* word;
};

// Words must stay within a to z: parseControlMessage refuses other characters before it looks
// here.
constexpr std::array<CommandWord, 5> Words{{{ControlCommand::Show, "show"},
                                            {ControlCommand::Start, "start"},
                                            {ControlCommand::Stop, "stop"},
                                            {ControlCommand::Quit, "quit"},
                                            {ControlCommand::Status, "status"}}};

ControlRefusal refuse(ControlRefusal::Reason reason, const QString& detail)
{
    return {reason, detail};
}

bool isWordCharacter(char c)
{
    return c >= 'a' && c <= 'z';
}

constexpr QByteArrayView TokenMark{" token="};

// What a token may hold: printable ASCII without a blank, so that it stays one word of one line.
bool isTokenText(QByteArrayView token)
{
    // The 32 bytes leave room for the rest of the line: `show` (4), the mark (7) and the newline
    // (1) take 12, so a token of the greatest length still fits the message limit.
    if (token.isEmpty() || token.size() > ControlMessageLimit - 32)
        return false;
    for (const char c : token) {
        // Bytes above 0x7F fail whether char is signed (negative, so below the blank) or unsigned
        // (above `~`).
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

} // namespace

ControlRequest parseControlMessage(QByteArrayView bytes)
{
    using Reason = ControlRefusal::Reason;
    if (bytes.size() > ControlMessageLimit)
        return refuse(Reason::Oversized,
                      QStringLiteral("a request of more than %1 bytes").arg(ControlMessageLimit));
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return refuse(Reason::Malformed, QStringLiteral("a request without its newline"));
    // The first newline has to be the last byte, so one message cannot carry a second request.
    if (newline != bytes.size() - 1)
        return refuse(Reason::Malformed, QStringLiteral("bytes after the request's newline"));
    QByteArrayView word = bytes.first(newline);
    // In `show token=abc` the mark is at 4 and the token runs from 11 to 13. Cutting the word back
    // to `show` afterwards lets the checks below treat both forms alike.
    if (const qsizetype mark = word.indexOf(TokenMark); mark >= 0) {
        if (word.first(mark) != QByteArrayView("show"))
            return refuse(Reason::Malformed,
                          QStringLiteral("an activation token with a request other than show"));
        if (!isTokenText(word.sliced(mark + TokenMark.size())))
            return refuse(Reason::Malformed, QStringLiteral("an activation token that is not one "
                                                            "word of printable ASCII"));
        word = word.first(mark);
    }
    if (word.isEmpty())
        return refuse(Reason::Malformed, QStringLiteral("an empty request"));
    // `Show` is malformed here, whereas `shew` passes and is refused below as unknown.
    for (const char c : word) {
        if (!isWordCharacter(c))
            return refuse(Reason::Malformed, QStringLiteral("a request that is not one word"));
    }
    for (const CommandWord& known : Words) {
        if (word == QByteArrayView(known.word))
            return known.command;
    }
    // Only lowercase letters: safe to name in the log, by its start alone when it is long.
    constexpr qsizetype NamedLetters = 40;
    const QString named =
        word.size() <= NamedLetters
            ? QString::fromLatin1(word)
            : QString::fromLatin1(word.first(NamedLetters)) + QStringLiteral("...");
    return refuse(Reason::UnknownCommand, QStringLiteral("the unknown command \"%1\"").arg(named));
}

QByteArray activationTokenIn(QByteArrayView bytes)
{
    // Parsing the whole message first guarantees the final newline that is cut off below, and a
    // token that passed isTokenText.
    if (!std::holds_alternative<ControlCommand>(parseControlMessage(bytes)))
        return {};
    const qsizetype mark = bytes.indexOf(TokenMark);
    if (mark < 0)
        return {};
    const QByteArrayView rest = bytes.sliced(mark + TokenMark.size());
    return rest.first(rest.size() - 1).toByteArray(); // without the newline
}

QByteArray controlMessageFor(ControlCommand command, QByteArrayView activationToken)
{
    QByteArray message = controlCommandName(command).toLatin1();
    // An unfit token is dropped rather than reported, so the request still goes out as a plain
    // `show`.
    if (command == ControlCommand::Show && isTokenText(activationToken))
        message += TokenMark.toByteArray() + activationToken.toByteArray();
    return message + '\n';
}

QString controlCommandName(ControlCommand command)
{
    for (const CommandWord& known : Words) {
        if (known.command == command)
            return QString::fromLatin1(known.word);
    }
    return {};
}

bool controlMessageEnded(QByteArrayView received)
{
    // Past the limit no newline could make the request valid, so there is no point in waiting for
    // one.
    return received.contains('\n') || received.size() > ControlMessageLimit;
}

QJsonValue statusTime(const QDateTime& time)
{
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QByteArray statusReply(const PanelStatus& status)
{
    QJsonObject object;
    object.insert(QLatin1String("state"), status.state);
    object.insert(QLatin1String("phone"), status.phone);
    object.insert(QLatin1String("sent"), status.sent);
    object.insert(QLatin1String("window"),
                  status.windowShown ? QStringLiteral("shown") : QStringLiteral("hidden"));
    object.insert(QLatin1String("since"), statusTime(status.since));
    object.insert(QLatin1String("next_restart"), statusTime(status.nextRestart));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<PanelStatus> parseStatusReply(QByteArrayView bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.trimmed().toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue state = object.value(QLatin1String("state"));
    const QJsonValue phone = object.value(QLatin1String("phone"));
    const QJsonValue sent = object.value(QLatin1String("sent"));
    const QJsonValue window = object.value(QLatin1String("window"));
    // The window is the panel's own news; what the asking program writes goes without it. The
    // times are new: a panel of an earlier version names none.
    if (!state.isString() || !phone.isString() || !sent.isDouble() ||
        !(window.isString() || window.isUndefined()))
        return std::nullopt;
    const auto timeOf = [&object](const char* key) {
        return QDateTime::fromString(object.value(QLatin1String(key)).toString(), Qt::ISODate);
    };
    return PanelStatus{state.toString(),
                       phone.toString(),
                       sent.toInteger(),
                       window.toString() == QLatin1String("shown"),
                       timeOf("since"),
                       timeOf("next_restart")};
}

} // namespace quillon
