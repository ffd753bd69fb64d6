#pragma once
// The few words a second launch of the program says to the running panel, and the panel's
// answer to --status. Pure functions over bytes (Qt Core only): whatever arrives on the socket
// comes through here first, so they must refuse anything odd rather than trust it.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace quillon {

// What a second launch asks of the running panel.
enum class ControlCommand { Show, Start, Stop, Quit, Status };

// The longest request the panel reads, its newline included; anything longer is refused unread.
// Room for a show with the longest activation token a desktop hands out.
inline constexpr qsizetype ControlMessageLimit = 256;

// Why a request was not taken.
struct ControlRefusal
{
    enum class Reason { Malformed, Oversized, UnknownCommand };
    Reason reason;
    QString detail; // one line for the log; never the request's bytes beyond a short, safe excerpt
};

using ControlRequest = std::variant<ControlCommand, ControlRefusal>;

// One request is one lowercase command word and a newline ("show\n"), nothing before or after;
// only show may carry the launching desktop's activation token after it, as "show token=T\n" (T
// printable ASCII, no blank), so that the panel may take the focus where the desktop guards it
// (Wayland's xdg-activation, the X startup id).
ControlRequest parseControlMessage(QByteArrayView bytes);
// The activation token a request parsed as Show carries; empty when none.
QByteArray activationTokenIn(QByteArrayView bytes);
// The bytes that ask for `command`, with `activationToken` for Show (dropped when it is not one
// a request can carry).
QByteArray controlMessageFor(ControlCommand command, QByteArrayView activationToken = {});
// The word of a command, as the log and the request name it.
QString controlCommandName(ControlCommand command);
// True once `received` holds a whole request or more than one can: time to parse it.
bool controlMessageEnded(QByteArrayView received);

// What --status reports: the bot's state (stopped, starting, pairing, ready or not-answering),
// the connected phone (empty when none) and the messages sent so far; whether the window is
// shown; since when the state holds, and when the bot is started again after its failures
// (each invalid when there is none).
struct PanelStatus
{
    QString state;
    QString phone;
    qint64 sent = 0;
    bool windowShown = false;
    QDateTime since;
    QDateTime nextRestart;

    bool operator==(const PanelStatus&) const = default;
};

// A time as the status gives it: local ISO 8601 with the offset from UTC; null when invalid.
QJsonValue statusTime(const QDateTime& time);
// The panel's answer to Status: one JSON object on one line.
QByteArray statusReply(const PanelStatus& status);
// Reads that answer back; nothing when it is not one.
std::optional<PanelStatus> parseStatusReply(QByteArrayView bytes);
// The answer to every other command that was carried out.
inline constexpr char ControlDone[] = "ok\n";

} // namespace quillon
