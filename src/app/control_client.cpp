/*
 * Sends one command over a local socket and blocks the caller until an answer line, a failure or a
 * timeout; NoPanel means nothing was sent, NoAnswer leaves open whether the command was carried
 * out.
 */
#include "app/control_client.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

namespace quillon {
namespace {

constexpr int ConnectMs = 2000;
// Start and Stop are carried out before the answer; stopping a bot waits for its end.
constexpr int AnswerMs = 15000;
constexpr qsizetype AnswerLimit = 4096;

} // namespace

std::variant<QByteArray, ControlFailure> askRunningPanel(const QString& channel,
                                                         ControlCommand command)
{
    QLocalSocket socket;
    socket.connectToServer(channel);
    if (!socket.waitForConnected(ConnectMs))
        return ControlFailure::NoPanel;
    socket.write(controlMessageFor(command));
    if (!socket.waitForBytesWritten(ConnectMs))
        return ControlFailure::NoAnswer;

    // One deadline spans both the reading and the Quit wait: an answer after 9 s leaves 6 s for
    // the disconnect.
    const QDeadlineTimer deadline(AnswerMs);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < AnswerLimit) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(AnswerLimit - answer.size());
    }
    // Partial text, left by a timeout, an early close or 4096 bytes without a final newline, is
    // refused.
    if (!answer.endsWith('\n'))
        return ControlFailure::NoAnswer;
    if (command == ControlCommand::Quit && socket.state() != QLocalSocket::UnconnectedState &&
        !socket.waitForDisconnected(int(deadline.remainingTime())))
        return ControlFailure::NoAnswer;
    return answer;
}

} // namespace quillon
